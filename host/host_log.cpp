/*
 * Formats log lines into a stdio file, with Write and Error both passing through WriteLine.
 */
#include "host_log.h"

#include "host_error.h"

HostLog::~HostLog() {
  if (file) std::fclose(file);
}

void HostLog::Open(const std::string& path) {
  file = std::fopen(path.c_str(), "w");
  if (!file) throw HostError(HostError::kRunFailed, "cannot create the log " + path);
}

void HostLog::Write(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  WriteLine("", format, arguments);
  va_end(arguments);
}

void HostLog::Error(const char* format, ...) {
  // Counted before the file is looked at, so errors() is right even without a log.
  ++errorCount;
  va_list arguments;
  va_start(arguments, format);
  WriteLine("error: ", format, arguments);
  va_end(arguments);
}

void HostLog::WriteLine(const char* lead, const char* format, va_list arguments) {
  if (!file) return;
  std::fprintf(file, "%05u %s", picture, lead);
  std::vfprintf(file, format, arguments);
  std::fputc('\n', file);
  // Flushed line by line, so the last lines survive a crash of the process.
  std::fflush(file);
}
