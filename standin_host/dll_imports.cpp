#include "dll_imports.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "program_folder.h"
#include "windows_error.h"

namespace {

// A chain of imports longer than this is taken as found.
const int kDeepestChain = 8;
// No DLL imports from more libraries than this; a larger count is damage.
const size_t kMostImports = 1000;

// Reads a T at `offset` of `bytes`; false when it does not fit.
template <class T>
bool ReadAt(const std::vector<char>& bytes, size_t offset, T* value) {
  if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return false;
  std::memcpy(value, bytes.data() + offset, sizeof(T));
  return true;
}

// The file offset of the relative virtual address `rva`, through the section
// that holds it; 0 when none does.
size_t FileOffset(const std::vector<char>& bytes, size_t sections, int sectionCount, DWORD rva) {
  for (int i = 0; i < sectionCount; ++i) {
    IMAGE_SECTION_HEADER section;
    if (!ReadAt(bytes, sections + i * sizeof section, &section)) return 0;
    const DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
    if (rva >= section.VirtualAddress && rva - section.VirtualAddress < size)
      return section.PointerToRawData + (rva - section.VirtualAddress);
  }
  return 0;
}

// The import directory of a 32- or 64-bit image.
bool ImportDirectory(const std::vector<char>& bytes, size_t optionalHeader,
                     IMAGE_DATA_DIRECTORY* directory) {
  WORD magic = 0;
  if (!ReadAt(bytes, optionalHeader, &magic)) return false;
  if (magic == IMAGE_NT_OPTIONAL_HDR32_MAGIC) {
    IMAGE_OPTIONAL_HEADER32 header;
    if (!ReadAt(bytes, optionalHeader, &header) ||
        header.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
      return false;
    *directory = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return true;
  }
  if (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    IMAGE_OPTIONAL_HEADER64 header;
    if (!ReadAt(bytes, optionalHeader, &header) ||
        header.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT)
      return false;
    *directory = header.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    return true;
  }
  return false;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string WindowsFolder() {
  char path[MAX_PATH * 2];
  const UINT length = GetWindowsDirectoryA(path, sizeof path);
  return length > 0 && length < sizeof path ? Lower(std::string(path, length)) : std::string();
}

// Windows' own DLLs need not be followed: they are complete.
bool IsWindowsDll(const std::string& foundPath) {
  const std::string windows = WindowsFolder();
  return !windows.empty() && Lower(foundPath).rfind(windows + "\\", 0) == 0;
}

// API sets are names that Windows resolves to its own DLLs, not files.
bool IsApiSet(const std::string& name) {
  const std::string lower = Lower(name);
  return lower.rfind("api-ms-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0;
}

// Looks for `name` where Windows looks for the DLLs that a DLL imports: the
// modules already loaded, the program's folder, the system folders, the
// current folder and PATH. `foundPath` is empty for a loaded module.
bool Find(const std::string& name, std::string* foundPath) {
  foundPath->clear();
  if (GetModuleHandleA(name.c_str())) return true;
  char path[MAX_PATH * 2];
  const DWORD length = SearchPathA(nullptr, name.c_str(), nullptr, sizeof path, path, nullptr);
  if (length == 0 || length >= sizeof path) return false;
  *foundPath = path;
  return true;
}

// Why the DLL at `path` cannot be mapped as a DLL, without its imports or its
// entry point; empty when it can.
std::string InvalidDll(const std::string& path, const std::string& name) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (!module) return WindowsErrorText(GetLastError(), name);
  FreeLibrary(module);
  return "";
}

// "needs X, which ..." for the first DLL of the chain below `path` that is
// not found or not valid; empty when all are found and valid.
std::string FailingBelow(const std::string& path, int depth, std::set<std::string>& seen) {
  for (const std::string& name : ImportedDlls(path)) {
    if (IsApiSet(name) || !seen.insert(Lower(name)).second) continue;
    std::string foundPath;
    if (!Find(name, &foundPath))
      return "needs " + name + ", which Windows looks for beside the program in " +
             ProgramFolder() + ", in its own folders, in the current folder and on PATH, and " +
             "does not find";
    if (foundPath.empty() || IsWindowsDll(foundPath)) continue;
    const std::string invalid = InvalidDll(foundPath, name);
    if (!invalid.empty())
      return "needs " + name + " (" + foundPath + "), which is not a valid DLL: " + invalid;
    if (depth >= kDeepestChain) continue;
    const std::string below = FailingBelow(foundPath, depth + 1, seen);
    if (!below.empty()) return "needs " + name + " (" + foundPath + "), which " + below;
  }
  return "";
}

}  // namespace

std::vector<std::string> ImportedDlls(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  IMAGE_DOS_HEADER dos;
  DWORD signature = 0;
  IMAGE_FILE_HEADER header;
  if (!ReadAt(bytes, 0, &dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0)
    return {};
  const size_t nt = static_cast<size_t>(dos.e_lfanew);
  if (!ReadAt(bytes, nt, &signature) || signature != IMAGE_NT_SIGNATURE ||
      !ReadAt(bytes, nt + sizeof signature, &header))
    return {};
  const size_t optionalHeader = nt + sizeof signature + sizeof header;
  const size_t sections = optionalHeader + header.SizeOfOptionalHeader;
  IMAGE_DATA_DIRECTORY directory;
  if (!ImportDirectory(bytes, optionalHeader, &directory) || directory.VirtualAddress == 0)
    return {};

  std::vector<std::string> names;
  size_t entry = FileOffset(bytes, sections, header.NumberOfSections, directory.VirtualAddress);
  IMAGE_IMPORT_DESCRIPTOR import;
  for (; entry != 0 && names.size() < kMostImports && ReadAt(bytes, entry, &import) &&
         import.Name != 0;
       entry += sizeof import) {
    const size_t name = FileOffset(bytes, sections, header.NumberOfSections, import.Name);
    if (name == 0 || name >= bytes.size()) return {};
    const char* first = bytes.data() + name;
    const void* end = std::memchr(first, '\0', bytes.size() - name);
    if (!end) return {};
    names.emplace_back(first, static_cast<const char*>(end));
  }
  return names;
}

std::string FailingDependency(const std::string& path) {
  std::set<std::string> seen;
  const std::string below = FailingBelow(path, 0, seen);
  return below.empty() ? below : "it " + below;
}
