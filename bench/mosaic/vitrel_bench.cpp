// One cell of the mosaic from a 720 x 288 field (a PAL field) into a plane,
// as each picture of a run renders it, beside a copy of the whole field.
#include <benchmark/benchmark.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/cells.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kLines = 288;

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

// Arguments: quality (0 standard, 1 high), rows, columns. The cell is the
// grid's last, the one that reaches the bottom right of the field.
void BM_RenderCell(benchmark::State& state) {
  const Field& field = TheField();
  std::vector<uint8_t> plane(static_cast<size_t>(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes);
  const bool high = state.range(0) != 0;
  const uint32_t rows = static_cast<uint32_t>(state.range(1));
  const uint32_t columns = static_cast<uint32_t>(state.range(2));
  const vitrel::ShrinkJob job{field.lines.data(), plane.data(), kWidth, kLines, rows, columns, rows * columns - 1, high};
  for (auto _ : state) {
    vitrel::ShrinkIntoCell(job);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(high ? "high" : "standard") + " " + std::to_string(rows) + "x" + std::to_string(columns));
}
BENCHMARK(BM_RenderCell)->Args({0, 2, 3})->Args({1, 2, 3})->Args({0, 10, 10})->Args({1, 10, 10});

#ifdef _WIN32
// The same render as X_Vitrel.dll's own build makes it (clang in Microsoft's
// object model), from vitrel_render_msvc.dll beside this program.
typedef void(__cdecl* ShrinkFunction)(const vitrel::ShrinkJob* job);

ShrinkFunction DllShrink() {
  static const ShrinkFunction shrink = [] {
    HMODULE module = LoadLibraryA("vitrel_render_msvc.dll");
    return module ? reinterpret_cast<ShrinkFunction>(
                        reinterpret_cast<void*>(GetProcAddress(module, "ShrinkIntoCellAsTheDllBuildsIt")))
                  : nullptr;
  }();
  return shrink;
}

void BM_RenderCellAsInTheDll(benchmark::State& state) {
  const Field& field = TheField();
  std::vector<uint8_t> plane(static_cast<size_t>(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes);
  const ShrinkFunction shrink = DllShrink();
  if (!shrink) {
    state.SetLabel("vitrel_render_msvc.dll is missing");
    for (auto _ : state) {
    }
    return;
  }
  const bool high = state.range(0) != 0;
  const uint32_t rows = static_cast<uint32_t>(state.range(1));
  const uint32_t columns = static_cast<uint32_t>(state.range(2));
  const vitrel::ShrinkJob job{field.lines.data(), plane.data(), kWidth, kLines, rows, columns, rows * columns - 1, high};
  for (auto _ : state) {
    shrink(&job);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(high ? "high" : "standard") + " " + std::to_string(rows) + "x" + std::to_string(columns) +
                 ", the DLL's build");
}
BENCHMARK(BM_RenderCellAsInTheDll)->Args({0, 2, 3})->Args({1, 2, 3})->Args({0, 10, 10})->Args({1, 10, 10});
#endif

// The same cell through the pixel-by-pixel procedure, to show what the pair
// writing saves.
void BM_RenderCellReference(benchmark::State& state) {
  const Field& field = TheField();
  std::vector<uint8_t> plane(static_cast<size_t>(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes);
  const bool high = state.range(0) != 0;
  const vitrel::ShrinkJob job{field.lines.data(), plane.data(), kWidth, kLines, 2, 3, 5, high};
  for (auto _ : state) {
    vitrel::ShrinkIntoCellReference(job);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(std::string(high ? "high" : "standard") + " 2x3, pixel by pixel");
}
BENCHMARK(BM_RenderCellReference)->Arg(0)->Arg(1);

// Every line of the field copied into the plane: the scale of the figures.
void BM_CopyField(benchmark::State& state) {
  const Field& field = TheField();
  std::vector<uint8_t> plane(static_cast<size_t>(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes);
  for (auto _ : state) {
    for (int32_t y = 0; y < kLines; ++y) memcpy(plane.data() + y * vitrel::kPlaneLineBytes, field.lines[y], 2 * kWidth);
    benchmark::DoNotOptimize(plane.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel("720 x 288 copy");
}
BENCHMARK(BM_CopyField);

}  // namespace
