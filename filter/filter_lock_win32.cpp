// The lock of FLT_Quadrel.dll: a critical section, which every Windows since
// Windows XP has. It has no static initialiser, so the DLL sets it up when it
// is loaded: on Windows XP that can fail for want of memory, and the load
// then fails, where the host sees it, rather than a picture later. The lock is
// deleted when the DLL is unloaded, not at process exit, when other threads
// have been ended, maybe holding it.
#include <windows.h>

#include "filter_lock.h"

namespace {
CRITICAL_SECTION filterLock;
bool filterLockMade = false;
// No spinning; the high bit has Windows XP make the lock's event at once, so
// that entering the lock cannot fail later for want of memory (later Windows
// versions cannot fail there and ignore the bit).
constexpr DWORD kMakeTheEventNow = 0x80000000u;
}  // namespace

void LockFilter() { EnterCriticalSection(&filterLock); }
void UnlockFilter() { LeaveCriticalSection(&filterLock); }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    filterLockMade = InitializeCriticalSectionAndSpinCount(&filterLock, kMakeTheEventNow) != FALSE;
    return filterLockMade;
  }
  // A failed attach is followed by a detach.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr && filterLockMade) {
    DeleteCriticalSection(&filterLock);
    filterLockMade = false;
  }
  return TRUE;
}
