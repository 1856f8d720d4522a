// The text log of a run: one line for each call between the host and the
// plug-ins and for each script action, each line led by the number of the
// picture during or before which it happened.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

class HostLog {
 public:
  HostLog() = default;
  ~HostLog();
  HostLog(const HostLog&) = delete;
  HostLog& operator=(const HostLog&) = delete;

  // Opens `path` for writing (HostError). Without a file, lines go nowhere.
  void Open(const std::string& path);
  void SetPicture(uint32_t number) { picture = number; }

  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A line that reports something wrong: led by "error: ", so that a run's
  // errors are found by that word alone.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  uint32_t errors() const { return errorCount; }

 private:
  void WriteLine(const char* lead, const char* format, va_list arguments);

  std::FILE* file = nullptr;
  uint32_t picture = 0;
  uint32_t errorCount = 0;
};
