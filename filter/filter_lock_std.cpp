// The lock where std::mutex has a constexpr constructor (glibc).
#include <mutex>

#include "filter_lock.h"

namespace {
std::mutex filterLock;
}

void LockFilter() { filterLock.lock(); }
void UnlockFilter() { filterLock.unlock(); }
