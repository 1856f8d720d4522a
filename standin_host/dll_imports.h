// Why a DLL that is there does not load: Windows reports only "module not
// found" when a DLL it imports is missing or damaged, without its name. The
// host reads the import tables from the files, looks for each DLL named there
// as Windows does and tries each one that it finds.
#pragma once

#include <string>
#include <vector>

// The DLLs that the PE file at `path` imports, in the order of its import
// table; empty when the file cannot be read or holds no valid import table.
std::vector<std::string> ImportedDlls(const std::string& path);

// The first DLL in the chain of imports of the DLL at `path` that Windows
// cannot find or cannot load as a DLL, told as "it needs util.dll, which ...";
// empty when every DLL named in the chain is found and valid.
std::string FailingDependency(const std::string& path);
