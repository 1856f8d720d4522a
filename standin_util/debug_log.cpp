// CDebugLog: one report, with the text of a Windows error, to the host's log
// file and to the debugger output.
#include <stdio.h>
#include <string.h>

#include "util.h"

namespace {

enum { kLineCapacity = 2048 };

// Appends `text` to the zero-terminated text in `line` as far as the line
// stays shorter than kLineCapacity.
void Append(char* line, const char* text, size_t length) {
  const size_t used = strlen(line);
  if (length > kLineCapacity - 1 - used) length = kLineCapacity - 1 - used;
  memcpy(line + used, text, length);
  line[used + length] = '\0';
}

void Append(char* line, const char* text) { Append(line, text, strlen(text)); }

// The log is "Ondavi.log" beside the host's program, or the file that
// UTIL_LOG_FILE names.
void LogPath(char (&path)[MAX_PATH]) {
  DWORD length = GetEnvironmentVariableA("UTIL_LOG_FILE", path, sizeof path);
  if (length > 0 && length < sizeof path) return;
  length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (length == 0 || length >= sizeof path) length = 0;
  while (length > 0 && path[length - 1] != '\\' && path[length - 1] != '/') --length;
  path[length] = '\0';
  static const char kLogFile[] = "Ondavi.log";
  if (length + sizeof kLogFile > sizeof path) path[0] = '\0';
  strcat(path, kLogFile);
}

// The system's text for `error`, without its line end.
void WindowsErrorText(unsigned long error, char (&text)[512]) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text, sizeof text, nullptr);
  if (length == 0 || length >= sizeof text) {
    _snprintf(text, sizeof text - 1, "Windows error %lu", error);
    text[sizeof text - 1] = '\0';
    return;
  }
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n')) --length;
  text[length] = '\0';
}

// Appends `text` with its first "%s" replaced by `insert`; the rest stays as it is.
void AppendWithInsert(char* line, const char* text, const char* insert) {
  if (!text) return;
  const char* at = strstr(text, "%s");
  if (!at) {
    Append(line, text);
    return;
  }
  Append(line, text, static_cast<size_t>(at - text));
  Append(line, insert);
  Append(line, at + 2);
}

void AppendToLog(const char* record) {
  char path[MAX_PATH];
  LogPath(path);
  HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, record, static_cast<DWORD>(strlen(record)), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

CDebugLog::CDebugLog() {}

CDebugLog::~CDebugLog() {}

void CDebugLog::LOGWinStringError(int level, const char* text, unsigned long error) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char line[kLineCapacity + 2];  // room for the CR LF behind the longest line
  _snprintf(line, kLineCapacity - 1, "%04u-%02u-%02u %02u:%02u:%02u.%03u [%d] ", now.wYear, now.wMonth, now.wDay,
            now.wHour, now.wMinute, now.wSecond, now.wMilliseconds, level);
  line[kLineCapacity - 1] = '\0';
  char errorText[512];
  WindowsErrorText(error, errorText);
  AppendWithInsert(line, text, errorText);
  // The same line, ended by CR LF in the file and by a newline for the debugger.
  const size_t length = strlen(line);
  memcpy(line + length, "\r\n", 3);
  AppendToLog(line);
  memcpy(line + length, "\n", 2);
  OutputDebugStringA(line);
}
