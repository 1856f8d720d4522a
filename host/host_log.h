// The text log of a run: one line for each call between the host and the
// plug-ins and for each script action, each line led by the number of the
// picture during or before which it happened.
#pragma once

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

 private:
  std::FILE* file = nullptr;
  uint32_t picture = 0;
};
