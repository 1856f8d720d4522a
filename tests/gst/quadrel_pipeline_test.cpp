// The quadrel element in whole pipelines with the system's plug-ins, as a
// user meets it: files of ordinary sizes decoded and played through it with
// no conversion written by the user, every buffer corrected as the core
// corrects it; and the formats and sizes it cannot take refused with its own
// message wherever the user meets the refusal.
#include <gtest/gtest.h>

#include <glib/gstdio.h>
#include <gst/video/video.h>

#include <mutex>
#include <string>
#include <vector>

#include "element_harness.h"

// In the sanitizer build: the system's libraries that this program loads
// keep a few allocations of their own to the end (GLib's made while it is
// loaded, fontconfig's caches, and what the system's plug-ins keep when this
// program scans them itself: the first test process of a fresh build finds no
// registry and, with no scanner process, loads every plug-in to make it),
// which are theirs to keep; the element's allocations stay checked, here and
// in quadrel_element_test. The full unwinder lets a suppression see a leak's
// origin through those libraries.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:_dl_init\nleak:libfontconfig.so\nleak:gst_update_registry\n";
}

namespace {

class QuadrelPipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitGStreamerForTests(Plugins::kWithTheSystems); }
};

struct RunResult {
  bool reachedTheEnd = false;
  std::string error;                  // the first error's text, or ""
  std::vector<std::string> messages;  // every error and warning: "source: text"
};

RunResult RunToTheEnd(GstElement* pipeline) {
  RunResult result;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  for (;;) {
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 60 * GST_SECOND,
        static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
    if (message == nullptr) {
      result.error = "no end within 60 s";
      break;
    }
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_EOS) {
      result.reachedTheEnd = true;
      gst_message_unref(message);
      break;
    }
    GError* error = nullptr;
    if (type == GST_MESSAGE_ERROR)
      gst_message_parse_error(message, &error, nullptr);
    else
      gst_message_parse_warning(message, &error, nullptr);
    result.messages.push_back(std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " + error->message);
    if (type == GST_MESSAGE_ERROR && result.error.empty()) result.error = error->message;
    g_clear_error(&error);
    gst_message_unref(message);
    if (type == GST_MESSAGE_ERROR) break;
  }
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  return result;
}

GstElement* Launch(const std::string& description) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  EXPECT_EQ(error, nullptr) << description << ": " << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  return pipeline;
}

// A WebM file of VP8 video (and Vorbis sound) of this size, made once in the
// build tree.
std::string MakeFile(int width, int height, int frames) {
  const std::string path = std::string(QUADREL_MEDIA_DIR) + "/input-" + std::to_string(width) + "x" +
                           std::to_string(height) + ".webm";
  if (g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return path;
  g_mkdir_with_parents(QUADREL_MEDIA_DIR, 0755);
  const std::string temporary = path + ".part";
  GstElement* pipeline = Launch(
      "videotestsrc num-buffers=" + std::to_string(frames) + " pattern=smpte ! video/x-raw,width=" +
      std::to_string(width) + ",height=" + std::to_string(height) +
      ",framerate=25/1 ! videoconvert ! vp8enc deadline=1 ! queue ! webmmux name=mux ! filesink location=" +
      temporary + " audiotestsrc num-buffers=" + std::to_string(frames * 2) +
      " samplesperbuffer=960 ! audioconvert ! vorbisenc ! queue ! mux.");
  const RunResult made = RunToTheEnd(pipeline);
  gst_object_unref(pipeline);
  EXPECT_TRUE(made.reachedTheEnd) << "cannot make " << path << ": " << made.error;
  g_rename(temporary.c_str(), path.c_str());
  return path;
}

// What goes into the element named "q" and what comes out: each buffer's
// picture is copied on the way in and held against the core's correction of
// the copy on the way out.
struct Watch {
  FilterSettings settings;
  std::mutex lock;
  std::vector<VideoPicture> expected;  // in order, not yet come out
  int buffers = 0;
  int wrong = 0;
  std::string firstWrong;
  GstVideoInfo info;
};

bool MapFrame(GstPad* pad, GstBuffer* buffer, GstVideoFrame* frame, GstVideoInfo* info) {
  GstCaps* caps = gst_pad_get_current_caps(pad);
  const bool mapped = caps != nullptr && gst_video_info_from_caps(info, caps) &&
                      gst_video_frame_map(frame, info, buffer, GST_MAP_READ);
  if (caps != nullptr) gst_caps_unref(caps);
  return mapped;
}

GstPadProbeReturn NoteIncoming(GstPad* pad, GstPadProbeInfo* probe, gpointer data) {
  Watch* watch = static_cast<Watch*>(data);
  GstVideoFrame frame;
  GstVideoInfo info;
  if (!MapFrame(pad, GST_PAD_PROBE_INFO_BUFFER(probe), &frame, &info)) return GST_PAD_PROBE_OK;
  VideoPicture corrected = CorrectedByObject(VideoPicture(&frame), watch->settings, false);
  gst_video_frame_unmap(&frame);
  const std::lock_guard<std::mutex> hold(watch->lock);
  watch->info = info;
  watch->expected.push_back(std::move(corrected));
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn CheckOutgoing(GstPad* pad, GstPadProbeInfo* probe, gpointer data) {
  Watch* watch = static_cast<Watch*>(data);
  GstVideoFrame frame;
  GstVideoInfo info;
  if (!MapFrame(pad, GST_PAD_PROBE_INFO_BUFFER(probe), &frame, &info)) return GST_PAD_PROBE_OK;
  const VideoPicture out(&frame);
  gst_video_frame_unmap(&frame);
  const std::lock_guard<std::mutex> hold(watch->lock);
  const int n = watch->buffers++;
  const std::string difference =
      watch->expected.empty() ? "no buffer went in" : watch->expected.front().FirstDifference(out.bytes);
  if (!watch->expected.empty()) watch->expected.erase(watch->expected.begin());
  if (!difference.empty() && watch->wrong++ == 0)
    watch->firstWrong = "buffer " + std::to_string(n) + " differs at " + difference;
  return GST_PAD_PROBE_OK;
}

void WatchElement(GstElement* quadrel, Watch* watch) {
  GstPad* sink = gst_element_get_static_pad(quadrel, "sink");
  GstPad* src = gst_element_get_static_pad(quadrel, "src");
  gst_pad_add_probe(sink, GST_PAD_PROBE_TYPE_BUFFER, NoteIncoming, watch, nullptr);
  gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, CheckOutgoing, watch, nullptr);
  gst_object_unref(src);
  gst_object_unref(sink);
}

struct FileCase {
  int width;
  int height;
  bool playbin;  // playbin's video-filter, or filesrc ! decodebin ! quadrel
  FilterSettings settings;
  const char* properties;  // the same settings as the element's properties
};

const FileCase kFileCases[] = {
    {1280, 720, true, {0, 0, 10, 0, 0, 0}, "mask-type=trapezoid param1=10"},
    {1920, 1080, true, {0, 2, 0, 0, 0, 0}, "mask-type=stretch"},
    {1280, 720, false, {1, 1, 10, 30, 5, 40}, "mask-only=true mask-type=complex param1=10 param2=30 param3=5 param4=40"},
    {1920, 1080, false, {0, 0, 0, 20, 0, 0}, "mask-type=trapezoid param2=20"},
};

TEST_F(QuadrelPipelineTest, FilesOfOrdinarySizesAreCorrectedAtTheirOwnSizeAndFormat) {
  constexpr int kFrames = 8;
  for (const FileCase& c : kFileCases) {
    const std::string path = MakeFile(c.width, c.height, kFrames);
    SCOPED_TRACE(path + (c.playbin ? " in playbin, " : " through decodebin, ") + c.properties);
    gchar* uri = gst_filename_to_uri(path.c_str(), nullptr);
    const std::string description =
        c.playbin ? std::string("playbin uri=") + uri + " video-filter=\"quadrel name=q " + c.properties +
                        "\" video-sink=\"fakesink sync=false\" audio-sink=\"fakesink sync=false\""
                  : "filesrc location=" + path + " ! decodebin ! quadrel name=q " + c.properties +
                        " ! fakesink sync=false";
    g_free(uri);
    GstElement* pipeline = Launch(description);
    ASSERT_NE(pipeline, nullptr);
    GstElement* quadrel = nullptr;
    if (c.playbin)
      g_object_get(pipeline, "video-filter", &quadrel, nullptr);
    else
      quadrel = gst_bin_get_by_name(GST_BIN(pipeline), "q");
    ASSERT_NE(quadrel, nullptr);
    Watch watch;
    watch.settings = c.settings;
    WatchElement(quadrel, &watch);
    const RunResult result = RunToTheEnd(pipeline);
    EXPECT_TRUE(result.reachedTheEnd) << "the pipeline failed: " << result.error;
    EXPECT_EQ(watch.buffers, kFrames);
    EXPECT_EQ(watch.wrong, 0) << watch.wrong << " buffers wrong; the first: " << watch.firstWrong;
    // The decoder's own pictures, neither scaled nor converted.
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&watch.info), c.width);
    EXPECT_EQ(GST_VIDEO_INFO_HEIGHT(&watch.info), c.height);
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&watch.info), GST_VIDEO_FORMAT_I420);
    gst_object_unref(quadrel);
    gst_object_unref(pipeline);
  }
}

// Two elements in one pipeline, each with its own settings and size and on
// the thread of its own queue, each buffer as the core corrects it.
TEST_F(QuadrelPipelineTest, ElementsWithTheirOwnSettingsAndSizesShareAPipeline) {
  constexpr int kFrames = 20;
  GstElement* pipeline = Launch(
      "videotestsrc num-buffers=" + std::to_string(kFrames) +
      " pattern=ball ! video/x-raw,format=I420,width=1920,height=1080 ! tee name=t "
      "t. ! queue ! quadrel name=big mask-type=trapezoid param1=10 ! fakesink sync=false "
      "t. ! queue ! videoscale ! videoconvert ! video/x-raw,format=NV12,width=640,height=360 ! "
      "quadrel name=small mask-type=stretch ! fakesink sync=false");
  ASSERT_NE(pipeline, nullptr);
  static const struct {
    const char* name;
    FilterSettings settings;
    int width;
    GstVideoFormat format;
  } kElements[] = {
      {"big", {0, 0, 10, 0, 0, 0}, 1920, GST_VIDEO_FORMAT_I420},
      {"small", {0, 2, 0, 0, 0, 0}, 640, GST_VIDEO_FORMAT_NV12},
  };
  Watch watches[2];
  for (int n = 0; n < 2; ++n) {
    watches[n].settings = kElements[n].settings;
    GstElement* quadrel = gst_bin_get_by_name(GST_BIN(pipeline), kElements[n].name);
    ASSERT_NE(quadrel, nullptr);
    WatchElement(quadrel, &watches[n]);
    gst_object_unref(quadrel);
  }
  const RunResult result = RunToTheEnd(pipeline);
  gst_object_unref(pipeline);
  EXPECT_TRUE(result.reachedTheEnd) << "the pipeline failed: " << result.error;
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(kElements[n].name);
    EXPECT_EQ(watches[n].buffers, kFrames);
    EXPECT_EQ(watches[n].wrong, 0) << watches[n].wrong << " buffers wrong; the first: " << watches[n].firstWrong;
    EXPECT_EQ(GST_VIDEO_INFO_WIDTH(&watches[n].info), kElements[n].width);
    EXPECT_EQ(GST_VIDEO_INFO_FORMAT(&watches[n].info), kElements[n].format);
  }
}

// Wherever negotiation fails, the user is told what quadrel takes, in the
// error that stops the pipeline. (Caps written fixed before quadrel in a
// launch line are refused earlier, when gst_parse_launch links the
// elements, by GStreamer's own message that names quadrel and the caps.)
TEST_F(QuadrelPipelineTest, WhatItCannotTakeIsRefusedWithItsOwnMessage) {
  const std::string tooWide = MakeFile(8000, 32, 2);
  gchar* uri = gst_filename_to_uri(tooWide.c_str(), nullptr);
  const std::string kCases[] = {
      // fixed caps upstream: a decoder's grey pictures, a size too large
      "videotestsrc num-buffers=1 ! video/x-raw,format=GRAY8,width=64,height=64 ! jpegenc ! jpegdec ! quadrel ! fakesink",
      "videotestsrc num-buffers=1 ! video/x-raw,format=I420,width=7682,height=64 ! quadrel ! fakesink",
      // a converter upstream
      "videotestsrc num-buffers=1 ! video/x-raw,width=8000,height=64 ! videoconvert ! quadrel ! fakesink",
      "videotestsrc num-buffers=1 ! video/x-raw,format=RGBA,width=64,height=4400 ! videoconvert ! quadrel ! fakesink",
      "filesrc location=" + tooWide + " ! decodebin ! videoconvert ! quadrel ! fakesink",
      // playbin
      std::string("playbin uri=") + uri + " video-filter=quadrel video-sink=fakesink audio-sink=fakesink",
  };
  g_free(uri);
  const std::string kTakes =
      "quadrel takes raw video in YUY2, UYVY, YVYU, I420, YV12 or NV12 of up to 7680 x 4320 pixels";
  for (const std::string& description : kCases) {
    SCOPED_TRACE(description);
    GstElement* pipeline = Launch(description);
    ASSERT_NE(pipeline, nullptr);
    const RunResult result = RunToTheEnd(pipeline);
    gst_object_unref(pipeline);
    EXPECT_FALSE(result.reachedTheEnd) << "the pipeline played";
    std::string all;
    for (const std::string& m : result.messages) all += "\n  " + m;
    bool told = false;
    for (const std::string& m : result.messages) told = told || m.find(kTakes) != std::string::npos;
    EXPECT_TRUE(told) << "no message says what quadrel takes; the messages:" << all;
  }
}

}  // namespace
