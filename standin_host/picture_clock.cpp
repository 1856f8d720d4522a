/*
 * Replaces three timing functions that a loaded module imports from kernel32 with functions that
 * read one shared millisecond counter, clockMs. Install patches the import entries, Set moves the
 * counter, and the replacements and Now read it, so for the patched calls time moves only when Set
 * is called.
 */
#include "picture_clock.h"

#include <cstring>

#include "host_error.h"
#include "import_table.h"

namespace {

uint32_t clockMs = 0;

// The performance counter of the picture clock counts microseconds.
const LONGLONG kCounterFrequency = 1000000;

DWORD WINAPI ClockGetTickCount() { return clockMs; }

BOOL WINAPI ClockQueryPerformanceCounter(LARGE_INTEGER* count) {
  // Widened to 64 bits before the multiplication, which would pass 32 bits after about 4.29
  // million ms. With clockMs at 100040 the count is 100040 * 1000 = 100040000.
  count->QuadPart = static_cast<LONGLONG>(clockMs) * (kCounterFrequency / 1000);
  return TRUE;
}

BOOL WINAPI ClockQueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

bool PatchImport(HMODULE module, const char* function, const void* replacement) {
  void** entry = FindImportEntry(module, "kernel32.dll", function);
  if (!entry) return false;
  WriteImportEntry(entry, replacement);
  return true;
}

}  // namespace

namespace picture_clock {

std::string Install(HMODULE module, const std::string& moduleName) {
  struct Seam {
    const char* function;
    const void* replacement;
  };
  const Seam seams[] = {
      {"GetTickCount", reinterpret_cast<const void*>(&ClockGetTickCount)},
      {"QueryPerformanceCounter", reinterpret_cast<const void*>(&ClockQueryPerformanceCounter)},
      {"QueryPerformanceFrequency", reinterpret_cast<const void*>(&ClockQueryPerformanceFrequency)},
  };
  std::string found;
  bool tickCount = false;
  for (const Seam& seam : seams)
    if (PatchImport(module, seam.function, seam.replacement)) {
      found += (found.empty() ? "" : " ") + std::string(seam.function);
      // Compares with the first entry, so GetTickCount has to stay first in seams.
      tickCount = tickCount || seam.replacement == seams[0].replacement;
    }
  // The two performance counter functions may be absent. Those that were found are already patched
  // when this throws.
  if (!tickCount)
    throw HostError(HostError::kLoadFailed,
                    moduleName +
                        " does not import GetTickCount from kernel32.dll: the scripted run "
                        "cannot give it the picture clock");
  return found;
}

void Set(uint32_t milliseconds) { clockMs = milliseconds; }

uint32_t Now() { return clockMs; }

}  // namespace picture_clock
