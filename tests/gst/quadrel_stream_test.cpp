// The quadrel element in a stream: properties driven by a controller at each
// buffer's stream time, interlaced video corrected field by field as the caps
// and the buffers' flags say, buffers let through untouched while the
// settings change nothing, and elements with settings and sizes of their own
// running side by side on threads of their own.
#include <gtest/gtest.h>

#include <gst/controller/gstdirectcontrolbinding.h>
#include <gst/controller/gstinterpolationcontrolsource.h>

#include <memory>
#include <set>
#include <thread>

#include "element_harness.h"

namespace {

class QuadrelStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitGStreamerForTests(); }
};

constexpr GstClockTime kFrameDuration = 40 * GST_MSECOND;

// A controller source that goes from `from` at time 0 to `to` at `end`,
// linearly or in one step at `end`.
GstControlSource* NewRamp(GstInterpolationMode mode, double from, double to, GstClockTime end) {
  GstControlSource* source = gst_interpolation_control_source_new();
  g_object_set(source, "mode", mode, nullptr);
  gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), 0, from);
  gst_timed_value_control_source_set(GST_TIMED_VALUE_CONTROL_SOURCE(source), end, to);
  return source;
}

void Control(GstElement* element, const char* property, GstControlSource* source) {
  gst_object_add_control_binding(GST_OBJECT(element),
                                 gst_direct_control_binding_new(GST_OBJECT(element), property, source));
  gst_object_unref(source);
}

// What the controller gives the property at this stream time.
int ControlledValue(GstElement* element, const char* property, GstClockTime streamTime) {
  GValue* value = gst_object_get_value(GST_OBJECT(element), property, streamTime);
  const int result = G_VALUE_HOLDS_ENUM(value) ? g_value_get_enum(value) : g_value_get_int(value);
  g_value_unset(value);
  g_free(value);
  return result;
}

// param1 ramps from 0 to 40 over a second while mask-type steps from the
// trapezoid to the stretch at 0.8 s. The segment starts at 2 s of the
// timestamps, with stream time 0 and running time 5 s there, so only the
// stream time gives the ramp's values. Every buffer must be the static
// correction for the values at its own stream time.
TEST_F(QuadrelStreamTest, ControllerDrivesTheSettingsAtEachBuffersStreamTime) {
  constexpr int kBuffers = 30;
  constexpr int kWidth = 160, kHeight = 120;
  QuadrelHarness h;
  Control(h.element(), "param1", NewRamp(GST_INTERPOLATION_MODE_LINEAR, 0.0, 0.4, GST_SECOND));
  Control(h.element(), "mask-type", NewRamp(GST_INTERPOLATION_MODE_NONE, 0.0, 1.0, 800 * GST_MSECOND));
  h.SetCaps(kWidth, kHeight);
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = segment.position = 2 * GST_SECOND;
  segment.time = 0;
  segment.base = 5 * GST_SECOND;
  ASSERT_TRUE(gst_harness_push_event(h.harness(), gst_event_new_segment(&segment)));

  std::set<int> param1Seen, maskTypesSeen;
  for (int n = 0; n < kBuffers; ++n) {
    const GstClockTime streamTime = n * kFrameDuration;
    const FilterSettings s = {0, ControlledValue(h.element(), "mask-type", streamTime),
                              ControlledValue(h.element(), "param1", streamTime), 0, 0, 0};
    SCOPED_TRACE("buffer " + std::to_string(n) + ", " + Describe(s));
    param1Seen.insert(s.param1);
    maskTypesSeen.insert(s.maskType);
    const VideoPicture picture(GST_VIDEO_FORMAT_YUY2, kWidth, kHeight, 200 + n);
    GstBuffer* buffer = picture.NewBuffer();
    GST_BUFFER_PTS(buffer) = segment.start + streamTime;
    GST_BUFFER_DURATION(buffer) = kFrameDuration;
    const std::string difference = CorrectedByCore(picture, s, false).FirstDifference(h.Correct(buffer));
    EXPECT_EQ(difference, "") << "differs from the static correction at " << difference;
  }
  // The run must really have moved: many values of param1, both masks.
  EXPECT_GE(param1Seen.size(), 15u);
  EXPECT_EQ(*param1Seen.begin(), 0);
  EXPECT_EQ(maskTypesSeen, (std::set<int>{0, 2}));
}

struct InterlaceCase {
  const char* mode;  // the caps' interlace-mode
  int fields;
  bool flaggedInterlaced;  // GST_VIDEO_BUFFER_FLAG_INTERLACED on the buffer
  bool corrected_as_fields;
};

const InterlaceCase kInterlaceCases[] = {
    {"progressive", kFieldsAuto, false, false}, {"interleaved", kFieldsAuto, false, true},
    {"mixed", kFieldsAuto, true, true},         {"mixed", kFieldsAuto, false, false},
    {"interleaved", kFieldsOff, false, false},  {"mixed", kFieldsOff, true, false},
    {"progressive", kFieldsOn, false, true},    {"mixed", kFieldsOn, false, true},
};

GstVideoInterlaceMode ModeOf(const char* mode) { return gst_video_interlace_mode_from_string(mode); }

TEST_F(QuadrelStreamTest, InterlacedVideoIsCorrectedFieldByFieldAsTheCapsSay) {
  constexpr int kWidth = 720, kHeight = 576;
  const FilterSettings s = {0, 1, 10, 30, 5, 40};
  const VideoPicture original(GST_VIDEO_FORMAT_YUY2, kWidth, kHeight, 300);
  const VideoPicture whole = CorrectedByCore(original, s, false);
  const VideoPicture fields = CorrectedByCore(original, s, true);
  ASSERT_NE(whole.FirstDifference(fields.bytes), "") << "the case cannot tell fields from whole pictures";
  for (const InterlaceCase& c : kInterlaceCases) {
    SCOPED_TRACE(std::string(c.mode) + (c.flaggedInterlaced ? ", flagged interlaced" : "") + ", " +
                 Describe({s, c.fields}));
    QuadrelHarness h;
    SetProperties(h.element(), {s, c.fields});
    h.SetCaps(GST_VIDEO_FORMAT_YUY2, kWidth, kHeight, c.mode);
    VideoPicture picture(GST_VIDEO_FORMAT_YUY2, kWidth, kHeight, 300, ModeOf(c.mode));
    GstBuffer* buffer = picture.NewBuffer();
    if (c.flaggedInterlaced) GST_BUFFER_FLAG_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED);
    const std::string difference = (c.corrected_as_fields ? fields : whole).FirstDifference(h.Correct(buffer));
    EXPECT_EQ(difference, "") << "not corrected " << (c.corrected_as_fields ? "as two fields" : "as one picture")
                              << ": differs at " << difference;
  }
}

// One field a buffer: each buffer is a picture of half the height, whatever
// `fields` says, since it holds one field only.
TEST_F(QuadrelStreamTest, OneFieldABufferIsCorrectedAsOnePicture) {
  constexpr int kWidth = 720, kHeight = 576;
  const FilterSettings s = {0, 0, 20, 0, 0, 0};
  static const struct {
    GstVideoFormat format;
    size_t fieldBytes;
  } kFormats[] = {{GST_VIDEO_FORMAT_YUY2, 2u * kWidth * kHeight / 2}, {GST_VIDEO_FORMAT_NV12, 3u * kWidth * kHeight / 4}};
  for (const auto& f : kFormats)
    for (const int fields : {kFieldsAuto, kFieldsOn, kFieldsOff}) {
      SCOPED_TRACE(std::string(gst_video_format_to_string(f.format)) + ", " + Describe({s, fields}));
      QuadrelHarness h;
      SetProperties(h.element(), {s, fields});
      h.SetCaps(f.format, kWidth, kHeight, "alternate");
      for (const GstVideoBufferFlags parity : {GST_VIDEO_BUFFER_FLAG_TOP_FIELD, GST_VIDEO_BUFFER_FLAG_BOTTOM_FIELD}) {
        const VideoPicture field(f.format, kWidth, kHeight, 310 + parity, GST_VIDEO_INTERLACE_MODE_ALTERNATE);
        ASSERT_EQ(GST_VIDEO_INFO_SIZE(&field.info), f.fieldBytes);
        GstBuffer* buffer = field.NewBuffer();
        GST_BUFFER_FLAG_SET(buffer, parity);
        const VideoPicture expected = f.format == GST_VIDEO_FORMAT_YUY2 ? CorrectedByCore(field, s, false)
                                                                         : CorrectedByObject(field, s, false);
        const std::string difference = expected.FirstDifference(h.Correct(buffer));
        EXPECT_EQ(difference, "") << "differs from the field corrected as one picture at " << difference;
      }
    }
}

// A buffer that another holder still references, in memory that must not be
// written. While the settings change nothing the very buffer goes on; once
// they change something it goes on as a corrected copy and the original
// stays as it was.
TEST_F(QuadrelStreamTest, SharedBuffersPassUntouchedWhileTheSettingsChangeNothing) {
  static const struct {
    FilterSettings settings;
    bool changesPictures;
  } kSteps[] = {
      {{0, 0, 0, 0, 0, 0}, false},   // as loaded
      {{0, 0, 10, 0, 0, 0}, true},   // the keystone
      {{1, 0, 0, 0, 0, 0}, false},   // nothing to mask
      {{1, 2, 0, 0, 0, 0}, false},   // the stretch masks nothing
      {{0, 2, 0, 0, 0, 0}, true},    // the stretch resamples
      {{0, 1, 30, 0, 0, 0}, false},  // complex bending at line 0: param1 has no effect
      {{1, 0, 0, 20, 0, 0}, true},   // the lower lines masked
      {{0, 0, 0, 0, 0, 0}, false},
  };
  constexpr int kWidth = 720, kHeight = 576;
  QuadrelHarness h;
  h.SetCaps(kWidth, kHeight);
  uint32_t seed = 400;
  for (const auto& step : kSteps) {
    SCOPED_TRACE(Describe(step.settings));
    SetProperties(h.element(), {step.settings, kFieldsAuto});
    const VideoPicture picture(GST_VIDEO_FORMAT_YUY2, kWidth, kHeight, seed++);
    const size_t size = picture.bytes.size();
    gpointer data = g_memdup2(picture.bytes.data(), size);
    GstBuffer* in = gst_buffer_new_wrapped_full(GST_MEMORY_FLAG_READONLY, data, size, 0, size, data, g_free);
    gst_buffer_ref(in);
    ASSERT_EQ(gst_harness_push(h.harness(), in), GST_FLOW_OK);
    GstBuffer* out = gst_harness_try_pull(h.harness());
    ASSERT_NE(out, nullptr);
    if (step.changesPictures)
      EXPECT_NE(out, in) << "the shared buffer was not copied";
    else
      EXPECT_EQ(out, in) << "the buffer was replaced, though nothing changes";
    EXPECT_EQ(picture.FirstDifference(BufferBytes(in)), "") << "the shared buffer changed";
    const std::string difference =
        CorrectedByCore(picture, step.settings, false).FirstDifference(BufferBytes(out));
    EXPECT_EQ(difference, "") << "differs from the core's at " << difference;
    gst_buffer_unref(out);
    gst_buffer_unref(in);
  }
}

// Elements with different settings and sizes, each on a thread of its own,
// all at once; each buffer must be what the core makes of it alone.
TEST_F(QuadrelStreamTest, ElementsRunSideBySideOnTheirOwnThreads) {
  static const struct {
    GstVideoFormat format;
    int width;
    int height;
    FilterSettings settings;
  } kElements[] = {
      {GST_VIDEO_FORMAT_YUY2, 720, 576, {0, 0, 10, 0, 0, 0}},
      {GST_VIDEO_FORMAT_YUY2, 352, 288, {0, 2, 0, 0, 0, 0}},
      {GST_VIDEO_FORMAT_I420, 1280, 720, {0, 1, 10, 30, 5, 40}},
      {GST_VIDEO_FORMAT_NV12, 1920, 1080, {1, 0, 20, 10, 0, 0}},
      {GST_VIDEO_FORMAT_UYVY, 1920, 1080, {0, 0, 0, 15, 0, 0}},
  };
  constexpr int kBuffers = 40;
  constexpr int kPicturesEach = 2;
  struct Work {
    std::vector<VideoPicture> pictures, expected;
    int wrong = 0;
  };
  std::vector<Work> work(std::size(kElements));
  for (size_t e = 0; e < std::size(kElements); ++e)
    for (int n = 0; n < kPicturesEach; ++n) {
      work[e].pictures.emplace_back(kElements[e].format, kElements[e].width, kElements[e].height,
                                    500 + 10 * static_cast<uint32_t>(e) + n);
      work[e].expected.push_back(CorrectedByObject(work[e].pictures.back(), kElements[e].settings, false));
    }
  std::vector<std::unique_ptr<QuadrelHarness>> harnesses;
  for (const auto& e : kElements) {
    harnesses.push_back(std::make_unique<QuadrelHarness>());
    SetProperties(harnesses.back()->element(), {e.settings, kFieldsAuto});
    harnesses.back()->SetCaps(e.format, e.width, e.height);
  }
  std::vector<std::thread> threads;
  for (size_t e = 0; e < std::size(kElements); ++e)
    threads.emplace_back([&, e] {
      for (int n = 0; n < kBuffers; ++n) {
        GstHarness* h = harnesses[e]->harness();
        const int which = n % kPicturesEach;
        GstBuffer* out = gst_harness_push(h, work[e].pictures[which].NewBuffer()) == GST_FLOW_OK
                             ? gst_harness_try_pull(h)
                             : nullptr;
        if (out == nullptr || !work[e].expected[which].FirstDifference(BufferBytes(out)).empty()) ++work[e].wrong;
        if (out != nullptr) gst_buffer_unref(out);
      }
    });
  for (auto& t : threads) t.join();
  for (size_t e = 0; e < std::size(kElements); ++e)
    EXPECT_EQ(work[e].wrong, 0) << "element " << e << " (" << Describe(kElements[e].settings) << "): "
                                << work[e].wrong << " of " << kBuffers << " buffers wrong";
}

}  // namespace
