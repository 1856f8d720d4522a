// The lock on Windows: a slim reader/writer lock, statically initialised and
// never destroyed. (The std::mutex of mingw-w64's threads library is set up
// by code run at load and allocates.)
#include <windows.h>

#include "filter_lock.h"

namespace {
SRWLOCK filterLock = SRWLOCK_INIT;
}

void LockFilter() { AcquireSRWLockExclusive(&filterLock); }
void UnlockFilter() { ReleaseSRWLockExclusive(&filterLock); }
