// The correction object on 1920 x 1080 frames of every format: the pass for
// each mask beside a plain copy of the same frame (the best of short batches
// of each, taken in turn, and their ratio in the label), the first frame
// after a change of size, a change of a setting, and the building ahead of
// the blocks that no line uses, at three sizes; each label also says how much
// the object holds. A frame is corrected in place again and again; the
// work does not depend on its content.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host_tables.h"
#include "quadrel_correction.h"
#include "best_seconds.h"

namespace {

typedef std::chrono::steady_clock Clock;

constexpr PictureFormat kFormats[] = {PictureFormat::kYuy2, PictureFormat::kUyvy, PictureFormat::kYvyu,
                                      PictureFormat::kI420, PictureFormat::kYv12, PictureFormat::kNv12};

// A frame as a decoder hands it over: its planes one after another.
class BenchFrame {
 public:
  BenchFrame(PictureFormat format, int32_t width, int32_t height) : layout_{format, width, height, false} {
    const int32_t pairs = (width + 1) / 2, chromaRows = (height + 1) / 2;
    int32_t rowBytes[3] = {2 * width, 0, 0}, rows[3] = {height, 0, 0};
    if (IsPlanar(format)) {
      rowBytes[0] = width;
      const bool nv12 = format == PictureFormat::kNv12;
      rowBytes[1] = nv12 ? 2 * pairs : pairs;
      rowBytes[2] = nv12 ? 0 : pairs;
      rows[1] = chromaRows;
      rows[2] = nv12 ? 0 : chromaRows;
    }
    size_t total = 0;
    for (int32_t p = 0; p < 3; ++p) total += static_cast<size_t>(rowBytes[p]) * rows[p];
    bytes_.resize(total);
    uint32_t state = 12345;
    for (uint8_t& byte : bytes_) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(state >> 23);
    }
    size_t offset = 0;
    for (int32_t p = 0; p < 3; ++p) {
      planes_.data[p] = bytes_.data() + offset;
      planes_.stride[p] = rowBytes[p];
      offset += static_cast<size_t>(rowBytes[p]) * rows[p];
    }
  }
  const PictureLayout& layout() const { return layout_; }
  const PicturePlanes& planes() const { return planes_; }
  void CopyTo(BenchFrame* target) const { std::memcpy(target->bytes_.data(), bytes_.data(), bytes_.size()); }

 private:
  PictureLayout layout_;
  std::vector<uint8_t> bytes_;
  PicturePlanes planes_;
};

struct Mask {
  const char* name;
  CorrectionSettings settings;
};

const Mask kMasks[] = {
    {"trapezoid 10/0", {0, 0, 10, 0, 0, 0}},
    {"complex 0,20,0,50", {0, 1, 0, 20, 0, 50}},
    {"non-linear stretch", {0, 2, 0, 0, 0, 0}},
    {"mask only, trapezoid 10/0", {1, 0, 10, 0, 0, 0}},
};

bool UseForm(benchmark::State& state, int index) {
  const FilterForm form = static_cast<FilterForm>(state.range(index));
  if (ForceFilterForm(form)) return true;
  state.SetLabel(std::string(FilterFormName(form)) + ": not on this processor");
  for (auto _ : state) {
  }
  return false;
}

std::string Megabytes(size_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1048576.0);
  return text;
}

// Arguments: format, mask, form.
void BM_CorrectFrame(benchmark::State& state) {
  const PictureFormat format = kFormats[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  if (!UseForm(state, 2)) return;
  BenchFrame frame(format, 1920, 1080), copySource(format, 1920, 1080), copyTarget(format, 1920, 1080);
  QuadrelCorrection correction;
  correction.SetSettings(mask.settings);
  correction.Correct(frame.layout(), frame.planes());
  // The pass once the object has built ahead (BM_BuildAhead times the
  // pictures during it).
  while (correction.BuildAhead()) {
  }
  double pass = 1e9, copy = 1e9;
  for (int32_t round = 0; round < 15; ++round) {
    copy = std::min(copy, BestSeconds([&] { copySource.CopyTo(&copyTarget); }, 4, 1));
    pass = std::min(pass, BestSeconds([&] { correction.Correct(frame.layout(), frame.planes()); }, 4, 1));
  }
  for (auto _ : state) {
    correction.Correct(frame.layout(), frame.planes());
    benchmark::ClobberMemory();
  }
  char ratio[128];
  std::snprintf(ratio, sizeof ratio, ": %.2f x the copy (best %.0f us, copy %.0f us), holds ", pass / copy,
                pass * 1e6, copy * 1e6);
  state.SetLabel(std::string(PictureFormatName(format)) + ", " + mask.name + ", " +
                 FilterFormName(ActiveFilterForm()) + ratio + Megabytes(correction.BytesHeld()));
  UseBestFilterForm();
}

// Every format with every mask in the AVX2 form; YUY2 in the SSSE3 form too.
BENCHMARK(BM_CorrectFrame)
    ->Args({0, 0, 3})->Args({0, 1, 3})->Args({0, 2, 3})->Args({0, 3, 3})
    ->Args({1, 0, 3})->Args({1, 1, 3})->Args({1, 2, 3})->Args({1, 3, 3})
    ->Args({2, 0, 3})->Args({2, 1, 3})->Args({2, 2, 3})->Args({2, 3, 3})
    ->Args({3, 0, 3})->Args({3, 1, 3})->Args({3, 2, 3})->Args({3, 3, 3})
    ->Args({4, 0, 3})->Args({4, 1, 3})->Args({4, 2, 3})->Args({4, 3, 3})
    ->Args({5, 0, 3})->Args({5, 1, 3})->Args({5, 2, 3})->Args({5, 3, 3})
    ->Args({0, 0, 2})->Args({0, 1, 2})->Args({0, 2, 2})->Args({0, 3, 2});

// The first frame after a change of size: frames of 1920 x 1080 and 1280 x
// 720 in turn, each building its tables and programs before its pass; the
// label gives the best time of a 1920 x 1080 one. Arguments: format, mask.
void BM_FirstFrameOfNewSize(benchmark::State& state) {
  const PictureFormat format = kFormats[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  BenchFrame large(format, 1920, 1080), small(format, 1280, 720);
  QuadrelCorrection correction;
  correction.SetSettings(mask.settings);
  auto both = [&] {
    correction.Correct(small.layout(), small.planes());
    correction.Correct(large.layout(), large.planes());
  };
  double largeBest = 1e9;
  for (int32_t round = 0; round < 10; ++round) {
    correction.Correct(small.layout(), small.planes());
    const Clock::time_point start = Clock::now();
    correction.Correct(large.layout(), large.planes());
    largeBest = std::min(largeBest, std::chrono::duration<double>(Clock::now() - start).count());
  }
  for (auto _ : state) {
    both();
    benchmark::ClobberMemory();
  }
  char figure[96];
  std::snprintf(figure, sizeof figure, ": first 1920 x 1080 frame after 1280 x 720, best %.2f ms", largeBest * 1e3);
  state.SetLabel(std::string(PictureFormatName(format)) + ", " + mask.name + ", " +
                 FilterFormName(ActiveFilterForm()) + figure);
}
BENCHMARK(BM_FirstFrameOfNewSize)
    ->Args({0, 0})->Args({0, 1})->Args({0, 2})->Args({3, 0})->Args({3, 2})->Args({5, 0})->Args({5, 1})->Args({5, 2});

struct Change {
  const char* name;
  CorrectionSettings settings[2];
};

const Change kChanges[] = {
    {"MaskParam1 10 and 11", {{0, 0, 10, 0, 0, 0}, {0, 0, 11, 0, 0, 0}}},
    {"MaskParam2 of the complex mask 20 and 21", {{0, 1, 0, 20, 0, 50}, {0, 1, 0, 21, 0, 50}}},
    {"MaskParam4 of the complex mask 50 and 51", {{0, 1, 0, 20, 0, 50}, {0, 1, 0, 20, 0, 51}}},
    {"MaskParam1 10 and 40", {{0, 0, 10, 0, 0, 0}, {0, 0, 40, 0, 0, 0}}},
    {"trapezoid 10/0 and the stretch", {{0, 0, 10, 0, 0, 0}, {0, 2, 10, 0, 0, 0}}},
    {"masking only on and off", {{0, 0, 10, 0, 0, 0}, {1, 0, 10, 0, 0, 0}}},
};

// A change of settings for 1920 x 1080 frames, between two values in turn,
// so that every call is a real change: the object builds the widths that the
// new settings use and frees those they no longer do. Argument: the change.
void BM_SettingChange(benchmark::State& state) {
  const Change& change = kChanges[state.range(0)];
  BenchFrame frame(PictureFormat::kNv12, 1920, 1080);
  QuadrelCorrection correction;
  correction.SetSettings(change.settings[0]);
  correction.Prepare(frame.layout());
  int32_t n = 0;
  auto step = [&] {
    n ^= 1;
    benchmark::DoNotOptimize(correction.SetSettings(change.settings[n]));
  };
  const double best = BestSeconds(step, 2, 40);
  for (auto _ : state) {
    step();
    benchmark::ClobberMemory();
  }
  char figure[64];
  std::snprintf(figure, sizeof figure, " at 1920 x 1080, %s: best %.1f us", FilterFormName(ActiveFilterForm()),
                best * 1e6);
  state.SetLabel(change.name + std::string(figure));
}
BENCHMARK(BM_SettingChange)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5);

// The first change to settings whose line widths the object has never built:
// a new object prepared with the first settings each time, then the change to
// the second ones timed alone. Argument: the change.
void BM_FirstSettingChange(benchmark::State& state) {
  const Change& change = kChanges[state.range(0)];
  const PictureLayout layout = {PictureFormat::kNv12, 1920, 1080, false};
  double best = 1e9;
  for (auto _ : state) {
    state.PauseTiming();
    QuadrelCorrection correction;
    correction.SetSettings(change.settings[0]);
    correction.Prepare(layout);
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(correction.SetSettings(change.settings[1]));
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  char figure[64];
  std::snprintf(figure, sizeof figure, " at 1920 x 1080, %s: first time, best %.1f us",
                FilterFormName(ActiveFilterForm()), best * 1e6);
  state.SetLabel(change.name + std::string(figure));
}
BENCHMARK(BM_FirstSettingChange)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

struct Size {
  int32_t width, height;
};
const Size kSizes[] = {{1280, 720}, {1920, 1080}, {3840, 2160}};

// The building ahead of the blocks that no line uses, for I420 frames of a
// size with the trapezoid 10/0: how many pictures it lasts; the pass during
// it, timed as BM_CorrectFrame times it (a picture in batches of four, with
// batches of copies in turn) as its best and its median batch, beside the
// best and the median of as many batches after it and the best copy; what
// the object holds after it; and the first jump of MaskParam1 from 10 to 40
// halfway through it and after it. The figures are the last run's, the
// jumps the best of its runs. Argument: the size.
void BM_BuildAhead(benchmark::State& state) {
  const Size& size = kSizes[state.range(0)];
  BenchFrame frame(PictureFormat::kI420, size.width, size.height), copySource = frame, copyTarget = frame;
  const CorrectionSettings from = {0, 0, 10, 0, 0, 0}, to = {0, 0, 40, 0, 0, 0};
  std::vector<double> during, after;
  int32_t pictures = 0;
  double copy = 1e9, jumpDuring = 1e9, jumpAfter = 1e9;
  size_t held = 0;
  auto seconds = [](const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  auto buildAhead = [&] {
    QuadrelCorrection correction;
    correction.SetSettings(from);
    correction.Correct(frame.layout(), frame.planes());
    during.clear();
    pictures = 0;
    while (correction.BuildingAhead()) {
      copy = std::min(copy, BestSeconds([&] { copySource.CopyTo(&copyTarget); }, 4, 1));
      during.push_back(BestSeconds([&] { correction.Correct(frame.layout(), frame.planes()); }, 4, 1));
      pictures += 4;
    }
    held = correction.BytesHeld();
    after.clear();
    while (after.size() < during.size()) {
      copy = std::min(copy, BestSeconds([&] { copySource.CopyTo(&copyTarget); }, 4, 1));
      after.push_back(BestSeconds([&] { correction.Correct(frame.layout(), frame.planes()); }, 4, 1));
    }
    jumpAfter = std::min(jumpAfter, seconds([&] { correction.SetSettings(to); }));
    QuadrelCorrection halfway;
    halfway.SetSettings(from);
    for (int32_t n = 0; n <= pictures / 2; ++n) halfway.Correct(frame.layout(), frame.planes());
    jumpDuring = std::min(jumpDuring, seconds([&] { halfway.SetSettings(to); }));
  };
  for (int32_t round = 0; round < 2; ++round) buildAhead();
  for (auto _ : state) buildAhead();
  std::sort(during.begin(), during.end());
  std::sort(after.begin(), after.end());
  const size_t batches = during.size();
  char figure[360];
  std::snprintf(figure, sizeof figure,
                "%d x %d I420, trapezoid 10/0, %s: built ahead in about %d pictures, then holds %s; a pass during it "
                "%.2f x the copy at best, %.2f x in the median batch; after it %.2f and %.2f x (copy %.0f us); "
                "MaskParam1 10 to 40 halfway %.0f us, after %.1f us",
                size.width, size.height, FilterFormName(ActiveFilterForm()), pictures, Megabytes(held).c_str(),
                batches ? during[0] / copy : 0, batches ? during[batches / 2] / copy : 0,
                batches ? after[0] / copy : 0, batches ? after[batches / 2] / copy : 0, copy * 1e6,
                jumpDuring * 1e6, jumpAfter * 1e6);
  state.SetLabel(figure);
}
BENCHMARK(BM_BuildAhead)->Arg(0)->Arg(1)->Arg(2)->MinTime(0.1)->Unit(benchmark::kMillisecond);

}  // namespace
