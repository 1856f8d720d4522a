// FLT_Quadrel on 720 x 576 pictures: CorrectPicture for each mask, the table
// rebuild that a change callback makes, and a plain copy of the picture as
// the yardstick. A picture is corrected in place again and again; the work
// does not depend on its content.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "correction_tables.h"
#include "quadrel_filter.h"

namespace {

constexpr int32_t kWidth = 720;
constexpr int32_t kHeight = 576;

// A host's picture: one block of lines, each line's start in the line table.
class BenchPicture {
 public:
  explicit BenchPicture(int32_t width = kWidth) : bytes_(2 * width * kHeight), lines_(kHeight) {
    uint32_t state = 12345;
    for (uint8_t& byte : bytes_) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(state >> 23);
    }
    for (int32_t i = 0; i < kHeight; ++i) lines_[i] = bytes_.data() + 2 * width * i;
    picture_.lines = lines_.data();
    info_ = FilterPictureInfo{};
    info_.picture = &picture_;
    info_.width = width;
    info_.height = kHeight;
  }
  FilterPictureInfo* info() { return &info_; }
  uint8_t* line(int32_t i) { return lines_[i]; }

 private:
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t*> lines_;
  FilterPicture picture_;
  FilterPictureInfo info_;
};

struct Case {
  const char* name;
  int32_t values[6];  // DoOnlyMasking, MaskType, MaskParam1 .. MaskParam4
};

const Case kCases[] = {
    {"trapezoid 10/0", {0, 0, 10, 0, 0, 0}},
    {"complex 0,20,0,50", {0, 1, 0, 20, 0, 50}},
    {"non-linear stretch", {0, 2, 0, 0, 0, 0}},
    {"mask only, trapezoid 10/0", {1, 0, 10, 0, 0, 0}},
};

// As a host does: every value through its variable and callback, then a
// first picture so that the tables are built for 720 x 576.
void SetUpFilter(const Case& c, BenchPicture* picture) {
  const FilterPluginInfo* info = GetFilterPluginInfo();
  for (int32_t n = 0; n < info->settingCount; ++n) {
    const FilterSetting& setting = info->settings[n];
    *setting.value = c.values[n];
    if (setting.onChange != nullptr) setting.onChange(c.values[n]);
  }
  CorrectPicture(picture->info());
}

void BM_CopyPicture(benchmark::State& state) {
  BenchPicture source, target;
  for (auto _ : state) {
    for (int32_t i = 0; i < kHeight; ++i) std::memcpy(target.line(i), source.line(i), 2 * kWidth);
    benchmark::ClobberMemory();
  }
  state.SetLabel("plain copy of a 720 x 576 picture");
}
BENCHMARK(BM_CopyPicture);

void BM_CorrectPicture(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  BenchPicture picture;
  SetUpFilter(c, &picture);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CorrectPicture(picture.info()));
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_CorrectPicture)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// The rebuild of one change callback at 720 x 576 (the value alternates so
// that every call is a real change).
void BM_RebuildOnChange(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  BenchPicture picture;
  SetUpFilter(c, &picture);
  int32_t value = c.values[2];
  for (auto _ : state) {
    value ^= 1;
    benchmark::DoNotOptimize(OnMaskParam1Change(value));
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_RebuildOnChange)->Arg(0)->Arg(1)->Arg(2);

// The worst case: pictures alternately 720 and 704 pixels wide, so that every
// picture builds all tables (and every line program) for its width before its
// pass.
void BM_PictureOfNewWidth(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  BenchPicture pictures[2] = {BenchPicture(kWidth), BenchPicture(704)};
  SetUpFilter(c, &pictures[0]);
  int32_t n = 0;
  for (auto _ : state) {
    n ^= 1;
    benchmark::DoNotOptimize(CorrectPicture(pictures[n].info()));
    benchmark::ClobberMemory();
  }
  state.SetLabel(c.name);
}
BENCHMARK(BM_PictureOfNewWidth)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
