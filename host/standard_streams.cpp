/*
 * Writes text to the process's standard output or error, dropping it silently when the stream
 * leads nowhere.
 */
#include "standard_streams.h"

namespace {

const char kProgram[] = "standin_host";

}  // namespace

bool HasStandardStream(DWORD stream) {
  HANDLE handle = GetStdHandle(stream);
  // A process without a console can have a null handle here; INVALID_HANDLE_VALUE means the lookup
  // itself failed.
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

void WriteStandardStream(DWORD stream, const std::string& text) {
  if (!HasStandardStream(stream)) return;
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void WriteErrorLine(const std::string& text) {
  WriteStandardStream(STD_ERROR_HANDLE, std::string(kProgram) + ": " + text + "\n");
}
