// The quadrel element as a pipeline meets it, through GStreamer's harness:
// its properties, its output bytes against the core's for every mask, with
// and without fields, property changes between buffers and from another
// thread, several elements at once, refused formats and buffers it cannot
// take.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "element_harness.h"
#include "shared_picture_case.h"
#include "test_picture.h"

namespace {

class QuadrelElementTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitGStreamerForTests(); }
};

// Pushes the picture through the element, set to `s` beforehand, and compares
// every byte with the core's.
void ExpectElementGivesTheCoresBytes(QuadrelHarness& h, const VideoPicture& picture, const ElementSettings& s) {
  const std::vector<uint8_t> out = h.Correct(picture);
  const std::string difference = CorrectedByCore(picture, s.settings, s.fields == kFieldsOn).FirstDifference(out);
  EXPECT_EQ(difference, "") << "differs from the core's at " << difference;
}

TEST_F(QuadrelElementTest, PropertiesMirrorTheSixSettings) {
  QuadrelHarness h;
  GObjectClass* klass = G_OBJECT_GET_CLASS(h.element());
  static const struct {
    const char* name;
    GType type;
    int minimum;
    int maximum;
  } kProperties[] = {
      {"mask-only", G_TYPE_BOOLEAN, 0, 1}, {"mask-type", G_TYPE_ENUM, 0, 2}, {"param1", G_TYPE_INT, 0, 100},
      {"param2", G_TYPE_INT, 0, 100},      {"param3", G_TYPE_INT, 0, 100},   {"param4", G_TYPE_INT, 0, 100},
      {"fields", G_TYPE_ENUM, 0, 2},
  };
  for (const auto& p : kProperties) {
    SCOPED_TRACE(p.name);
    GParamSpec* spec = g_object_class_find_property(klass, p.name);
    ASSERT_NE(spec, nullptr) << "no such property";
    EXPECT_TRUE(g_type_is_a(spec->value_type, p.type)) << "got type " << g_type_name(spec->value_type);
    EXPECT_TRUE(spec->flags & GST_PARAM_MUTABLE_PLAYING) << "cannot change while playing";
    EXPECT_TRUE(spec->flags & GST_PARAM_CONTROLLABLE) << "a controller cannot drive it";
    EXPECT_TRUE((spec->flags & G_PARAM_READWRITE) == G_PARAM_READWRITE);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    g_param_value_set_default(spec, &value);
    int defaultValue = -1;
    if (p.type == G_TYPE_INT) {
      const GParamSpecInt* range = G_PARAM_SPEC_INT(spec);
      EXPECT_EQ(range->minimum, p.minimum) << "minimum: got " << range->minimum << ", expected " << p.minimum;
      EXPECT_EQ(range->maximum, p.maximum) << "maximum: got " << range->maximum << ", expected " << p.maximum;
      defaultValue = g_value_get_int(&value);
    } else if (p.type == G_TYPE_ENUM) {
      defaultValue = g_value_get_enum(&value);
    } else {
      defaultValue = g_value_get_boolean(&value);
    }
    // Every setting starts at 0, as the DLL's do; fields follow the caps.
    const int expectedDefault = std::string(p.name) == "fields" ? kFieldsAuto : 0;
    EXPECT_EQ(defaultValue, expectedDefault) << "default: got " << defaultValue << ", expected " << expectedDefault;
    g_value_unset(&value);
  }
  static const struct {
    const char* property;
    const char* nick;
    int value;
  } kChoices[] = {
      {"mask-type", "trapezoid", 0}, {"mask-type", "complex", 1}, {"mask-type", "stretch", 2},
      {"fields", "off", kFieldsOff}, {"fields", "on", kFieldsOn}, {"fields", "auto", kFieldsAuto},
  };
  for (const auto& c : kChoices) {
    SCOPED_TRACE(std::string(c.property) + "=" + c.nick);
    GParamSpec* spec = g_object_class_find_property(klass, c.property);
    ASSERT_NE(spec, nullptr);
    GEnumClass* choices = G_ENUM_CLASS(g_type_class_ref(spec->value_type));
    EXPECT_EQ(choices->n_values, 3u);
    const GEnumValue* value = g_enum_get_value_by_nick(choices, c.nick);
    EXPECT_NE(value, nullptr) << "no value with the nick " << c.nick;
    if (value != nullptr) {
      EXPECT_EQ(value->value, c.value) << "got " << value->value << ", expected " << c.value;
    }
    g_type_class_unref(choices);
  }
  // Values beyond a range are GLib's to refuse; the element keeps its own.
  g_object_set(h.element(), "param2", 37, nullptr);
  int param2 = 0;
  g_object_get(h.element(), "param2", &param2, nullptr);
  EXPECT_EQ(param2, 37);
}

struct PictureCase {
  int width;
  int height;
  ElementSettings settings;
};

const PictureCase kPictureCases[] = {
    {720, 576, {{0, 0, 10, 0, 0, 0}, false}},    // the keystone
    {720, 576, {{1, 0, 10, 0, 0, 0}, false}},    // its mask only
    {720, 576, {{0, 1, 0, 20, 0, 50}, false}},   // complex, bending half-way
    {640, 480, {{0, 1, 10, 30, 5, 100}, false}}, // complex, bending at the last line
    {640, 480, {{1, 1, 10, 30, 5, 100}, false}},
    {720, 576, {{0, 2, 0, 0, 0, 0}, false}},     // the stretch
    {720, 576, {{1, 2, 0, 0, 0, 0}, false}},     // paints nothing
    {768, 576, {{0, 0, 75, 0, 0, 0}, false}},    // the largest picture, top lines masked whole
    {352, 288, {{0, 0, 0, 40, 0, 0}, false}},
    {720, 576, {{0, 1, 10, 30, 5, 40}, true}},   // fields: two pictures of 288 lines
    {720, 576, {{1, 0, 20, 0, 0, 0}, true}},
    {720, 576, {{0, 2, 0, 0, 0, 0}, true}},
    {352, 7, {{0, 0, 20, 5, 0, 0}, true}},       // fields of 4 and 3 lines
    {345, 7, {{0, 0, 20, 5, 0, 0}, false}},      // odd widths: padding after each line
    {345, 7, {{0, 2, 0, 0, 0, 0}, false}},
    {767, 5, {{0, 1, 45, 0, 45, 50}, false}},
    {1, 3, {{0, 2, 0, 0, 0, 0}, false}},         // one pixel wide
    {720, 1, {{0, 1, 10, 20, 30, 40}, false}},   // one line: nothing to correct
    {720, 1, {{0, 2, 0, 0, 0, 0}, true}},        // and no second field
    {720, 576, {{0, 0, 0, 0, 0, 0}, false}},     // settings as loaded: unchanged
};

TEST_F(QuadrelElementTest, GivesTheCoresBytesForEachMask) {
  uint32_t seed = 1;
  for (const PictureCase& c : kPictureCases) {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + Describe(c.settings));
    QuadrelHarness h;
    SetProperties(h.element(), c.settings);
    h.SetCaps(c.width, c.height);
    const VideoPicture picture(GST_VIDEO_FORMAT_YUY2, c.width, c.height, seed++);
    ExpectElementGivesTheCoresBytes(h, picture, c.settings);
  }
}

// Every format at the sizes users meet and at awkward ones, each buffer as
// the test program's own correction object makes it.
TEST_F(QuadrelElementTest, GivesTheCoresBytesForEveryFormat) {
  static const GstVideoFormat kFormats[] = {GST_VIDEO_FORMAT_YUY2, GST_VIDEO_FORMAT_UYVY, GST_VIDEO_FORMAT_YVYU,
                                            GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YV12, GST_VIDEO_FORMAT_NV12};
  static const struct {
    int width;
    int height;
    const char* interlaceMode;
    ElementSettings settings;
  } kCases[] = {
      {1920, 1080, "progressive", {{0, 0, 10, 0, 0, 0}, kFieldsAuto}},  // the keystone at 1080p
      {1280, 720, "progressive", {{0, 2, 0, 0, 0, 0}, kFieldsAuto}},    // the stretch at 720p
      {1920, 1080, "interleaved", {{0, 1, 10, 30, 5, 40}, kFieldsAuto}},
      {720, 576, "progressive", {{1, 0, 20, 10, 0, 0}, kFieldsOn}},
      {345, 7, "progressive", {{0, 1, 45, 0, 45, 50}, kFieldsAuto}},  // odd sizes: half chroma samples
      {346, 6, "interleaved", {{0, 0, 20, 5, 0, 0}, kFieldsAuto}},    // fields of 3 lines
      {3, 3, "progressive", {{0, 2, 0, 0, 0, 0}, kFieldsAuto}},
      {3840, 4, "progressive", {{0, 0, 0, 30, 0, 0}, kFieldsAuto}},
  };
  uint32_t seed = 700;
  for (const GstVideoFormat format : kFormats)
    for (const auto& c : kCases) {
      SCOPED_TRACE(std::string(gst_video_format_to_string(format)) + " " + std::to_string(c.width) + " x " +
                   std::to_string(c.height) + " " + c.interlaceMode + ", " + Describe(c.settings));
      QuadrelHarness h;
      SetProperties(h.element(), c.settings);
      h.SetCaps(format, c.width, c.height, c.interlaceMode);
      const GstVideoInterlaceMode mode = gst_video_interlace_mode_from_string(c.interlaceMode);
      const VideoPicture picture(format, c.width, c.height, seed++, mode);
      const bool split = c.settings.fields == kFieldsOn ||
                         (c.settings.fields == kFieldsAuto && mode == GST_VIDEO_INTERLACE_MODE_INTERLEAVED);
      const std::string difference =
          CorrectedByObject(picture, c.settings.settings, split).FirstDifference(h.Correct(picture));
      EXPECT_EQ(difference, "") << "differs from the core's at " << difference;
    }
}

// The element corrects the very buffer it is given (no copy), and changes it:
// line 0 stays, as in the host, and the keystone changes line 1.
TEST_F(QuadrelElementTest, CorrectsInPlaceAndLeavesLineZero) {
  QuadrelHarness h;
  SetProperties(h.element(), {{0, 0, 10, 0, 0, 0}, false});
  h.SetCaps(720, 576);
  const VideoPicture picture(GST_VIDEO_FORMAT_YUY2, 720, 576, 9);
  GstBuffer* in = picture.NewBuffer();
  const void* pushed = in;
  ASSERT_EQ(gst_harness_push(h.harness(), in), GST_FLOW_OK);
  GstBuffer* out = gst_harness_try_pull(h.harness());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(static_cast<const void*>(out), pushed) << "the buffer was copied, not corrected in place";
  const std::vector<uint8_t> bytes = BufferBytes(out);
  EXPECT_EQ(picture.FirstDifference(bytes), "plane 0, line 1") << "line 0 must stay, line 1 must change";
  gst_buffer_unref(out);
}

TEST_F(QuadrelElementTest, GivesTheDllsBytesForTheSharedCase) {
  QuadrelHarness h;
  SetProperties(h.element(), {kSharedCaseSettings, false});
  h.SetCaps(kSharedCaseWidth, kSharedCaseHeight);
  const TestPicture original(kSharedCaseWidth, kSharedCaseHeight, kSharedCaseSeed);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, 2 * kSharedCaseWidth * kSharedCaseHeight, nullptr);
  for (int32_t i = 0; i < kSharedCaseHeight; ++i)
    gst_buffer_fill(buffer, 2 * kSharedCaseWidth * i, original.line(i).data(), original.line(i).size());
  ASSERT_EQ(gst_harness_push(h.harness(), buffer), GST_FLOW_OK);
  GstBuffer* out = gst_harness_try_pull(h.harness());
  ASSERT_NE(out, nullptr);
  const std::vector<uint8_t> bytes = BufferBytes(out);
  gst_buffer_unref(out);
  uint32_t checksum = kFnvOffset;
  FoldBytes(&checksum, bytes.data(), bytes.size());
  EXPECT_EQ(checksum, kSharedCaseChecksum) << std::hex << "got 0x" << checksum << ", expected 0x"
                                           << kSharedCaseChecksum;
}

// The checked-in checksum is the slow reference's, not just whatever the
// element and the DLL happen to agree on.
TEST(QuadrelSharedCase, ReferenceGivesTheChecksum) {
  TestPicture picture(kSharedCaseWidth, kSharedCaseHeight, kSharedCaseSeed);
  reference::CorrectPicture(picture.lines(), kSharedCaseWidth, kSharedCaseHeight, kSharedCaseSettings);
  uint32_t checksum = kFnvOffset;
  picture.FoldInto(&checksum);
  EXPECT_EQ(checksum, kSharedCaseChecksum) << std::hex << "got 0x" << checksum << ", expected 0x"
                                           << kSharedCaseChecksum;
}

TEST_F(QuadrelElementTest, PropertyChangeAffectsTheNextBufferOnly) {
  static const ElementSettings kSteps[] = {
      {{0, 0, 10, 0, 0, 0}, false}, {{0, 0, 10, 30, 0, 0}, false}, {{0, 2, 10, 30, 0, 0}, false},
      {{1, 2, 10, 30, 0, 0}, false}, {{1, 1, 10, 30, 0, 70}, false}, {{0, 1, 10, 30, 0, 70}, true},
      {{0, 0, 10, 30, 0, 70}, true}, {{0, 0, 10, 0, 0, 0}, false},
  };
  QuadrelHarness h;
  h.SetCaps(720, 576);
  std::vector<VideoPicture> pictures;
  for (const ElementSettings& s : kSteps) {
    SetProperties(h.element(), s);
    pictures.emplace_back(GST_VIDEO_FORMAT_YUY2, 720, 576, 20 + static_cast<uint32_t>(pictures.size()));
    ASSERT_EQ(gst_harness_push(h.harness(), pictures.back().NewBuffer()), GST_FLOW_OK);
  }
  // Every buffer is pulled only now, after every change: each must show the
  // settings that stood when it was pushed, none a later one.
  for (size_t n = 0; n < pictures.size(); ++n) {
    SCOPED_TRACE("buffer " + std::to_string(n) + ", " + Describe(kSteps[n]));
    GstBuffer* out = gst_harness_try_pull(h.harness());
    ASSERT_NE(out, nullptr);
    const std::string difference =
        CorrectedByCore(pictures[n], kSteps[n].settings, kSteps[n].fields == kFieldsOn).FirstDifference(BufferBytes(out));
    EXPECT_EQ(difference, "") << "differs from the core's at " << difference;
    gst_buffer_unref(out);
  }
}

// The core's tables and variables exist once per process: elements with
// different settings (and sizes) take turns without taking each other's.
TEST_F(QuadrelElementTest, ElementsInOneProcessKeepTheirOwnSettings) {
  const struct {
    int width;
    int height;
    ElementSettings settings;
  } kElements[] = {
      {720, 576, {{0, 0, 10, 0, 0, 0}, false}},
      {720, 576, {{0, 2, 0, 0, 0, 0}, false}},
      {352, 288, {{1, 1, 10, 30, 5, 40}, false}},
      {720, 576, {{0, 0, 0, 0, 0, 0}, false}},
      {720, 576, {{0, 0, 10, 0, 0, 0}, true}},
  };
  std::vector<std::unique_ptr<QuadrelHarness>> elements;
  for (const auto& e : kElements) {
    elements.push_back(std::make_unique<QuadrelHarness>());
    SetProperties(elements.back()->element(), e.settings);
    elements.back()->SetCaps(e.width, e.height);
  }
  uint32_t seed = 60;
  for (int round = 0; round < 3; ++round)
    for (size_t n = 0; n < elements.size(); ++n) {
      SCOPED_TRACE("round " + std::to_string(round) + ", element " + std::to_string(n) + ", " +
                   Describe(kElements[n].settings));
      ExpectElementGivesTheCoresBytes(*elements[n], VideoPicture(GST_VIDEO_FORMAT_YUY2, kElements[n].width, kElements[n].height, seed++),
                                      kElements[n].settings);
    }
}

TEST_F(QuadrelElementTest, NewSizeMidStream) {
  const ElementSettings s = {{0, 1, 10, 30, 5, 40}, false};
  QuadrelHarness h;
  SetProperties(h.element(), s);
  const struct {
    int width;
    int height;
  } kSizes[] = {{720, 576}, {352, 288}, {768, 576}, {720, 576}, {345, 101}};
  uint32_t seed = 80;
  for (const auto& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
    h.SetCaps(size.width, size.height);
    ExpectElementGivesTheCoresBytes(h, VideoPicture(GST_VIDEO_FORMAT_YUY2, size.width, size.height, seed++), s);
  }
}

// The element's log line that says it has built every mask block ahead, as
// its debug output gives it, waited for in a test.
class BuiltAheadWatch {
 public:
  BuiltAheadWatch() {
    gst_debug_set_threshold_for_name("quadrel", GST_LEVEL_DEBUG);
    gst_debug_add_log_function(&BuiltAheadWatch::Log, this, nullptr);
  }
  ~BuiltAheadWatch() {
    gst_debug_remove_log_function_by_data(this);
    gst_debug_set_threshold_for_name("quadrel", GST_LEVEL_NONE);
  }
  // False when the line has not come within the time (a failsafe for a
  // builder that never finishes, not a measure of it).
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return said_.wait_for(hold, std::chrono::seconds(60), [this] { return built_; });
  }

 private:
  static void Log(GstDebugCategory* category, GstDebugLevel, const gchar*, const gchar*, gint, GObject*,
                  GstDebugMessage* message, gpointer data) {
    if (std::string(gst_debug_category_get_name(category)) != "quadrel") return;
    if (std::string(gst_debug_message_get(message)).find("built every mask block ahead") == std::string::npos) return;
    BuiltAheadWatch* watch = static_cast<BuiltAheadWatch*>(data);
    std::lock_guard<std::mutex> hold(watch->lock_);
    watch->built_ = true;
    watch->said_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable said_;
  bool built_ = false;
};

// One buffer, and the element builds the other mask blocks ahead by itself
// before the next (the buffers alone would take hundreds of pictures); the
// blocks it built give the core's bytes when a jump of the settings meets
// them.
TEST_F(QuadrelElementTest, BuildsTheMaskBlocksAheadBetweenBuffers) {
  BuiltAheadWatch watch;
  QuadrelHarness h;
  const ElementSettings before = {{0, 0, 10, 0, 0, 0}, kFieldsOff}, after = {{0, 0, 40, 0, 0, 0}, kFieldsOff};
  SetProperties(h.element(), before);
  h.SetCaps(GST_VIDEO_FORMAT_I420, 1280, 720);
  const VideoPicture first(GST_VIDEO_FORMAT_I420, 1280, 720, 31), second(GST_VIDEO_FORMAT_I420, 1280, 720, 32);
  EXPECT_EQ(CorrectedByObject(first, before.settings, false).FirstDifference(h.Correct(first)), "");
  ASSERT_TRUE(watch.Wait()) << "the element did not say it had built the mask blocks ahead";
  SetProperties(h.element(), after);
  EXPECT_EQ(CorrectedByObject(second, after.settings, false).FirstDifference(h.Correct(second)), "");
}

TEST_F(QuadrelElementTest, RefusesOtherFormatsAndLargerPicturesWithAClearMessage) {
  static const char* const kRefused[] = {
      "video/x-raw, format=RGBA, width=720, height=576, framerate=25/1",
      "video/x-raw, format=AYUV, width=720, height=576, framerate=25/1",
      "video/x-raw, format=I420_10LE, width=1920, height=1080, framerate=25/1",
      "video/x-raw, format=GRAY8, width=720, height=576, framerate=25/1",
      "video/x-raw, format=YUY2, width=7681, height=576, framerate=25/1",
      "video/x-raw, format=I420, width=720, height=4321, framerate=25/1",
      "video/x-raw, format=NV12, width=8192, height=4608, framerate=25/1",
      "video/x-raw, format=YUY2, width=0, height=576, framerate=25/1",
      "video/x-raw, format=I420, width=720, height=0, framerate=25/1",
      "video/x-raw(memory:GLMemory), format=NV12, width=1920, height=1080, framerate=25/1",
      "audio/x-raw, format=S16LE, rate=48000, channels=2, layout=interleaved",
  };
  const std::string kTakes =
      "quadrel takes raw video in YUY2, UYVY, YVYU, I420, YV12 or NV12 of up to 7680 x 4320 pixels";
  for (const char* text : kRefused) {
    SCOPED_TRACE(text);
    QuadrelHarness h;
    GstCaps* caps = gst_caps_from_string(text);
    GstPad* sink = gst_element_get_static_pad(h.element(), "sink");
    EXPECT_FALSE(gst_pad_query_accept_caps(sink, caps)) << "the caps are accepted";
    gst_object_unref(sink);
    gst_harness_set_src_caps(h.harness(), caps);
    const std::string message = h.NextMessage(GST_MESSAGE_ERROR);
    EXPECT_NE(message.find(kTakes), std::string::npos) << "got the error \"" << message << "\"";
    EXPECT_EQ(h.NextMessage(GST_MESSAGE_ERROR), "") << "said twice";
    const GstFlowReturn flow = gst_harness_push(h.harness(), gst_buffer_new_allocate(nullptr, 1440, nullptr));
    EXPECT_EQ(flow, GST_FLOW_NOT_NEGOTIATED) << "got " << gst_flow_get_name(flow);
  }
}

// The largest pictures and the smallest are taken, in every format.
TEST_F(QuadrelElementTest, AcceptsEveryFormatUpToTheLargestSize) {
  static const char* const kFormats[] = {"YUY2", "UYVY", "YVYU", "I420", "YV12", "NV12"};
  static const struct {
    int width;
    int height;
  } kSizes[] = {{7680, 4320}, {1, 1}, {7680, 1}, {1, 4320}};
  QuadrelHarness h;
  GstPad* sink = gst_element_get_static_pad(h.element(), "sink");
  for (const char* format : kFormats)
    for (const auto& size : kSizes) {
      const std::string text = std::string("video/x-raw, format=") + format + ", width=" + std::to_string(size.width) +
                               ", height=" + std::to_string(size.height) + ", framerate=30000/1001";
      GstCaps* caps = gst_caps_from_string(text.c_str());
      EXPECT_TRUE(gst_pad_query_accept_caps(sink, caps)) << text << " is refused";
      gst_caps_unref(caps);
    }
  gst_object_unref(sink);
}

// Upstream that asks what the element takes, offering only what it cannot,
// is told so once, as a warning: negotiation fails upstream, not here.
TEST_F(QuadrelElementTest, WarnsOnceWhenUpstreamOffersNothingItTakes) {
  QuadrelHarness h;
  GstPad* sink = gst_element_get_static_pad(h.element(), "sink");
  for (int n = 0; n < 2; ++n) {
    GstCaps* offer = gst_caps_from_string("video/x-raw, format=RGBA, width=1280, height=720");
    GstCaps* answer = gst_pad_query_caps(sink, offer);
    EXPECT_TRUE(gst_caps_is_empty(answer));
    gst_caps_unref(answer);
    gst_caps_unref(offer);
  }
  const std::string warning = h.NextMessage(GST_MESSAGE_WARNING);
  EXPECT_NE(warning.find("not video/x-raw, 1280 x 720, RGBA"), std::string::npos) << "got \"" << warning << "\"";
  EXPECT_EQ(h.NextMessage(GST_MESSAGE_WARNING), "") << "warned twice";
  // An offer that includes what it takes is no reason to warn.
  GstCaps* offer = gst_caps_from_string("video/x-raw, width=[1, 2000], height=[1, 2000]");
  GstCaps* answer = gst_pad_query_caps(sink, offer);
  EXPECT_FALSE(gst_caps_is_empty(answer));
  gst_caps_unref(answer);
  gst_caps_unref(offer);
  gst_object_unref(sink);
}

// A buffer that does not hold the whole picture (none at all, or a part) is
// passed on unchanged with a warning; the next whole one is corrected.
TEST_F(QuadrelElementTest, BuffersShorterThanThePicturePassUnchanged) {
  const ElementSettings s = {{0, 2, 0, 0, 0, 0}, false};
  QuadrelHarness h;
  SetProperties(h.element(), s);
  h.SetCaps(720, 576);
  const VideoPicture picture(GST_VIDEO_FORMAT_YUY2, 720, 576, 90);
  for (const size_t size : {size_t{0}, size_t{1440}, picture.bytes.size() - 1}) {
    SCOPED_TRACE("a buffer of " + std::to_string(size) + " bytes");
    GstBuffer* part = gst_buffer_new_allocate(nullptr, size, nullptr);
    gst_buffer_fill(part, 0, picture.bytes.data(), size);
    ASSERT_EQ(gst_harness_push(h.harness(), part), GST_FLOW_OK);
    GstBuffer* out = gst_harness_try_pull(h.harness());
    ASSERT_NE(out, nullptr);
    const std::vector<uint8_t> bytes = BufferBytes(out);
    gst_buffer_unref(out);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), picture.bytes.begin()) && bytes.size() == size)
        << "the short buffer changed";
    EXPECT_NE(h.NextMessage(GST_MESSAGE_WARNING), "");
    ExpectElementGivesTheCoresBytes(h, picture, s);
  }
}

// 10 000 buffers while another thread changes properties at random. Each
// buffer must come out as the core corrects it under one whole set of values
// that stood while it went through, never a mixture and never torn.
TEST_F(QuadrelElementTest, TenThousandBuffersWhileAnotherThreadChangesProperties) {
  constexpr int kBuffers = 10000;
  constexpr int kWidth = 64;
  constexpr int kHeight = 24;
  QuadrelHarness h;
  h.SetCaps(kWidth, kHeight);
  std::vector<VideoPicture> pictures;
  for (uint32_t seed = 0; seed < 4; ++seed) pictures.emplace_back(GST_VIDEO_FORMAT_YUY2, kWidth, kHeight, 100 + seed);

  // Every state the element has been in, in order; the changer appends each
  // new one while it holds the lock across the change.
  std::mutex lock;
  std::vector<ElementSettings> states = {{{0, 0, 0, 0, 0, 0}, kFieldsAuto}};
  std::condition_variable pushed;
  int buffersPushed = 0;
  bool done = false;

  std::thread changer([&] {
    std::mt19937 random(14);
    auto between = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    static const char* const kNames[] = {"mask-only", "mask-type", "param1", "param2", "param3", "param4", "fields"};
    for (int next = 0;; next += between(1, 3)) {
      {
        std::unique_lock<std::mutex> hold(lock);
        pushed.wait(hold, [&] { return done || buffersPushed >= next / 2; });
        if (done) return;
      }
      const int which = between(0, 6);
      const int value = which == 0 || which == 6 ? between(0, 1) : which == 1 ? between(0, 2) : between(0, 100);
      std::lock_guard<std::mutex> hold(lock);
      if (which == 0 || which == 6)
        g_object_set(h.element(), kNames[which], value != 0, nullptr);
      else
        g_object_set(h.element(), kNames[which], value, nullptr);
      ElementSettings s = states.back();
      int32_t* fields[] = {&s.settings.doOnlyMasking, &s.settings.maskType, &s.settings.param1,
                           &s.settings.param2,        &s.settings.param3,   &s.settings.param4};
      if (which == 6)
        s.fields = value != 0 ? kFieldsOn : kFieldsOff;
      else
        *fields[which] = value;
      states.push_back(s);
    }
  });

  int mismatched = 0;
  std::string firstMismatch;
  for (int n = 0; n < kBuffers; ++n) {
    size_t first;
    {
      std::lock_guard<std::mutex> hold(lock);
      first = states.size() - 1;
      ++buffersPushed;
    }
    pushed.notify_one();
    const VideoPicture& picture = pictures[n % pictures.size()];
    if (gst_harness_push(h.harness(), picture.NewBuffer()) != GST_FLOW_OK) {
      ++mismatched;
      continue;
    }
    GstBuffer* out = gst_harness_try_pull(h.harness());
    size_t last;
    std::vector<ElementSettings> candidates;
    {
      std::lock_guard<std::mutex> hold(lock);
      last = states.size() - 1;
      candidates.assign(states.begin() + first, states.begin() + last + 1);
    }
    const std::vector<uint8_t> bytes = out != nullptr ? BufferBytes(out) : std::vector<uint8_t>{};
    if (out != nullptr) gst_buffer_unref(out);
    bool matched = false;
    for (const ElementSettings& s : candidates)
      if (CorrectedByCore(picture, s.settings, s.fields == kFieldsOn).FirstDifference(bytes).empty()) {
        matched = true;
        break;
      }
    if (!matched && mismatched++ == 0)
      firstMismatch = "buffer " + std::to_string(n) + " matches none of states " + std::to_string(first) + " to " +
                      std::to_string(last);
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  pushed.notify_one();
  changer.join();
  EXPECT_EQ(mismatched, 0) << mismatched << " of " << kBuffers << " buffers were wrong; the first: "
                           << firstMismatch;
  EXPECT_GT(states.size(), static_cast<size_t>(kBuffers / 2)) << "the properties hardly changed";
}

}  // namespace
