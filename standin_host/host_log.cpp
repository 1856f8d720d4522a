/*
 * Turns printf-style calls into lines of the log. Write, Error and Failure all end in WriteLine,
 * which adds the picture number and converts the text; Error also counts and repeats its text on
 * the error output.
 */
#include "host_log.h"

#include <vector>

#include "host_error.h"
#include "standard_streams.h"

namespace {

const char kErrorLead[] = "error: ";

std::string Formatted(const char* format, va_list arguments) {
  // vsnprintf uses up its argument list, so the measuring pass works on a copy.
  va_list again;
  va_copy(again, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, again);
  va_end(again);
  if (length <= 0) return "";
  std::vector<char> text(static_cast<size_t>(length) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  return std::string(text.data(), static_cast<size_t>(length));
}

}  // namespace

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
  WriteLine(Formatted(format, arguments));
  va_end(arguments);
}

void HostLog::Error(const char* format, ...) {
  ++errorCount;
  va_list arguments;
  va_start(arguments, format);
  const std::string text = Formatted(format, arguments);
  va_end(arguments);
  WriteLine(kErrorLead + text);
  WriteErrorLine(place.empty() ? text : place + ": " + text);
}

void HostLog::Failure(const std::string& text) { WriteLine(kErrorLead + text); }

std::string HostLog::ErrorCount() const {
  return std::to_string(errorCount) + (errorCount == 1 ? " error" : " errors");
}

void HostLog::WriteLine(const std::string& text) {
  // Without a file only the line is dropped; Error still counts and reports.
  if (!file) return;
  std::fprintf(file, "%05u %s\n", picture, Utf8FromAnsi(text).c_str());
  // Flushed line by line, so that the lines so far survive if a plug-in brings the process down.
  std::fflush(file);
}
