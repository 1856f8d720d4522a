// The lock of the core linked into a program: the tests, the benchmarks and
// the GStreamer element.
#include <mutex>

#include "filter_lock.h"

namespace {
std::mutex filterLock;
}

void LockFilter() { filterLock.lock(); }
void UnlockFilter() { filterLock.unlock(); }
