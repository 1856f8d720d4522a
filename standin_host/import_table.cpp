/*
 * Finds the slot through which a loaded module calls an imported function, and overwrites it. The
 * search reads the module's headers in memory; a changed slot redirects that module's calls
 * through it, not those of other modules.
 */
#include "import_table.h"

#include <cstring>

namespace {

template <class T>
T* At(HMODULE module, DWORD offset) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

}  // namespace

void** FindImportEntry(HMODULE module, const char* library, const char* function) {
  if (!module) return nullptr;
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(module);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  auto* nt = At<IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
  if (nt->Signature != IMAGE_NT_SIGNATURE) return nullptr;
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return nullptr;
  // A descriptor whose Name is zero ends the table.
  for (auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(module, directory.VirtualAddress); import->Name; ++import) {
    // The lookup table keeps the names; the address table beside it is what
    // the module's calls go through.
    if (import->OriginalFirstThunk == 0 || _stricmp(At<char>(module, import->Name), library) != 0) continue;
    // The two arrays run in parallel, so both pointers advance together and the matching name's
    // position gives the address slot.
    auto* names = At<IMAGE_THUNK_DATA>(module, import->OriginalFirstThunk);
    auto* addresses = At<IMAGE_THUNK_DATA>(module, import->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++addresses) {
      // An import by ordinal holds a number here, not the offset of a name.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      auto* byName = At<IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
      if (strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0)
        return reinterpret_cast<void**>(&addresses->u1.Function);
    }
  }
  return nullptr;
}

void WriteImportEntry(void** entry, const void* value) {
  DWORD protection = 0;
  VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &protection);
  *entry = const_cast<void*>(value);
  // Restores the former protection; VirtualProtect fails without a place for the old value, so the
  // variable serves again.
  VirtualProtect(entry, sizeof *entry, protection, &protection);
}
