#include "host_log.h"

#include <cstdarg>

#include "host_error.h"

HostLog::~HostLog() {
  if (file) std::fclose(file);
}

void HostLog::Open(const std::string& path) {
  file = std::fopen(path.c_str(), "w");
  if (!file) throw HostError(HostError::kRunFailed, "cannot create the log " + path);
}

void HostLog::Write(const char* format, ...) {
  if (!file) return;
  std::fprintf(file, "%05u ", picture);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(file, format, arguments);
  va_end(arguments);
  std::fputc('\n', file);
  std::fflush(file);
}
