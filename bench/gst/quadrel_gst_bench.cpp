// The quadrel element on 1920 x 1080 frames of each format it takes, driven
// through GStreamer's harness on the benchmark's thread (the element's
// builder works only while it waits): a buffer through the element (the
// keystone and the stretch, beside the correction alone on the same
// thread), the first buffer after a change of size, a buffer after a
// property change, the first jump of a property on a new element, before
// and after a fifth of a second of playing, and GStreamer's perspective
// element doing the same keystone between the two conversions it needs
// (videoconvert ! perspective ! videoconvert, one thread each).
//
// As quadrel_bench does, each case reports in its label the best of short
// batches taken in turn with batches of what it is held against (a copy of
// the same frame, or quadrel's keystone), so that other work on the machine
// weighs on both alike.
#include <benchmark/benchmark.h>
#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quadrel_correction.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
typedef std::chrono::steady_clock Clock;

const GstVideoFormat kFormats[] = {GST_VIDEO_FORMAT_YUY2, GST_VIDEO_FORMAT_UYVY, GST_VIDEO_FORMAT_YVYU,
                                   GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_NV12};

struct Mask {
  const char* name;
  const char* properties;
  CorrectionSettings settings;  // the same
};
const Mask kMasks[] = {
    {"keystone (trapezoid param1=10)", "mask-type=trapezoid param1=10", {0, 0, 10, 0, 0, 0}},
    {"stretch", "mask-type=stretch", {0, 2, 0, 0, 0, 0}},
};

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "quadrel_gst_bench: %s\n", text.c_str());
  std::exit(1);
}

// This build's element beside the system's plug-ins, in a registry of the
// build's own; once.
void InitGStreamer() {
  static const bool initialised = [] {
    g_setenv("GST_PLUGIN_PATH_1_0", QUADREL_PLUGIN_DIR, TRUE);
    g_setenv("GST_REGISTRY_1_0", QUADREL_BENCH_REGISTRY, TRUE);
    gst_init(nullptr, nullptr);
    return true;
  }();
  (void)initialised;
}

std::string Caps(GstVideoFormat format, int width = kWidth, int height = kHeight) {
  return std::string("video/x-raw, format=") + gst_video_format_to_string(format) +
         ", width=" + std::to_string(width) + ", height=" + std::to_string(height) + ", framerate=25/1";
}

// A frame of the format filled with a pattern; its content does not change
// the work.
GstBuffer* NewFrame(GstVideoFormat format, int width = kWidth, int height = kHeight) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, format, width, height);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  uint32_t state = 12345;
  for (gsize n = 0; n < map.size; ++n) {
    state = state * 1103515245u + 12345u;
    map.data[n] = static_cast<uint8_t>(state >> 23);
  }
  gst_buffer_unmap(buffer, &map);
  return buffer;
}

// A harness around the pipeline description, fed with caps of the format.
GstHarness* NewHarness(const std::string& description, GstVideoFormat format) {
  GstHarness* h = gst_harness_new_parse(description.c_str());
  if (h == nullptr) Fail("cannot make \"" + description + "\"");
  gst_harness_set_src_caps_str(h, Caps(format).c_str());
  return h;
}

// An in-place element hands back the very buffer it was given, so one
// writable frame goes round and round.
class InPlaceLoop {
 public:
  InPlaceLoop(GstHarness* h, GstBuffer* frame) : h_(h), frame_(frame) {}
  ~InPlaceLoop() { gst_buffer_unref(frame_); }
  void Push() {
    if (gst_harness_push(h_, frame_) != GST_FLOW_OK) Fail("a buffer was refused");
    frame_ = gst_harness_pull(h_);
  }

 private:
  GstHarness* h_;
  GstBuffer* frame_;
};

// An element that makes a new buffer reads the frame and leaves it.
void PushAndDrop(GstHarness* h, GstBuffer* frame) {
  if (gst_harness_push(h, gst_buffer_ref(frame)) != GST_FLOW_OK) Fail("a buffer was refused");
  gst_buffer_unref(gst_harness_pull(h));
}

// The best time of one call of `work` over `rounds` batches of `batch` calls.
template <class Work>
double BestSeconds(Work&& work, int batch, int rounds) {
  double best = 1e9;
  for (int round = 0; round < rounds; ++round) {
    const Clock::time_point start = Clock::now();
    for (int n = 0; n < batch; ++n) work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count() / batch);
  }
  return best;
}

// Two kinds of work timed in turn: the best of each.
template <class A, class B>
void BestInTurn(A&& a, B&& b, double* bestA, double* bestB, int rounds = 10, int batch = 5) {
  *bestA = *bestB = 1e9;
  for (int round = 0; round < rounds; ++round) {
    *bestA = std::min(*bestA, BestSeconds(a, batch, 1));
    *bestB = std::min(*bestB, BestSeconds(b, batch, 1));
  }
}

struct FrameCopy {
  explicit FrameCopy(GstVideoFormat format) : source(NewFrame(format)), target(gst_buffer_get_size(source)) {
    gst_buffer_map(source, &map, GST_MAP_READ);
  }
  ~FrameCopy() {
    gst_buffer_unmap(source, &map);
    gst_buffer_unref(source);
  }
  FrameCopy(const FrameCopy&) = delete;
  FrameCopy& operator=(const FrameCopy&) = delete;
  void operator()() {
    std::memcpy(target.data(), map.data, map.size);
    benchmark::ClobberMemory();
  }
  GstBuffer* source;
  GstMapInfo map;
  std::vector<uint8_t> target;
};

std::string FormatLabel(GstVideoFormat format) {
  return std::string(gst_video_format_to_string(format)) + " " + std::to_string(kWidth) + " x " +
         std::to_string(kHeight);
}

void BM_CopyFrame(benchmark::State& state) {
  InitGStreamer();
  const GstVideoFormat format = kFormats[state.range(0)];
  FrameCopy copy(format);
  for (auto _ : state) copy();
  state.SetLabel("plain copy of a " + FormatLabel(format) + " frame");
}
BENCHMARK(BM_CopyFrame)->DenseRange(0, 5);

// The correction alone, as the element drives it, on a frame of its own:
// what the element adds to it is GStreamer's and the element's own work.
class BareCorrection {
 public:
  BareCorrection(GstVideoFormat format, const CorrectionSettings& settings) : frame_(NewFrame(format)) {
    gst_video_info_set_format(&info_, format, kWidth, kHeight);
    gst_video_frame_map(&mapped_, &info_, frame_, GST_MAP_READWRITE);
    for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&mapped_); ++plane) {
      planes_.data[plane] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped_, plane));
      planes_.stride[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&mapped_, plane);
    }
    layout_ = {PictureFormatOf(format), kWidth, kHeight, false};
    correction_.SetSettings(settings);
    if (!correction_.Prepare(layout_)) Fail("the correction cannot be prepared");
  }
  ~BareCorrection() {
    gst_video_frame_unmap(&mapped_);
    gst_buffer_unref(frame_);
  }
  void operator()() { correction_.Correct(layout_, planes_); }

 private:
  static PictureFormat PictureFormatOf(GstVideoFormat format) {
    switch (format) {
      case GST_VIDEO_FORMAT_UYVY: return PictureFormat::kUyvy;
      case GST_VIDEO_FORMAT_YVYU: return PictureFormat::kYvyu;
      case GST_VIDEO_FORMAT_I420: return PictureFormat::kI420;
      case GST_VIDEO_FORMAT_YV12: return PictureFormat::kYv12;
      case GST_VIDEO_FORMAT_NV12: return PictureFormat::kNv12;
      default: return PictureFormat::kYuy2;
    }
  }

  GstBuffer* frame_;
  GstVideoInfo info_;
  GstVideoFrame mapped_;
  PicturePlanes planes_{};
  PictureLayout layout_;
  QuadrelCorrection correction_;
};

// Arguments: format, mask.
void BM_QuadrelBuffer(benchmark::State& state) {
  InitGStreamer();
  const GstVideoFormat format = kFormats[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  GstHarness* h = NewHarness(std::string("quadrel ") + mask.properties, format);
  {
    InPlaceLoop loop(h, NewFrame(format));
    FrameCopy copy(format);
    BareCorrection bare(format, mask.settings);
    loop.Push();
    double pass, copied, alone, ignored;
    BestInTurn([&] { loop.Push(); }, copy, &pass, &copied);
    BestInTurn(bare, copy, &alone, &ignored);
    for (auto _ : state) loop.Push();
    char ratio[160];
    std::snprintf(ratio, sizeof ratio, ": %.2f x the copy (best %.2f ms, copy %.2f ms, the correction alone %.2f ms)",
                  pass / copied, pass * 1e3, copied * 1e3, alone * 1e3);
    state.SetLabel(FormatLabel(format) + ", " + mask.name + ratio);
  }
  gst_harness_teardown(h);
}
BENCHMARK(BM_QuadrelBuffer)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);

// New caps before every buffer, 1920 and 1904 pixels wide in turn, so that
// every buffer comes after a change of size: the tables for the new size are
// built, then the buffer is corrected. Arguments: format, mask.
void BM_QuadrelFirstBufferAfterSizeChange(benchmark::State& state) {
  InitGStreamer();
  const GstVideoFormat format = kFormats[state.range(0)];
  const Mask& mask = kMasks[state.range(1)];
  GstHarness* h = NewHarness(std::string("quadrel ") + mask.properties, format);
  {
    const int widths[2] = {kWidth, kWidth - 16};
    InPlaceLoop loops[2] = {InPlaceLoop(h, NewFrame(format, widths[0])), InPlaceLoop(h, NewFrame(format, widths[1]))};
    const std::string caps[2] = {Caps(format, widths[0]), Caps(format, widths[1])};
    int n = 0;
    auto buffer = [&] {
      n ^= 1;
      gst_harness_set_src_caps_str(h, caps[n].c_str());
      loops[n].Push();
    };
    const double best = BestSeconds(buffer, 2, 10);
    for (auto _ : state) buffer();
    char figure[48];
    std::snprintf(figure, sizeof figure, " (best %.2f ms)", best * 1e3);
    state.SetLabel(std::string(gst_video_format_to_string(format)) + ", 1920 and 1904 x 1080 in turn, " + mask.name +
                   figure);
  }
  gst_harness_teardown(h);
}
BENCHMARK(BM_QuadrelFirstBufferAfterSizeChange)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);

// param1 set to 10 and 11 in turn before every buffer, beside buffers
// without a change: what the change adds. Argument: format.
void BM_QuadrelPropertyChange(benchmark::State& state) {
  InitGStreamer();
  const GstVideoFormat format = kFormats[state.range(0)];
  GstHarness* h = NewHarness("quadrel name=corrector mask-type=trapezoid param1=10", format);
  {
    // The harness's element is the bin that the launch line makes.
    GstElement* quadrel = gst_bin_get_by_name(GST_BIN(h->element), "corrector");
    if (quadrel == nullptr) Fail("no quadrel in the harness's bin");
    InPlaceLoop loop(h, NewFrame(format));
    loop.Push();
    int value = 10;
    auto changed = [&] {
      value ^= 10 ^ 11;
      g_object_set(quadrel, "param1", value, nullptr);
      loop.Push();
    };
    double withChange, without;
    BestInTurn(changed, [&] { loop.Push(); }, &withChange, &without);
    for (auto _ : state) changed();
    char figure[96];
    std::snprintf(figure, sizeof figure, ": the change adds %.3f ms (best %.2f ms, %.2f ms without)",
                  withChange - without > 0 ? (withChange - without) * 1e3 : 0.0, withChange * 1e3, without * 1e3);
    state.SetLabel(std::string(gst_video_format_to_string(format)) + ", param1 10 and 11 in turn" + figure);
    gst_object_unref(quadrel);
  }
  gst_harness_teardown(h);
}
BENCHMARK(BM_QuadrelPropertyChange)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// The first jump of param1 from 10 to 40 on a new element, whose lines need
// hundreds of line widths that no buffer has used: at once on the second
// buffer, or on a later buffer at 25 a second, as a live source or a player
// gives them, the element idle in between. Timed against the buffer before
// it (param1 10, no change) and the buffer after it (param1 40, no change):
// what the change itself adds is its excess over the buffer after, since a
// strong keystone costs more to correct than a slight one. The best of the
// rounds, each on a new element. Arguments: format, buffers played at 25 a
// second after the first before the one with the change (0: none, and the
// second and third buffers come at once).
void BM_QuadrelFirstPropertyChange(benchmark::State& state) {
  InitGStreamer();
  const GstVideoFormat format = kFormats[state.range(0)];
  const int played = static_cast<int>(state.range(1));
  constexpr int kRounds = 5;
  double withChange = 1e9, before = 1e9, after = 1e9;
  auto seconds = [](const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  auto round = [&] {
    GstHarness* h = NewHarness("quadrel name=corrector mask-type=trapezoid param1=10", format);
    GstElement* quadrel = gst_bin_get_by_name(GST_BIN(h->element), "corrector");
    if (quadrel == nullptr) Fail("no quadrel in the harness's bin");
    {
      InPlaceLoop loop(h, NewFrame(format));
      const Clock::time_point start = Clock::now();
      // Buffer n (from 0) comes at 40 n ms, or at once when nothing is played.
      auto next = [&](int n) {
        if (played > 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(40 * n));
        return seconds([&] { loop.Push(); });
      };
      double last = next(0);
      for (int n = 1; n <= played; ++n) last = next(n);
      before = std::min(before, last);
      g_object_set(quadrel, "param1", 40, nullptr);
      withChange = std::min(withChange, next(played + 1));
      after = std::min(after, next(played + 2));
    }
    gst_object_unref(quadrel);
    gst_harness_teardown(h);
  };
  for (auto _ : state)
    for (int n = 0; n < kRounds; ++n) round();
  char when[64], figure[200];
  if (played == 0)
    std::snprintf(when, sizeof when, "on its second buffer, at once");
  else
    std::snprintf(when, sizeof when, "on buffer %d at 25 a second", played + 2);
  std::snprintf(figure, sizeof figure,
                ", param1 10 to 40 on a new element %s: the change adds %.2f ms (best %.2f ms; the buffer before "
                "%.2f ms, the one after %.2f ms)",
                when, withChange > after ? (withChange - after) * 1e3 : 0.0, withChange * 1e3, before * 1e3,
                after * 1e3);
  state.SetLabel(std::string(gst_video_format_to_string(format)) + figure);
}
BENCHMARK(BM_QuadrelFirstPropertyChange)
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1, 5}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// quadrel's keystone with param1=10 as a perspective matrix (output position
// to source position): the top line shows the whole source line on 80 % of
// the width, centred, and the bottom line is the source's. With the line
// width k(y) = a + b y, x_src = (W x + (W b / 2) y + W (a - W) / 2) / k(y);
// the rows below are that divided by a, and y keeps its range.
void SetKeystoneMatrix(GstElement* perspective) {
  const double w = kWidth, a = 0.8 * kWidth, b = (w - a) / (kHeight - 1);
  const double matrix[9] = {w / a, w * b / (2 * a), w * (a - w) / (2 * a), 0, 1 + b / a * (kHeight - 1), 0,
                            0,     b / a,            1};
  // The property is a GValueArray, which GLib has deprecated but perspective
  // still takes.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValue array = G_VALUE_INIT;
  g_value_init(&array, g_value_array_get_type());
  GValueArray* values = g_value_array_new(9);
  for (double m : matrix) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_DOUBLE);
    g_value_set_double(&v, m);
    g_value_array_append(values, &v);
    g_value_unset(&v);
  }
  g_value_take_boxed(&array, values);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set_property(G_OBJECT(perspective), "matrix", &array);
  g_value_unset(&array);
}

// perspective takes no YUV format of quadrel's but AYUV, so it needs a
// conversion on either side. Argument: format.
void BM_PerspectiveKeystone(benchmark::State& state) {
  InitGStreamer();
  const GstVideoFormat format = kFormats[state.range(0)];
  GstHarness* perspective = NewHarness(
      std::string("videoconvert n-threads=1 ! capsfilter caps=video/x-raw,format=AYUV ! perspective name=keystone ! "
                  "videoconvert n-threads=1 ! capsfilter caps=video/x-raw,format=") +
          gst_video_format_to_string(format),
      format);
  GstElement* keystone = gst_bin_get_by_name(GST_BIN(perspective->element), "keystone");
  SetKeystoneMatrix(keystone);
  gst_object_unref(keystone);
  GstHarness* quadrel = NewHarness(std::string("quadrel ") + kMasks[0].properties, format);
  {
    GstBuffer* frame = NewFrame(format);
    InPlaceLoop loop(quadrel, NewFrame(format));
    PushAndDrop(perspective, frame);
    loop.Push();
    double theirs, ours;
    BestInTurn([&] { PushAndDrop(perspective, frame); }, [&] { loop.Push(); }, &theirs, &ours, 5, 3);
    for (auto _ : state) PushAndDrop(perspective, frame);
    gst_buffer_unref(frame);
    char figure[128];
    std::snprintf(figure, sizeof figure, ": %.1f x quadrel's keystone (best %.2f ms, quadrel %.2f ms)", theirs / ours,
                  theirs * 1e3, ours * 1e3);
    state.SetLabel(FormatLabel(format) + ", videoconvert ! perspective ! videoconvert" + figure);
  }
  gst_harness_teardown(quadrel);
  gst_harness_teardown(perspective);
}
BENCHMARK(BM_PerspectiveKeystone)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
