// The texts of Windows error codes, as the host's messages quote them.
#pragma once

#include <windows.h>

#include <string>

// The system's text of `error`, with `insert` in place of its "%1" (the load
// errors name the file there), and the code: "Bad EXE format for X.dll. (error 193)".
std::string WindowsErrorText(DWORD error, const std::string& insert = "");
