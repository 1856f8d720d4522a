// FLT_Quadrel on 720 x 576 and 768 x 576 pictures: CorrectPicture for each
// mask in each form of the line pass (with the bytes of line program that a
// picture reads), the work of a change of a mask parameter, the first
// picture after a change of width and those that follow it, and a plain copy
// of the picture as the yardstick. Under Windows also FLT_Quadrel.dll
// itself, which its own build makes, in the form that it chooses, and each
// form as that build makes it. A picture is corrected in place again and
// again; the work does not depend on its content.
//
// Beside the mean time, each case reports in its label the best of short
// batches, taken before the timed loop; a pass takes them in turn with
// batches of copies of its own picture, and reports the ratio of the two, so
// that other work on the machine weighs on both alike.
#if defined(_WIN32)
#include <windows.h>
#endif

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "correction_tables.h"
#include "host_tables.h"
#include "line_pass.h"
#include "quadrel_correction.h"
#include "quadrel_filter.h"
#include "best_seconds.h"

namespace {

constexpr int32_t kHeight = 576;
typedef std::chrono::steady_clock Clock;

// The forms as benchmark arguments.
constexpr int64_t kPortable = static_cast<int64_t>(FilterForm::kPortable);
constexpr int64_t kSse2 = static_cast<int64_t>(FilterForm::kSse2);
constexpr int64_t kSsse3 = static_cast<int64_t>(FilterForm::kSsse3);
constexpr int64_t kAvx2 = static_cast<int64_t>(FilterForm::kAvx2);

// A host's picture: one block of lines, each line's start in the line table.
class BenchPicture {
 public:
  explicit BenchPicture(int32_t width) : width_(width), bytes_(2 * width * kHeight), lines_(kHeight) {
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
  int32_t width() const { return width_; }
  FilterPictureInfo* info() { return &info_; }
  uint8_t* line(int32_t i) { return lines_[i]; }

 private:
  int32_t width_;
  std::vector<uint8_t> bytes_;
  std::vector<uint8_t*> lines_;
  FilterPicture picture_;
  FilterPictureInfo info_;
};

void CopyPicture(BenchPicture* source, BenchPicture* target) {
  for (int32_t i = 0; i < kHeight; ++i) std::memcpy(target->line(i), source->line(i), 2 * source->width());
}

struct Mask {
  const char* name;
  int32_t values[6];  // DoOnlyMasking, MaskType, MaskParam1 .. MaskParam4
};

const Mask kMasks[] = {
    {"trapezoid 10/0", {0, 0, 10, 0, 0, 0}},
    {"complex 0,20,0,50", {0, 1, 0, 20, 0, 50}},
    {"non-linear stretch", {0, 2, 0, 0, 0, 0}},
    {"mask only, trapezoid 10/0", {1, 0, 10, 0, 0, 0}},
    {"strong keystone, trapezoid 40/0", {0, 0, 40, 0, 0, 0}},
    {"trapezoid 0/10, widest at the top", {0, 0, 0, 10, 0, 0}},
};

// As a host does: every value through its variable and callback, then a
// first picture so that the tables are built for its size.
void SetUpFilter(const FilterPluginInfo* info, const Mask& mask, BenchPicture* picture) {
  for (int32_t n = 0; n < info->settingCount; ++n) {
    FilterSetting& setting = info->settings[n];
    *setting.value = mask.values[n];
    if (setting.onChange != nullptr) setting.onChange(mask.values[n]);
  }
  info->process(picture->info());
}

void SetUpFilter(const Mask& mask, BenchPicture* picture) { SetUpFilter(GetFilterPluginInfo(), mask, picture); }

// The best batch of `process` on `picture`, taken in turn with batches of
// copies of a picture of its size, as a label: ": 2.68 x the copy (...)".
std::string AgainstTheCopy(FilterProcessFunction process, BenchPicture* picture) {
  BenchPicture copySource(picture->width()), copyTarget(picture->width());
  double pass = 1e9, copy = 1e9;
  for (int32_t round = 0; round < 15; ++round) {
    copy = std::min(copy, BestSeconds([&] { CopyPicture(&copySource, &copyTarget); }, 10, 1));
    pass = std::min(pass, BestSeconds([&] { process(picture->info()); }, 10, 1));
  }
  char ratio[96];
  std::snprintf(ratio, sizeof ratio, ": %.2f x the copy (best %.1f us, copy %.1f us)", pass / copy, pass * 1e6,
                copy * 1e6);
  return ratio;
}

// A case that cannot run here, with the label saying why.
void Skip(benchmark::State& state, const std::string& why) {
  state.SetLabel(why);
  for (auto _ : state) {
  }
}

std::string NotOnThisProcessor(FilterForm form) {
  return std::string(FilterFormName(form)) + ": not on this processor";
}

// Forces the form of argument `index`; false (with the label said) when this
// processor cannot run it.
bool UseForm(benchmark::State& state, int index) {
  const FilterForm form = static_cast<FilterForm>(state.range(index));
  if (ForceFilterForm(form)) return true;
  Skip(state, NotOnThisProcessor(form));
  return false;
}

std::string Label(const Mask& mask, FilterForm form) { return std::string(mask.name) + ", " + FilterFormName(form); }

void BM_CopyPicture(benchmark::State& state) {
  const int32_t width = static_cast<int32_t>(state.range(0));
  BenchPicture source(width), target(width);
  for (auto _ : state) {
    CopyPicture(&source, &target);
    benchmark::ClobberMemory();
  }
  state.SetLabel("plain copy of a " + std::to_string(width) + " x 576 picture");
}
BENCHMARK(BM_CopyPicture)->Arg(720)->Arg(768);

// The line programs that a picture of the filter's tables reads in the
// active form, as a label: the bytes a 16-pixel group (a program's bytes
// over its groups, every corrected line counted), a picture and its distinct
// blocks; empty when its lines read none (masking only, the portable form).
std::string ProgramFigures(const Mask& mask, int32_t width) {
  if (mask.values[0] != 0) return "";
  const bool stretch = mask.values[1] == kMaskStretch;
  alignas(32) static uint8_t storage[kHostProgramBytes];
  std::vector<size_t> blockBytes(width + 1, 0);
  std::vector<bool> derived(width + 1, false);
  double pictureBytes = 0, groups = 0;
  for (int32_t i = 1; i < kHeight; ++i) {
    const int32_t k = stretch ? width : lineWidths[i];
    if (!stretch && k == width) continue;  // a full-width line needs no work
    const VisibleRun run = stretch ? VisibleRun{0, width} : VisibleRunOf(k, width);
    if (!derived[k]) {
      const LineProgram program = DeriveLineProgram(mappingBlocks[k], width, run.first, run.end,
                                                    ActiveFilterForm(), storage, kHostProgramBytes);
      blockBytes[k] = ProgramBytes(program);
      derived[k] = true;
    }
    pictureBytes += blockBytes[k];
    groups += (run.end - run.first + 15) / 16;
  }
  double distinctBytes = 0;
  for (int32_t k = 0; k <= width; ++k) distinctBytes += blockBytes[k];
  if (pictureBytes == 0) return "";
  char figures[128];
  std::snprintf(figures, sizeof figures, "; programs %.1f bytes a 16-pixel group, %.2f MB a picture, %.0f kB distinct",
                pictureBytes / groups, pictureBytes / 1e6, distinctBytes / 1e3);
  return figures;
}

// Arguments: mask, form, width.
void BM_CorrectPicture(benchmark::State& state) {
  const Mask& mask = kMasks[state.range(0)];
  if (!UseForm(state, 1)) return;
  BenchPicture picture(static_cast<int32_t>(state.range(2)));
  SetUpFilter(mask, &picture);
  const std::string ratio = AgainstTheCopy(CorrectPicture, &picture);
  for (auto _ : state) {
    benchmark::DoNotOptimize(CorrectPicture(picture.info()));
    benchmark::ClobberMemory();
  }
  state.SetLabel(Label(mask, ActiveFilterForm()) + ratio + ProgramFigures(mask, picture.width()));
  UseBestFilterForm();
}

BENCHMARK(BM_CorrectPicture)
    ->Args({0, kPortable, 720})->Args({0, kSse2, 720})->Args({0, kSsse3, 720})->Args({0, kAvx2, 720})
    ->Args({1, kPortable, 720})->Args({1, kSse2, 720})->Args({1, kSsse3, 720})->Args({1, kAvx2, 720})
    ->Args({2, kPortable, 720})->Args({2, kSse2, 720})->Args({2, kSsse3, 720})->Args({2, kAvx2, 720})
    ->Args({3, kPortable, 720})->Args({3, kSse2, 720})->Args({3, kSsse3, 720})->Args({3, kAvx2, 720})
    ->Args({0, kPortable, 768})->Args({0, kSse2, 768})->Args({0, kSsse3, 768})->Args({0, kAvx2, 768})
    ->Args({1, kPortable, 768})->Args({1, kSse2, 768})->Args({1, kSsse3, 768})->Args({1, kAvx2, 768})
    ->Args({2, kPortable, 768})->Args({2, kSse2, 768})->Args({2, kSsse3, 768})->Args({2, kAvx2, 768})
    ->Args({3, kPortable, 768})->Args({3, kSse2, 768})->Args({3, kSsse3, 768})->Args({3, kAvx2, 768})
    ->Args({4, kSse2, 720})->Args({4, kSsse3, 720})->Args({4, kAvx2, 720})
    ->Args({4, kSse2, 768})->Args({4, kSsse3, 768})->Args({4, kAvx2, 768})
    ->Args({5, kAvx2, 720})->Args({5, kAvx2, 768});

#if defined(_WIN32)
// FLT_Quadrel.dll from beside this program, as a host loads it; null when it
// cannot be loaded.
const FilterPluginInfo* TheDll() {
  static const FilterPluginInfo* const info = []() -> const FilterPluginInfo* {
    const HMODULE module = LoadLibraryA("FLT_Quadrel.dll");
    if (module == nullptr) return nullptr;
    const auto get = reinterpret_cast<GetFilterPluginInfoFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "GetFilterPluginInfo")));
    return get != nullptr ? get() : nullptr;
  }();
  return info;
}

// A DLL's pass through its descriptor, set up as a host does, on a picture
// of `width`; the ratio to the copy, as a label's ending.
std::string TimeThroughDescriptor(benchmark::State& state, const FilterPluginInfo* dll, const Mask& mask,
                                  int32_t width) {
  BenchPicture picture(width);
  SetUpFilter(dll, mask, &picture);
  const std::string ratio = AgainstTheCopy(dll->process, &picture);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dll->process(picture.info()));
    benchmark::ClobberMemory();
  }
  return ratio;
}

// The DLL's own pass, through its descriptor. Arguments: mask, width.
void BM_CorrectPictureInTheDll(benchmark::State& state) {
  const Mask& mask = kMasks[state.range(0)];
  const FilterPluginInfo* dll = TheDll();
  if (dll == nullptr) return Skip(state, "FLT_Quadrel.dll cannot be loaded");
  const std::string ratio = TimeThroughDescriptor(state, dll, mask, static_cast<int32_t>(state.range(1)));
  state.SetLabel(std::string(mask.name) + ", FLT_Quadrel.dll" + ratio);
}

BENCHMARK(BM_CorrectPictureInTheDll)
    ->Args({0, 720})->Args({1, 720})->Args({2, 720})->Args({3, 720})
    ->Args({0, 768})->Args({1, 768})->Args({2, 768})->Args({3, 768})
    ->Args({5, 720})->Args({5, 768});

typedef const FilterPluginInfo*(__cdecl* InFormFunction)(int form);

// QuadrelInFormAsTheDllBuildsIt from quadrel_forms_msvc.dll beside this
// program: FLT_Quadrel.dll's code as its build makes it, whose form can be
// chosen; null when it cannot be loaded.
InFormFunction TheDllsBuildInForm() {
  static const InFormFunction inForm = []() -> InFormFunction {
    const HMODULE module = LoadLibraryA("quadrel_forms_msvc.dll");
    if (module == nullptr) return nullptr;
    return reinterpret_cast<InFormFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, "QuadrelInFormAsTheDllBuildsIt")));
  }();
  return inForm;
}

// Each form as FLT_Quadrel.dll's build makes it (the forms of
// BM_CorrectPicture are this program's build of the same code). Arguments:
// mask, form, width.
void BM_CorrectPictureAsTheDllBuildsIt(benchmark::State& state) {
  const Mask& mask = kMasks[state.range(0)];
  const FilterForm form = static_cast<FilterForm>(state.range(1));
  const InFormFunction inForm = TheDllsBuildInForm();
  if (inForm == nullptr) return Skip(state, "quadrel_forms_msvc.dll cannot be loaded");
  const FilterPluginInfo* dll = inForm(static_cast<int>(form));
  if (dll == nullptr) return Skip(state, NotOnThisProcessor(form));
  const std::string ratio = TimeThroughDescriptor(state, dll, mask, static_cast<int32_t>(state.range(2)));
  state.SetLabel(Label(mask, form) + " as FLT_Quadrel.dll's build makes it" + ratio);
}

BENCHMARK(BM_CorrectPictureAsTheDllBuildsIt)
    ->Args({0, kSse2, 720})->Args({0, kSsse3, 720})->Args({0, kAvx2, 720})
    ->Args({1, kSse2, 720})->Args({1, kSsse3, 720})->Args({1, kAvx2, 720})
    ->Args({2, kSse2, 720})->Args({2, kSsse3, 720})->Args({2, kAvx2, 720})
    ->Args({0, kSse2, 768})->Args({0, kSsse3, 768})->Args({0, kAvx2, 768})
    ->Args({1, kSse2, 768})->Args({1, kSsse3, 768})->Args({1, kAvx2, 768})
    ->Args({2, kSse2, 768})->Args({2, kSsse3, 768})->Args({2, kAvx2, 768})
    ->Args({4, kSse2, 720})->Args({4, kSsse3, 720})->Args({4, kAvx2, 720})
    ->Args({4, kSse2, 768})->Args({4, kSsse3, 768})->Args({4, kAvx2, 768});
#endif

// A change of MaskParam1 at 720 x 576 through its callback, alternating
// between two values so that every call is a real change: only the line
// widths are built again. Arguments: mask, form, the second value.
void BM_MaskParameterChange(benchmark::State& state) {
  const Mask& mask = kMasks[state.range(0)];
  if (!UseForm(state, 1)) return;
  BenchPicture picture(720);
  SetUpFilter(mask, &picture);
  const int32_t values[2] = {mask.values[2], static_cast<int32_t>(state.range(2))};
  int32_t n = 0;
  auto change = [&] {
    n ^= 1;
    benchmark::DoNotOptimize(OnMaskParam1Change(values[n]));
  };
  const double best = BestSeconds(change, 20, 20);
  for (auto _ : state) {
    change();
    benchmark::ClobberMemory();
  }
  char figure[48];
  std::snprintf(figure, sizeof figure, " (best %.1f us)", best * 1e6);
  state.SetLabel(Label(mask, ActiveFilterForm()) + ", MaskParam1 " + std::to_string(values[0]) + " and " +
                 std::to_string(values[1]) + figure);
  UseBestFilterForm();
}

BENCHMARK(BM_MaskParameterChange)
    ->Args({0, kSse2, 11})->Args({0, kSse2, 40})->Args({1, kSse2, 30})->Args({2, kSse2, 1})
    ->Args({0, kSsse3, 11})->Args({0, kSsse3, 40})->Args({1, kSsse3, 30})->Args({2, kSsse3, 1})
    ->Args({0, kAvx2, 11})->Args({0, kAvx2, 40})->Args({1, kAvx2, 30})->Args({2, kAvx2, 1});

// The first picture after a change of width: pictures alternately 720 and
// 704 pixels wide, so that every picture builds the blocks and line programs
// of its width before its pass. Arguments: mask, form.
void BM_PictureOfNewWidth(benchmark::State& state) {
  const Mask& mask = kMasks[state.range(0)];
  if (!UseForm(state, 1)) return;
  BenchPicture pictures[2] = {BenchPicture(720), BenchPicture(704)};
  SetUpFilter(mask, &pictures[0]);
  int32_t n = 0;
  auto picture = [&] {
    n ^= 1;
    benchmark::DoNotOptimize(CorrectPicture(pictures[n].info()));
  };
  const double best = BestSeconds(picture, 4, 15);
  for (auto _ : state) {
    picture();
    benchmark::ClobberMemory();
  }
  char figure[48];
  std::snprintf(figure, sizeof figure, " (best %.2f ms)", best * 1e3);
  state.SetLabel(Label(mask, ActiveFilterForm()) + figure);
  UseBestFilterForm();
}

BENCHMARK(BM_PictureOfNewWidth)
    ->Args({0, kSse2})->Args({1, kSse2})->Args({2, kSse2})
    ->Args({0, kSsse3})->Args({1, kSsse3})->Args({2, kSsse3})
    ->Args({0, kAvx2})->Args({1, kAvx2})->Args({2, kAvx2});

// The pictures after the first of a new width, which derive the programs of
// the blocks that no line uses a slice each until all are derived: how many
// they are, the slowest of them (its best over the rounds) and a picture
// once they are done. Arguments: mask, form.
void BM_PicturesAfterNewWidth(benchmark::State& state) {
  const Mask& mask = kMasks[state.range(0)];
  if (!UseForm(state, 1)) return;
  BenchPicture pictures[2] = {BenchPicture(720), BenchPicture(704)};
  SetUpFilter(mask, &pictures[0]);
  int32_t n = 0, count = 0;
  double slowest = 1e9;
  for (auto _ : state) {
    n ^= 1;
    CorrectPicture(pictures[n].info());
    double slowestNow = 0;
    for (count = 0; HostCorrection().BuildingAhead(); ++count) {
      const Clock::time_point start = Clock::now();
      CorrectPicture(pictures[n].info());
      slowestNow = std::max(slowestNow, std::chrono::duration<double>(Clock::now() - start).count());
    }
    slowest = std::min(slowest, slowestNow);
  }
  const double after = BestSeconds([&] { CorrectPicture(pictures[n].info()); }, 4, 10);
  char figure[96];
  std::snprintf(figure, sizeof figure, " (%d pictures, the slowest %.0f us; then %.0f us)", count, slowest * 1e6,
                after * 1e6);
  state.SetLabel(Label(mask, ActiveFilterForm()) + figure);
  UseBestFilterForm();
}

BENCHMARK(BM_PicturesAfterNewWidth)
    ->Args({0, kSse2})->Args({1, kSse2})->Args({0, kSsse3})->Args({1, kSsse3})->Args({0, kAvx2})->Args({1, kAvx2});

}  // namespace
