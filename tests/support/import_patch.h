// The seam through which tests control what a loaded module gets from
// Windows: one entry of its import address table is pointed at a function of
// the test, and put back afterwards. The module carries no hook of its own.
//
//   ImportPatch ticks(module, "kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&MyTicks));
//   ASSERT_TRUE(ticks.Applied());
//
//   FakeClock clock(module);          // GetTickCount and the performance counter
//   clock.ticks = 1000;               // what the next GetTickCount returns
//   clock.counter = 0; clock.counterStep = 2500; clock.frequency = 1000000;
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

class ImportPatch {
 public:
  // `library` is compared without regard to case. Applied() is false when the
  // module does not import `function` from `library` by name.
  ImportPatch(HMODULE module, const char* library, const char* function, const void* replacement);
  ~ImportPatch();
  ImportPatch(const ImportPatch&) = delete;
  ImportPatch& operator=(const ImportPatch&) = delete;

  bool Applied() const { return entry != nullptr; }
  const void* Original() const { return original; }

 private:
  void** entry = nullptr;
  void* original = nullptr;
};

// The time a module sees: its GetTickCount, QueryPerformanceCounter and
// QueryPerformanceFrequency answer from these fields. One at a time.
class FakeClock {
 public:
  explicit FakeClock(HMODULE module);
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  bool Applied() const;

  DWORD ticks = 0;                // GetTickCount's answer
  int64_t counter = 0;            // the next QueryPerformanceCounter value
  int64_t counterStep = 0;        // added after each counter query
  int64_t frequency = 1000000;    // counts a second
  bool frequencyFails = false;    // QueryPerformanceFrequency fails (ERROR_INVALID_FUNCTION)
  uint32_t failingCounterQueries = 0;  // bit n: counter query n (from 0) fails (ERROR_INVALID_FUNCTION)
  uint32_t counterQueries = 0;    // counter queries so far

 private:
  static DWORD WINAPI TickCount();
  static BOOL WINAPI Counter(LARGE_INTEGER* value);
  static BOOL WINAPI Frequency(LARGE_INTEGER* value);

  static FakeClock* current;
  std::unique_ptr<ImportPatch> tickPatch, counterPatch, frequencyPatch;
};
