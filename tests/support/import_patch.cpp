#include "import_patch.h"

#include <cstring>

namespace {

template <class T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

// The import address table entry through which `module` calls `function`
// of `library`, or null.
void** FindImport(HMODULE module, const char* library, const char* function) {
  if (!module) return nullptr;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto* nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  for (auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); import->Name; ++import) {
    if (_stricmp(At<char>(module, import->Name), library) != 0) continue;
    auto* names = At<IMAGE_THUNK_DATA>(module, import->OriginalFirstThunk ? import->OriginalFirstThunk
                                                                          : import->FirstThunk);
    auto* addresses = At<IMAGE_THUNK_DATA>(module, import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++addresses) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
      if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return reinterpret_cast<void**>(&addresses->u1.Function);
    }
  }
  return nullptr;
}

void Write(void** entry, void* value) {
  DWORD protection = 0;
  VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
  *entry = value;
  VirtualProtect(entry, sizeof *entry, protection, &protection);
}

}  // namespace

ImportPatch::ImportPatch(HMODULE module, const char* library, const char* function, const void* replacement)
    : entry(FindImport(module, library, function)) {
  if (!entry) return;
  original = *entry;
  Write(entry, const_cast<void*>(replacement));
}

ImportPatch::~ImportPatch() {
  if (entry) Write(entry, original);
}

FakeClock* FakeClock::current = nullptr;

FakeClock::FakeClock(HMODULE module) {
  current = this;
  tickPatch.reset(new ImportPatch(module, "kernel32.dll", "GetTickCount", reinterpret_cast<void*>(&TickCount)));
  counterPatch.reset(
      new ImportPatch(module, "kernel32.dll", "QueryPerformanceCounter", reinterpret_cast<void*>(&Counter)));
  frequencyPatch.reset(
      new ImportPatch(module, "kernel32.dll", "QueryPerformanceFrequency", reinterpret_cast<void*>(&Frequency)));
}

FakeClock::~FakeClock() {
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
