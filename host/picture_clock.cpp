/*
 * Replaces a loaded module's view of time with a millisecond count that the host sets by hand.
 * Install redirects the module's import slots for three kernel32 timing functions to the local
 * replacements, which answer from clockMs and a fixed frequency. Time therefore stands still
 * between calls to Set. Only calls through that module's import table are affected; addresses it
 * gets from GetProcAddress still lead to the real clock.
 */
#include "picture_clock.h"

#include <cstring>

#include "host_error.h"

namespace {

uint32_t clockMs = 0;

// The performance counter of the picture clock counts microseconds.
const LONGLONG kCounterFrequency = 1000000;

DWORD WINAPI ClockGetTickCount() { return clockMs; }

BOOL WINAPI ClockQueryPerformanceCounter(LARGE_INTEGER* count) {
  // Widening before multiplying keeps the product from wrapping at 32 bits: 5000000 ms gives
  // 5000000000 counts. At 1000 counts per millisecond, both clocks agree.
  count->QuadPart = static_cast<LONGLONG>(clockMs) * (kCounterFrequency / 1000);
  return TRUE;
}

BOOL WINAPI ClockQueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  frequency->QuadPart = kCounterFrequency;
  return TRUE;
}

}  // namespace

bool PatchImport(HMODULE module, const char* library, const char* function,
                 const void* replacement) {
  BYTE* base = reinterpret_cast<BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return false;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return false;
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;

  bool patched = false;
  for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), library) != 0) continue;
    // The lookup table keeps the names; the address table beside it is what
    // the library's calls go through.
    if (entry->OriginalFirstThunk == 0) continue;
    auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
    auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      // An import by ordinal has no name; its value must not be followed as an address.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      // The address table may be read-only, so the slot is made writable just for the store. A
      // failure returns false even if an earlier slot was already replaced.
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE,
                          &protection))
        return false;
      slots->u1.Function = reinterpret_cast<DWORD_PTR>(replacement);
      // VirtualProtect fails without a valid pointer for the old protection, so the variable is
      // reused for it.
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      patched = true;
    }
  }
  return patched;
}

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
    if (PatchImport(module, "kernel32.dll", seam.function, seam.replacement)) {
      found += (found.empty() ? "" : " ") + std::string(seam.function);
      // Only GetTickCount is required, and it is recognised by its replacement, so it must stay
      // first in seams. The other two just add their names to the result.
      tickCount = tickCount || seam.replacement == seams[0].replacement;
    }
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
