// The benchmarks' own yardstick: the best time of one call over short batches,
// so that a figure and the copy it is set beside are measured alike.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

// The best time of one call of `work` over `rounds` batches of `batch` calls.
template <class Work>
double BestSeconds(Work work, int32_t batch, int32_t rounds) {
  typedef std::chrono::steady_clock Clock;
  double best = 1e9;
  for (int32_t round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int32_t n = 0; n < batch; ++n) {
      work();
      benchmark::ClobberMemory();
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / batch);
  }
  return best;
}
