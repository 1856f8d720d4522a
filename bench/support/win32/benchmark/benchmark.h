// The part of the Google Benchmark interface that our benchmarks use, for the
// 32-bit Windows build, where Debian ships no cross-built library. The same
// benchmark sources build natively against the real library.
#pragma once

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit { kNanosecond, kMicrosecond, kMillisecond, kSecond };

// The empty asm names the value as an input, so the compiler must really compute it, and the
// memory clobber makes it treat earlier writes as observed.
template <class T>
inline void DoNotOptimize(T&& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

inline void ClobberMemory() { asm volatile("" : : : "memory"); }

class State {
 public:
  State(int64_t iterations, std::vector<int64_t> arguments)
      : total(iterations), arguments(std::move(arguments)) {}

  // Drives a range-based for loop over the state: begin() starts the clock, and the comparison
  // that finds no iterations left stops it, so setup before the loop and cleanup after it go
  // untimed.
  struct Iterator {
    // The attribute keeps an unused loop variable from drawing a warning.
    struct __attribute__((unused)) Value {};
    State* state;
    int64_t left;
    Value operator*() const { return {}; }
    Iterator& operator++() {
      --left;
      return *this;
    }
    // Ignores its argument and goes by the countdown alone: with a total of 3 the body runs three
    // times, and the fourth comparison stops the clock.
    bool operator!=(const Iterator&) {
      if (left > 0) return true;
      state->Stop();
      return false;
    }
  };

  Iterator begin() {
    Start();
    return {this, total};
  }
  Iterator end() { return {this, 0}; }

  int64_t range(size_t index = 0) const { return index < arguments.size() ? arguments[index] : 0; }
  int64_t iterations() const { return total; }
  void SetLabel(const std::string& text) { label = text; }
  void SetItemsProcessed(int64_t items) { itemsProcessed = items; }
  void SetBytesProcessed(int64_t bytes) { bytesProcessed = bytes; }
  // Banks the stretch since `started`, so `paused` holds measured time and not the length of the
  // pauses. Running 3 ms, pausing 5 ms and running 2 ms banks 3, and Stop() adds the last 2 to
  // give 5 ms. Each pause needs its ResumeTiming() before the loop ends, or the banked stretch is
  // counted twice.
  void PauseTiming() { paused += Now() - started; }
  void ResumeTiming() { started = Now(); }

  double seconds = 0;
  std::string label;
  int64_t itemsProcessed = 0;
  int64_t bytesProcessed = 0;

 private:
  typedef std::chrono::steady_clock Clock;
  static Clock::time_point Now() { return Clock::now(); }
  void Start() {
    paused = Clock::duration::zero();
    started = Now();
  }
  void Stop() { seconds = std::chrono::duration<double>(Now() - started + paused).count(); }

  int64_t total;
  std::vector<int64_t> arguments;
  Clock::time_point started;
  Clock::duration paused{};
};

namespace internal {

class Benchmark {
 public:
  typedef void (*Function)(State&);
  Benchmark(const char* name, Function function) : name(name), function(function) {}

  // Each call adds a separate run with one argument, whereas one Args() call adds a single run
  // with several.
  Benchmark* Arg(int64_t value) {
    argumentSets.push_back({value});
    return this;
  }
  Benchmark* Args(std::initializer_list<int64_t> values) {
    argumentSets.push_back(values);
    return this;
  }
  Benchmark* Unit(TimeUnit value) {
    unit = value;
    return this;
  }
  Benchmark* MinTime(double value) {
    minTime = value;
    return this;
  }

  std::string name;
  Function function;
  std::vector<std::vector<int64_t>> argumentSets;
  TimeUnit unit = kNanosecond;
  // At 0 the runner's own minimum time applies.
  double minTime = 0;
};

Benchmark* Register(const char* name, Benchmark::Function function);

}  // namespace internal

int RunSpecifiedBenchmarks(int argc, char** argv);

}  // namespace benchmark

#define BENCHMARK_JOIN2(a, b) a##b
// The extra level lets __LINE__ expand to its number before ## pastes it.
#define BENCHMARK_JOIN(a, b) BENCHMARK_JOIN2(a, b)
// The static initializer registers the function before main. The macro ends in the Register()
// call, so settings can be chained after it, as in BENCHMARK(f)->Arg(8).
#define BENCHMARK(function)                                                   \
  static ::benchmark::internal::Benchmark* BENCHMARK_JOIN(benchmark_, __LINE__) \
      [[maybe_unused]] = ::benchmark::internal::Register(#function, function)
