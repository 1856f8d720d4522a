// A function whose frame spans ten pages, built as the plug-ins are, so that
// its prologue calls the modules' own stack probe with the frame size. Its
// two arguments come in ECX and EDX (fastcall), which the probe must keep.
#include <stdint.h>

namespace {
const uint32_t kFrameWords = 10 * 1024;  // 40 KB
}

extern "C" __declspec(dllexport) uint32_t __fastcall SumOverADeepFrame(uint32_t first, uint32_t step) {
  volatile uint32_t frame[kFrameWords];
  for (uint32_t i = 0; i < kFrameWords; ++i) frame[i] = first + i * step;
  uint32_t sum = 0;
  for (uint32_t i = 0; i < kFrameWords; ++i) sum += frame[i] ^ i;
  return sum;
}
