// Runs the registered benchmarks: each one long enough to be measured, then
// reported in the console form of Google Benchmark.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

#include "benchmark/benchmark.h"

namespace benchmark {
namespace internal {

// A local static is constructed on first use, which matters because Register() runs from static
// initializers in other source files, whose order is not fixed.
static std::vector<std::unique_ptr<Benchmark>>& Registry() {
  static std::vector<std::unique_ptr<Benchmark>> registry;
  return registry;
}

Benchmark* Register(const char* name, Benchmark::Function function) {
  // Each benchmark has its own allocation, so the pointers handed out stay valid when the vector
  // grows.
  Registry().emplace_back(new Benchmark(name, function));
  return Registry().back().get();
}

}  // namespace internal

namespace {

struct Options {
  std::string filter = ".";
  double minTime = 0.5;
};

// Arguments that match neither prefix are ignored, and a repeated option takes its last value. A
// time that atof cannot read becomes 0, which accepts the first run of one iteration.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const char* filter = "--benchmark_filter=";
    const char* minTime = "--benchmark_min_time=";
    if (strncmp(argv[i], filter, strlen(filter)) == 0) options.filter = argv[i] + strlen(filter);
    if (strncmp(argv[i], minTime, strlen(minTime)) == 0) options.minTime = atof(argv[i] + strlen(minTime));
  }
  return options;
}

const char* UnitName(TimeUnit unit) {
  // Indexed by TimeUnit, so the order must follow the enum, as in PerUnit.
  static const char* names[] = {"ns", "us", "ms", "s"};
  return names[unit];
}

double PerUnit(TimeUnit unit) {
  static const double factors[] = {1e9, 1e6, 1e3, 1};
  return factors[unit];
}

// Grows the iteration count until one run lasts the minimum time.
State Measure(const internal::Benchmark& b, const std::vector<int64_t>& arguments, double minTime) {
  int64_t iterations = 1;
  for (;;) {
    State state(iterations, arguments);
    b.function(state);
    if (state.seconds >= minTime || iterations >= (int64_t(1) << 40)) return state;
    // Aims 40% past the minimum so that the next run is likely to suffice: 10 iterations in 0.25 s
    // against 0.5 s give a factor of 2.8, hence 28. Growth is capped at tenfold, since very short
    // runs predict poorly.
    double factor = state.seconds > 0 ? minTime * 1.4 / state.seconds : 10;
    // The + 1 guarantees progress when truncation would not: 1 iteration at a factor of 1.75
    // truncates to 1, so 2 is used.
    iterations = std::max(iterations + 1, int64_t(iterations * std::min(factor, 10.0)));
  }
}

}  // namespace

int RunSpecifiedBenchmarks(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  std::regex filter(options.filter);
  printf("%-48s %15s %12s\n", "Benchmark", "Time", "Iterations");
  for (const auto& b : internal::Registry()) {
    std::vector<std::vector<int64_t>> sets = b->argumentSets;
    // A benchmark without arguments still runs once, with an empty set.
    if (sets.empty()) sets.push_back({});
    for (const auto& arguments : sets) {
      std::string name = b->name;
      for (int64_t a : arguments) name += "/" + std::to_string(a);
      // The filter searches the name with its arguments, such as Name/8/64, so it can pick out a
      // single set.
      if (!std::regex_search(name, filter)) continue;
      // A benchmark's own minimum time wins over the command line.
      State state = Measure(*b, arguments, b->minTime > 0 ? b->minTime : options.minTime);
      double perIteration = state.seconds / state.iterations() * PerUnit(b->unit);
      printf("%-48s %12.3f %-2s %12lld %s\n", name.c_str(), perIteration, UnitName(b->unit),
             static_cast<long long>(state.iterations()), state.label.c_str());
      fflush(stdout);
    }
  }
  return 0;
}

}  // namespace benchmark

int main(int argc, char** argv) { return benchmark::RunSpecifiedBenchmarks(argc, argv); }
