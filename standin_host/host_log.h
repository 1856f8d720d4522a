// The text log of a run: one line for each call between the host and the
// plug-ins and for each script action, each line led by the number of the
// picture during or before which it happened. It is written in UTF-8; the
// host's and the plug-ins' texts, which are ANSI, are converted.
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
  // Where the errors that follow arise, which leads them on the error output
  // ("script.txt:4", "picture 17"); empty: nowhere in particular.
  void SetPlace(const std::string& text) { place = text; }

  void Write(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Something wrong: a line led by "error: ", so that a run's errors are
  // found by that word alone, and the same text on the error output, led by
  // the place.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The failure that stops the host: in the log only, since the host says it
  // on its error output as it ends.
  void Failure(const std::string& text);
  uint32_t errors() const { return errorCount; }
  // "1 error", "2 errors".
  std::string ErrorCount() const;

 private:
  void WriteLine(const std::string& text);

  std::FILE* file = nullptr;
  uint32_t picture = 0;
  uint32_t errorCount = 0;
  std::string place;
};
