// CDebugLog: one report, with the text of a Windows error, to the host's log
// file and to the debugger output.
#include <cstdio>
#include <cstring>
#include <string>

#include "util.h"

namespace {

// The log is "Ondavi.log" beside the host's program, or the file that
// UTIL_LOG_FILE names.
std::string LogPath() {
  char path[MAX_PATH] = "";
  DWORD length = GetEnvironmentVariableA("UTIL_LOG_FILE", path, sizeof path);
  if (length > 0 && length < sizeof path) return path;
  length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) return "Ondavi.log";
  std::string folder(path, length);
  size_t slash = folder.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) + "Ondavi.log";
}

std::string WindowsErrorText(unsigned long error) {
  char text[512] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text, sizeof text, nullptr);
  if (length == 0) {
    snprintf(text, sizeof text, "Windows error %lu", error);
    return text;
  }
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
  return std::string(text, length);
}

// `text` with its first "%s" replaced by `insert`; the rest stays as it is.
std::string PutInto(const char* text, const std::string& insert) {
  std::string message = text ? text : "";
  size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, insert);
  return message;
}

void AppendToLog(const std::string& line) {
  HANDLE file = CreateFileA(LogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string record = line + "\r\n";
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

CDebugLog::CDebugLog() {}

CDebugLog::~CDebugLog() {}

void CDebugLog::LOGWinStringError(int level, const char* text, unsigned long error) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char stamp[64];
  snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%d] ", now.wYear, now.wMonth, now.wDay,
           now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, level);
  std::string line = stamp + PutInto(text, WindowsErrorText(error));
  AppendToLog(line);
  OutputDebugStringA((line + "\n").c_str());
}
