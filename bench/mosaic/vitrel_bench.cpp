// One cell of the mosaic from a 720 x 288 field (a PAL field) into a plane,
// as each picture of a run renders it, beside a copy of the whole field.
//
// Beside the mean time, each render reports in its label the best of short
// batches, taken in turn with batches of copies of the field in the same run,
// and the ratio of the two, so that other work on the machine weighs on both
// alike.
#include <benchmark/benchmark.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/cells.h"
#include "best_seconds.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kLines = 288;
typedef std::chrono::steady_clock Clock;

struct Field {
  Field() : bytes(static_cast<size_t>(kLines) * (2 * kWidth + 64)), lines(vitrel::kPlaneLines, nullptr) {
    uint32_t state = 12345;
    for (uint8_t& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(state >> 24);
    }
    for (int32_t y = 0; y < kLines; ++y) lines[static_cast<size_t>(y)] = bytes.data() + y * (2 * kWidth + 64);
  }
  std::vector<uint8_t> bytes;
  std::vector<uint8_t*> lines;
};

// One field for every benchmark, so that they all read the same memory.
const Field& TheField() {
  static const Field field;
  return field;
}

class Plane {
 public:
  Plane() : bytes(static_cast<size_t>(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes) {}
  uint8_t* data() { return bytes.data(); }

 private:
  std::vector<uint8_t> bytes;
};

// Every line of the field copied into the plane: the scale of the figures.
void CopyTheField(uint8_t* plane) {
  const Field& field = TheField();
  for (int32_t y = 0; y < kLines; ++y) memcpy(plane + y * vitrel::kPlaneLineBytes, field.lines[y], 2 * kWidth);
}

// ": 2.85 x the copy (best 24.1 us, copy 8.5 us)" for the render.
template <class Render>
std::string RatioToTheCopy(Render render) {
  Plane copyPlane;
  double best = 1e9, copy = 1e9;
  for (int32_t round = 0; round < 50; ++round) {
    copy = std::min(copy, BestSeconds([&] { CopyTheField(copyPlane.data()); }, 10, 1));
    best = std::min(best, BestSeconds(render, 10, 1));
  }
  char text[96];
  std::snprintf(text, sizeof text, ": %.2f x the copy (best %.1f us, copy %.1f us)", best / copy, best * 1e6,
                copy * 1e6);
  return text;
}

// Arguments: quality (0 standard, 1 high), rows, columns, form. The cell is
// the grid's last, the one that reaches the bottom right of the field.
struct Case {
  explicit Case(const benchmark::State& state)
      : high(state.range(0) != 0),
        rows(static_cast<uint32_t>(state.range(1))),
        columns(static_cast<uint32_t>(state.range(2))),
        form(static_cast<vitrel::ShrinkForm>(state.range(3))) {}
  vitrel::ShrinkJob Job(uint8_t* plane) const {
    return vitrel::ShrinkJob{TheField().lines.data(), plane, kWidth, kLines, rows, columns, rows * columns - 1, high};
  }
  std::string Grid() const {
    return std::string(high ? "high " : "standard ") + std::to_string(rows) + "x" + std::to_string(columns);
  }
  std::string Name() const { return Grid() + ", " + vitrel::ShrinkFormName(form); }
  bool high;
  uint32_t rows;
  uint32_t columns;
  vitrel::ShrinkForm form;
};

// The label said, nothing timed.
void Skip(benchmark::State& state, const std::string& why) {
  state.SetLabel(why);
  for (auto _ : state) {
  }
}

void BM_RenderCell(benchmark::State& state) {
  const Case c(state);
  if (!vitrel::ShrinkFormAvailable(c.form)) return Skip(state, c.Name() + ": not in this build");
  Plane plane;
  const vitrel::ShrinkJob job = c.Job(plane.data());
  auto render = [&] { vitrel::ShrinkIntoCellAs(c.form, job); };
  const std::string ratio = RatioToTheCopy(render);
  for (auto _ : state) {
    render();
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.Name() + ratio);
}
BENCHMARK(BM_RenderCell)
    ->Args({0, 2, 3, 0})->Args({1, 2, 3, 0})->Args({0, 10, 10, 0})->Args({1, 10, 10, 0})
    ->Args({0, 2, 3, 1})->Args({1, 2, 3, 1})->Args({0, 10, 10, 1})->Args({1, 10, 10, 1})
    ->Args({0, 2, 3, 2})->Args({1, 2, 3, 2})->Args({0, 10, 10, 2})->Args({1, 10, 10, 2});

#ifdef _WIN32
// The same render as X_Vitrel.dll's own build makes it (clang in Microsoft's
// object model), from vitrel_render_msvc.dll beside this program.
typedef void(__cdecl* ShrinkFunction)(int form, const vitrel::ShrinkJob* job);

ShrinkFunction DllShrink() {
  static const ShrinkFunction shrink = [] {
    HMODULE module = LoadLibraryA("vitrel_render_msvc.dll");
    return module ? reinterpret_cast<ShrinkFunction>(
                        reinterpret_cast<void*>(GetProcAddress(module, "ShrinkIntoCellAsTheDllBuildsIt")))
                  : nullptr;
  }();
  return shrink;
}

// The form argument -1 is the one that the DLL chooses itself.
void BM_RenderCellAsInTheDll(benchmark::State& state) {
  const Case c(state);
  const ShrinkFunction shrink = DllShrink();
  if (!shrink) return Skip(state, "vitrel_render_msvc.dll is missing");
  const int form = static_cast<int>(state.range(3));
  const std::string name = (form >= 0 ? c.Name() : c.Grid() + ", its own form") + ", the DLL's build";
  if (form >= 0 && !vitrel::ShrinkFormAvailable(c.form)) return Skip(state, name + ": not in this build");
  Plane plane;
  const vitrel::ShrinkJob job = c.Job(plane.data());
  auto render = [&] { shrink(form, &job); };
  const std::string ratio = RatioToTheCopy(render);
  for (auto _ : state) {
    render();
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(name + ratio);
}
BENCHMARK(BM_RenderCellAsInTheDll)
    ->Args({0, 2, 3, -1})->Args({1, 2, 3, -1})->Args({0, 10, 10, -1})->Args({1, 10, 10, -1})
    ->Args({1, 2, 3, 0})->Args({1, 10, 10, 0})->Args({0, 2, 3, 1})->Args({1, 2, 3, 1})->Args({1, 10, 10, 1})
    ->Args({1, 2, 3, 2})->Args({1, 10, 10, 2});
#endif

// The same cell through the pixel-by-pixel procedure, to show what the pair
// writing saves.
void BM_RenderCellReference(benchmark::State& state) {
  Plane plane;
  const bool high = state.range(0) != 0;
  const vitrel::ShrinkJob job{TheField().lines.data(), plane.data(), kWidth, kLines, 2, 3, 5, high};
  for (auto _ : state) {
    vitrel::ShrinkIntoCellReference(job);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(high ? "high" : "standard") + " 2x3, pixel by pixel");
}
BENCHMARK(BM_RenderCellReference)->Arg(0)->Arg(1);

void BM_CopyField(benchmark::State& state) {
  Plane plane;
  for (auto _ : state) {
    CopyTheField(plane.data());
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel("720 x 288 copy");
}
BENCHMARK(BM_CopyField);

}  // namespace
