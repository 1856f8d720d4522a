/*
 * Redirects entries of a module's import table for the lifetime of an object. ImportPatch saves
 * the old pointer and writes it back on destruction. FakeClock holds three such patches, whose
 * static functions find their answers through the shared pointer current.
 */
#include "import_patch.h"

#include "import_table.h"

ImportPatch::ImportPatch(HMODULE module, const char* library, const char* function, const void* replacement)
    : entry(FindImportEntry(module, library, function)) {
  if (!entry) return;
  original = *entry;
  WriteImportEntry(entry, replacement);
}

ImportPatch::~ImportPatch() {
  if (entry) WriteImportEntry(entry, original);
}

FakeClock* FakeClock::current = nullptr;

FakeClock::FakeClock(HMODULE module) {
  // Set before the first patch, because the replacements dereference it without a check.
  current = this;
  tickPatch.reset(new ImportPatch(module, "kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&TickCount)));
  counterPatch.reset(
      new ImportPatch(module, "kernel32.dll", "QueryPerformanceCounter", reinterpret_cast<void*>(&Counter)));
  frequencyPatch.reset(
      new ImportPatch(module, "kernel32.dll", "QueryPerformanceFrequency", reinterpret_cast<void*>(&Frequency)));
}

FakeClock::~FakeClock() {
  // The real functions go back in before current is cleared, for the same reason.
  tickPatch.reset();
  counterPatch.reset();
  frequencyPatch.reset();
  current = nullptr;
}

bool FakeClock::Applied() const {
  return tickPatch->Applied() && counterPatch->Applied() && frequencyPatch->Applied();
}

DWORD WINAPI FakeClock::TickCount() { return current->ticks; }

BOOL WINAPI FakeClock::Counter(LARGE_INTEGER* value) {
  const uint32_t query = current->counterQueries++;
  // A shift by 32 or more would be undefined, so later queries succeed. The mask 5 fails queries 0
  // and 2; a failed query is counted but doesn't advance the counter.
  if (query < 32 && (current->failingCounterQueries >> query) & 1) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  value->QuadPart = current->counter;
  current->counter += current->counterStep;
  return TRUE;
}

BOOL WINAPI FakeClock::Frequency(LARGE_INTEGER* value) {
  if (current->frequencyFails) {
    SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
  }
  value->QuadPart = current->frequency;
  return TRUE;
}
