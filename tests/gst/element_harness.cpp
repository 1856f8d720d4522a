/*
 * Runs the quadrel element in a GStreamer harness and computes the pictures its output is compared
 * with. Pictures are generated in GStreamer's own layout, then pushed through the element as
 * buffers or corrected directly, either by the filter descriptor or by a correction object. Both
 * direct routes work on a copy and leave the input picture as it was. GStreamer has to be
 * initialised before a harness is built, and caps set before a buffer is pushed.
 */
#include "element_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "filter_plugin_info.h"
#include "quadrel_correction.h"
#include "test_picture.h"

// The static makes the body run once per process, so the first call's choice of plug-ins holds and
// a later call with another choice changes nothing.
void InitGStreamerForTests(Plugins plugins) {
  static const bool initialised = [plugins] {
    // This build's element, no registry outside the build tree, and no
    // scanner process (the sanitizer build's module needs the test program's
    // runtime).
    if (plugins == Plugins::kOnlyTheBuilds) g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", TRUE);
    // The variables are set ahead of gst_init, which reads them while it loads the registry.
    g_setenv("GST_PLUGIN_PATH_1_0", QUADREL_PLUGIN_DIR, TRUE);
    g_setenv("GST_REGISTRY_1_0", QUADREL_TEST_REGISTRY, TRUE);
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    gst_init(nullptr, nullptr);
    // From here on a GLib critical or warning aborts the test program instead of merely being
    // printed.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    return true;
  }();
  (void)initialised;
}

std::string Describe(const FilterSettings& s) {
  std::ostringstream text;
  text << "mask-only " << s.doOnlyMasking << ", mask-type " << s.maskType << ", params " << s.param1 << " "
       << s.param2 << " " << s.param3 << " " << s.param4;
  return text.str();
}

std::string Describe(const ElementSettings& e) {
  static const char* const kFieldNicks[] = {"off", "on", "auto"};
  // The nicks are indexed by the values of TestFields, so both must keep the same order and fields
  // must lie in 0 to 2.
  return Describe(e.settings) + ", fields " + kFieldNicks[e.fields];
}

void SetProperties(GstElement* element, const ElementSettings& e) {
  const FilterSettings& s = e.settings;
  // The arguments are variadic, so the compiler does not convert them to the property types; each
  // must already have the width its property expects, and the null pointer ends the list.
  g_object_set(element, "mask-only", s.doOnlyMasking != 0, "mask-type", s.maskType, "param1", s.param1, "param2",
               s.param2, "param3", s.param3, "param4", s.param4, "fields", e.fields, nullptr);
}

VideoPicture::VideoPicture(GstVideoFormat format, int width, int height, uint32_t seed, GstVideoInterlaceMode mode) {
  gst_video_info_set_interlaced_format(&info, format, mode, width, height);
  bytes.resize(GST_VIDEO_INFO_SIZE(&info));
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
}

VideoPicture::VideoPicture(const GstVideoFrame* frame) {
  // The layout is computed afresh from format and size, because the mapped frame may have other
  // strides or plane offsets.
  gst_video_info_set_interlaced_format(&info, GST_VIDEO_FRAME_FORMAT(frame), GST_VIDEO_INFO_INTERLACE_MODE(&frame->info),
                                       GST_VIDEO_FRAME_WIDTH(frame), GST_VIDEO_FRAME_HEIGHT(frame));
  // Zeros give the bytes that the copy does not write a fixed value.
  bytes.assign(GST_VIDEO_INFO_SIZE(&info), 0);
  // Wraps the vector's memory without copying it. With no release function the vector stays the
  // owner, so the buffer is dropped before the constructor ends and bytes must not be resized
  // until then.
  GstBuffer* buffer = gst_buffer_new_wrapped_full(static_cast<GstMemoryFlags>(0), bytes.data(), bytes.size(), 0,
                                                  bytes.size(), nullptr, nullptr);
  GstVideoFrame copy;
  if (gst_video_frame_map(&copy, &info, buffer, GST_MAP_WRITE)) {
    EXPECT_TRUE(gst_video_frame_copy(&copy, frame)) << "cannot copy the frame";
    gst_video_frame_unmap(&copy);
  } else {
    ADD_FAILURE() << "cannot map the copy of the frame";
  }
  gst_buffer_unref(buffer);
}

size_t VideoPicture::Offset(int plane, int line) const {
  return GST_VIDEO_INFO_PLANE_OFFSET(&info, plane) + static_cast<size_t>(line) * GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
}

GstBuffer* VideoPicture::NewBuffer() const {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
  gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
  return buffer;
}

std::string VideoPicture::FirstDifference(const std::vector<uint8_t>& other) const {
  // Checked first because the loop below indexes both vectors by this picture's size.
  if (other.size() != bytes.size())
    return "the size: got " + std::to_string(other.size()) + " bytes, expected " + std::to_string(bytes.size());
  for (size_t n = 0; n < bytes.size(); ++n) {
    if (bytes[n] == other[n]) continue;
    // Searched from the last plane down, so the first offset not above n belongs to the plane
    // holding the byte: with offsets 0, 64 and 80, byte 70 falls in plane 1. This relies on the
    // planes lying in ascending order.
    for (int plane = GST_VIDEO_INFO_N_PLANES(&info) - 1; plane >= 0; --plane)
      if (n >= GST_VIDEO_INFO_PLANE_OFFSET(&info, plane)) {
        const size_t line = (n - GST_VIDEO_INFO_PLANE_OFFSET(&info, plane)) / GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
        return "plane " + std::to_string(plane) + ", line " + std::to_string(line);
      }
  }
  return "";
}

std::vector<uint8_t> BufferBytes(GstBuffer* buffer) {
  std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
  if (bytes.empty()) return bytes;
  gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
  return bytes;
}

namespace {

// Hands one picture of `lines` to the core as a host does.
void CorrectLines(std::vector<uint8_t*> lines, int width) {
  // Splitting a picture of one line into fields leaves the odd field empty, and there is then
  // nothing to process.
  if (lines.empty()) return;
  FilterPicture picture{lines.data()};
  FilterPictureInfo info{};
  info.picture = &picture;
  info.width = width;
  info.height = static_cast<int32_t>(lines.size());
  GetFilterPluginInfo()->process(&info);
}

}  // namespace

VideoPicture CorrectedByCore(const VideoPicture& picture, const FilterSettings& s, bool splitFields) {
  VideoPicture corrected(picture);
  // Writes into the settings of the program's one descriptor, where they stay after the call; they
  // must be in place before process runs.
  ApplySettings(GetFilterPluginInfo(), s);
  std::vector<uint8_t*> lines[2];
  // For alternate interlacing a buffer holds a single field, and this macro gives that field's
  // lines; otherwise it gives the full height.
  const int height = GST_VIDEO_INFO_FIELD_HEIGHT(&picture.info);
  // Split, a picture of 5 lines becomes the lists 0, 2, 4 and 1, 3; unsplit, all its lines go into
  // the first list. Only pointers are gathered, so the core corrects the copy in place.
  for (int i = 0; i < height; ++i) lines[splitFields ? i % 2 : 0].push_back(corrected.Line(0, i));
  for (auto& field : lines) CorrectLines(field, GST_VIDEO_INFO_WIDTH(&picture.info));
  return corrected;
}

namespace {

PictureFormat PictureFormatOf(GstVideoFormat format) {
  switch (format) {
    case GST_VIDEO_FORMAT_UYVY: return PictureFormat::kUyvy;
    case GST_VIDEO_FORMAT_YVYU: return PictureFormat::kYvyu;
    case GST_VIDEO_FORMAT_I420: return PictureFormat::kI420;
    case GST_VIDEO_FORMAT_YV12: return PictureFormat::kYv12;
    case GST_VIDEO_FORMAT_NV12: return PictureFormat::kNv12;
    // Any format not listed above is treated as YUY2 too, so callers should pass only the six
    // formats named here.
    default: return PictureFormat::kYuy2;
  }
}

}  // namespace

VideoPicture CorrectedByObject(const VideoPicture& picture, const FilterSettings& s, bool splitFields) {
  VideoPicture corrected(picture);
  const GstVideoInfo& info = picture.info;
  const PictureLayout layout = {PictureFormatOf(GST_VIDEO_INFO_FORMAT(&info)), GST_VIDEO_INFO_WIDTH(&info),
                                GST_VIDEO_INFO_FIELD_HEIGHT(&info), splitFields};
  PicturePlanes planes{};
  for (guint plane = 0; plane < GST_VIDEO_INFO_N_PLANES(&info); ++plane) {
    planes.data[plane] = corrected.Line(plane, 0);
    planes.stride[plane] = GST_VIDEO_INFO_PLANE_STRIDE(&info, plane);
  }
  // A new object for each call, so no settings carry over from an earlier picture.
  QuadrelCorrection correction;
  EXPECT_TRUE(correction.SetSettings({s.doOnlyMasking, s.maskType, s.param1, s.param2, s.param3, s.param4}));
  EXPECT_TRUE(correction.Correct(layout, planes)) << "the core refused the picture";
  return corrected;
}

std::string CapsFor(GstVideoFormat format, int width, int height, const char* interlaceMode) {
  std::ostringstream text;
  text << "video/x-raw";
  // GStreamer expects this caps feature with alternate mode; the result then begins with
  // video/x-raw(memory:...)-style brackets only in that case, while other modes keep the plain
  // media type.
  if (std::strcmp(interlaceMode, "alternate") == 0) text << "(" GST_CAPS_FEATURE_FORMAT_INTERLACED ")";
  text << ", format=" << gst_video_format_to_string(format) << ", width=" << width << ", height=" << height
       << ", framerate=25/1, interlace-mode=" << interlaceMode;
  return text.str();
}

QuadrelHarness::QuadrelHarness() : harness_(gst_harness_new("quadrel")), bus_(gst_bus_new()) {
  // A harnessed element sits in no pipeline and so has no bus of its own; without this one its
  // messages would be lost. The element takes its own reference, and the one from gst_bus_new
  // stays with this object.
  gst_element_set_bus(harness_->element, bus_);
}

QuadrelHarness::~QuadrelHarness() {
  gst_harness_teardown(harness_);
  gst_object_unref(bus_);
}

void QuadrelHarness::SetCaps(GstVideoFormat format, int width, int height, const char* interlaceMode) {
  gst_harness_set_src_caps_str(harness_, CapsFor(format, width, height, interlaceMode).c_str());
}

std::vector<uint8_t> QuadrelHarness::Correct(GstBuffer* buffer) {
  // The push takes over the caller's reference, so the buffer must not be used or released
  // afterwards.
  const GstFlowReturn flow = gst_harness_push(harness_, buffer);
  EXPECT_EQ(flow, GST_FLOW_OK) << "push: got " << gst_flow_get_name(flow) << ", expected ok";
  // Does not wait: a buffer has to be there once the push has returned. The reference it hands
  // over is released below, after the bytes are copied.
  GstBuffer* out = gst_harness_try_pull(harness_);
  if (out == nullptr) {
    ADD_FAILURE() << "no buffer came out";
    return {};
  }
  std::vector<uint8_t> bytes = BufferBytes(out);
  gst_buffer_unref(out);
  return bytes;
}

std::string QuadrelHarness::NextMessage(GstMessageType type) {
  // Does not wait either, and discards messages of other types that were queued ahead of the
  // match, so asking for a warning first can drop an earlier error.
  GstMessage* message = gst_bus_pop_filtered(bus_, type);
  if (message == nullptr) return "";
  GError* error = nullptr;
  gchar* debug = nullptr;
  // Any type other than error is parsed as a warning, so callers may pass only these two.
  if (type == GST_MESSAGE_ERROR)
    gst_message_parse_error(message, &error, &debug);
  else
    gst_message_parse_warning(message, &error, &debug);
  // Copied into a string before the error that owns the text is freed.
  std::string text = error != nullptr ? error->message : "";
  g_clear_error(&error);
  g_free(debug);
  gst_message_unref(message);
  return text;
}
