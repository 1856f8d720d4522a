// The stack probe that every module built in Microsoft's object model carries
// (msvc_runtime/stack_probe.c), through deep_frame.dll: a function with a
// frame of ten pages, whose prologue hands the probe the frame size. The
// probe must leave the stack pointer at the frame's bottom and keep the
// arguments in ECX and EDX (a probe that got either wrong gives a wrong sum
// or breaks the return into this program), and touch the frame's pages in
// turn from the top.
#include <windows.h>

#include <gtest/gtest.h>

#include <stddef.h>
#include <stdint.h>

namespace {

typedef uint32_t(__attribute__((fastcall)) * SumFunction)(uint32_t first, uint32_t step);

constexpr uintptr_t kPage = 4096;
constexpr uintptr_t kFrameBytes = 10 * kPage;  // deep_frame.dll's frame, at the least

uint32_t ExpectedSum(uint32_t first, uint32_t step) {
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kFrameBytes / 4; ++i) sum += (first + i * step) ^ i;
  return sum;
}

struct SumCase {
  uint32_t first;
  uint32_t step;
};

const SumCase kCases[] = {{0, 1}, {7, 3}, {0xFFFFFF00u, 0x01000193u}};

constexpr uintptr_t kMarginPages = 4;
constexpr uintptr_t kGuardedPages = 16;

// What a call below guard pages left behind, seen from the thread that made it.
struct GuardedCall {
  SumFunction sum;
  bool guarded;
  uint32_t result;
  uintptr_t frameBottom;  // the frame reaches at least this deep
  uintptr_t stackLimit;   // the thread's stack limit afterwards
  uintptr_t pagesStillGuarded[kGuardedPages];
  int pagesStillGuardedCount;
};

// The thread's stack limit, from its information block, which FS points at.
uintptr_t StackLimit() {
  const NT_TIB* tib;
  __asm__("movl %%fs:%c1, %0" : "=r"(tib) : "i"(offsetof(NT_TIB, Self)));
  return reinterpret_cast<uintptr_t>(tib->StackLimit);
}

// Makes the stack below a margin guard pages, as Windows keeps a stack that
// has not been used so deep, then calls the deep frame. The margin holds the
// calls of this function itself.
DWORD WINAPI CallBelowGuardPages(void* parameter) {
  auto* call = static_cast<GuardedCall*>(parameter);
  volatile char here = 0;
  const uintptr_t stackTop = reinterpret_cast<uintptr_t>(&here);
  const uintptr_t guardedTop = (stackTop & ~(kPage - 1)) - kMarginPages * kPage;
  const uintptr_t guardedBottom = guardedTop - kGuardedPages * kPage;
  call->guarded = VirtualAlloc(reinterpret_cast<void*>(guardedBottom), guardedTop - guardedBottom, MEM_COMMIT,
                               PAGE_READWRITE | PAGE_GUARD) != nullptr;
  if (!call->guarded) return 1;
  call->result = call->sum(kCases[2].first, kCases[2].step);
  call->stackLimit = StackLimit();
  call->frameBottom = stackTop - kFrameBytes;
  call->pagesStillGuardedCount = 0;
  for (uintptr_t page = guardedTop - kPage; page >= (call->frameBottom & ~(kPage - 1)); page -= kPage) {
    MEMORY_BASIC_INFORMATION memory = {};
    VirtualQuery(reinterpret_cast<void*>(page), &memory, sizeof memory);
    if ((memory.Protect & PAGE_GUARD) != 0 && call->pagesStillGuardedCount < static_cast<int>(kGuardedPages))
      call->pagesStillGuarded[call->pagesStillGuardedCount++] = page;
  }
  return 0;
}

class StackProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA("deep_frame.dll");
    ASSERT_NE(module_, nullptr) << "LoadLibraryA(\"deep_frame.dll\") failed, error " << GetLastError();
    sum_ = reinterpret_cast<SumFunction>(reinterpret_cast<void*>(GetProcAddress(module_, "@SumOverADeepFrame@8")));
    ASSERT_NE(sum_, nullptr) << "deep_frame.dll does not export @SumOverADeepFrame@8";
  }
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
  }

  HMODULE module_ = nullptr;
  SumFunction sum_ = nullptr;
};

TEST_F(StackProbeTest, AFrameOfTenPagesRuns) {
  for (const SumCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << ", step " << c.step);
    const uint32_t got = sum_(c.first, c.step);
    EXPECT_EQ(got, ExpectedSum(c.first, c.step)) << "got " << got << ", expected " << ExpectedSum(c.first, c.step);
  }
}

// Windows commits a thread's stack page by page, as the guard page below the
// committed part is touched (Wine too, for pages made guard pages). The probe
// must touch the pages of the frame one after another from the top: then
// each touch finds the guard page next to the last one, every page of the
// frame ends up committed and the thread's stack limit lies below the frame.
// A probe that skipped a page, or touched none, leaves guard pages inside it.
TEST_F(StackProbeTest, AFrameOfTenPagesTouchesItsPagesInTurn) {
  GuardedCall call = {};
  call.sum = sum_;
  const HANDLE thread = CreateThread(nullptr, 0, CallBelowGuardPages, &call, 0, nullptr);
  ASSERT_NE(thread, nullptr) << "CreateThread failed, error " << GetLastError();
  EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
  CloseHandle(thread);
  ASSERT_TRUE(call.guarded) << "the stack below the margin could not be made guard pages";
  EXPECT_EQ(call.result, ExpectedSum(kCases[2].first, kCases[2].step));
  for (int n = 0; n < call.pagesStillGuardedCount; ++n)
    ADD_FAILURE() << "the page at 0x" << std::hex << call.pagesStillGuarded[n] << " inside the frame is still a guard page";
  EXPECT_LE(call.stackLimit, call.frameBottom)
      << std::hex << "the stack limit is 0x" << call.stackLimit << ", above the frame's bottom 0x" << call.frameBottom;
}

}  // namespace
