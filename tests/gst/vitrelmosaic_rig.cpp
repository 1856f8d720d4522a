/*
 * Drives a vitrelmosaic element from test code and works out the frame it should put out. Seeded
 * pictures go in as buffers, one harness to a source, and the composed frame comes back from the
 * output harness as plain bytes. ReferenceWall draws the same pictures with the core's reference
 * shrinker, so that FirstDifferentLine can hold one result against the other. The harnesses share
 * one test clock, and activated cells are gathered from both the bus and a signal in one text
 * form. InitMosaicTests has to run before a rig is built, since it sets the plug-in path and
 * starts GStreamer.
 */
#include "vitrelmosaic_rig.h"

#include <gst/check/gsttestclock.h>
#include <gst/video/navigation.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "core/cells.h"

namespace {

// Ends GStreamer when the test program ends, so that the leaks tracer, when
// it runs, reports what is left.
class GStreamerEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { gst_deinit(); }
};

}  // namespace

void InitMosaicTests() {
  static const bool initialised = [] {
    // This build's element and the system's plug-ins linked beside it, no
    // registry outside the build tree, and no scanner process (the
    // sanitizer build's module needs the test program's runtime).
    g_setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", TRUE);
    g_setenv("GST_PLUGIN_PATH_1_0", MOSAIC_PLUGIN_PATH, TRUE);
    g_setenv("GST_REGISTRY_1_0", MOSAIC_TEST_REGISTRY, TRUE);
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    // The variables above have to be set by now, because GStreamer reads them while it loads its
    // registry here.
    gst_init(nullptr, nullptr);
    // From here on a GLib warning or critical message aborts the test program instead of scrolling
    // past; messages logged during gst_init come too early for this.
    g_log_set_always_fatal(static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
    ::testing::AddGlobalTestEnvironment(new GStreamerEnvironment);
    return true;
  }();
  (void)initialised;
}

std::string Describe(const OutputShape& s) {
  std::ostringstream text;
  text << s.width << " x " << s.height << (s.interlaced ? " interlaced" : "");
  return text.str();
}

// Serves the output and the sources alike. The 25/1 frame rate has to agree with kFrame, the 40 ms
// duration that NewBuffer gives each buffer.
std::string CapsFor(const OutputShape& s) {
  std::ostringstream text;
  text << "video/x-raw, format=YUY2, width=" << s.width << ", height=" << s.height
       << ", framerate=25/1, pixel-aspect-ratio=1/1, interlace-mode=" << (s.interlaced ? "interleaved" : "progressive");
  return text.str();
}

Picture::Picture(const OutputShape& s, uint32_t seed) : shape(s) {
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_YUY2, s.width, s.height);
  // The stride may exceed the pixels' two bytes each: YUY2 lines are rounded up to 4 bytes, so a
  // width of 5 has 10 bytes of pixels in a stride of 12.
  stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
  bytes.resize(GST_VIDEO_INFO_SIZE(&info));
  // Xorshift never leaves a state of 0, so the added 1 lets seed 0 give noise too. The same seed
  // and shape give the same bytes, padding included.
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
}

// The bytes are copied, so one Picture can be pushed many times and may go before its buffers do.
// The caller owns the buffer.
GstBuffer* Picture::NewBuffer(GstClockTime pts) const {
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes.size(), nullptr);
  gst_buffer_fill(buffer, 0, bytes.data(), bytes.size());
  GST_BUFFER_PTS(buffer) = pts;
  GST_BUFFER_DURATION(buffer) = kFrame;
  return buffer;
}

namespace {

constexpr size_t kPlaneBytes = static_cast<size_t>(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes;

int Fields(const OutputShape& s) { return s.interlaced ? 2 : 1; }
int FieldLines(const OutputShape& s, int field) { return s.interlaced ? (s.height + 1 - field) / 2 : s.height; }
int LineOf(const OutputShape& s, int field, int i) { return s.interlaced ? 2 * i + field : i; }

}  // namespace

ReferenceWall::ReferenceWall(const OutputShape& shape, uint32_t rows, uint32_t columns, bool highQuality)
    : shape_(shape), rows_(rows), columns_(columns), highQuality_(highQuality) {
  // Both planes get their full size whatever the shape, though a progressive one uses only the
  // first.
  for (auto& plane : planes_) plane.assign(kPlaneBytes, 0);
  Clear();
}

void ReferenceWall::Clear() {
  for (int f = 0; f < Fields(shape_); ++f) vitrel::ClearPlaneLines(planes_[f].data(), shape_.width, FieldLines(shape_, f));
}

// Draws onto what the planes already hold, so a wall that starts afresh needs Clear first. The job
// gets pointers to the field's lines inside the picture, which skips the other field without
// copying pixels.
void ReferenceWall::Draw(uint32_t cell, const Picture& picture) {
  for (int f = 0; f < Fields(shape_); ++f) {
    std::vector<const uint8_t*> lines;
    for (int i = 0; i < FieldLines(shape_, f); ++i)
      lines.push_back(&picture.bytes[static_cast<size_t>(LineOf(shape_, f, i)) * picture.stride]);
    const vitrel::ShrinkJob job{lines.data(), planes_[f].data(), shape_.width, FieldLines(shape_, f),
                                rows_,        columns_,          cell,         highQuality_};
    vitrel::ShrinkIntoCellReference(job);
  }
}

Picture ReferenceWall::Composed() const {
  // Starts as noise from seed 0. The loop overwrites the pixels of each line but not the padding,
  // so the result must be compared by pixels only, as FirstDifferentLine does.
  Picture out(shape_, 0);
  for (int f = 0; f < Fields(shape_); ++f)
    for (int i = 0; i < FieldLines(shape_, f); ++i)
      std::memcpy(&out.bytes[static_cast<size_t>(LineOf(shape_, f, i)) * out.stride],
                  &planes_[f][static_cast<size_t>(i) * vitrel::kPlaneLineBytes], 2 * static_cast<size_t>(shape_.width));
  return out;
}

int FirstDifferentLine(const Picture& expected, const std::vector<uint8_t>& got) {
  if (got.size() != expected.bytes.size()) return 0;
  for (int y = 0; y < expected.shape.height; ++y) {
    const size_t start = static_cast<size_t>(y) * expected.stride;
    if (std::memcmp(&expected.bytes[start], &got[start], 2 * static_cast<size_t>(expected.shape.width)) != 0) return y;
  }
  return -1;
}

namespace {

void NoteActivation(GstElement*, guint row, guint column, GstPad* pad, gpointer data) {
  std::ostringstream text;
  text << row << "," << column << "," << GST_PAD_NAME(pad);
  static_cast<std::vector<std::string>*>(data)->push_back(text.str());
}

// Takes over the caller's reference and drops it once the bytes are copied out.
std::vector<uint8_t> BytesOf(GstBuffer* buffer) {
  std::vector<uint8_t> bytes(gst_buffer_get_size(buffer));
  gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
  gst_buffer_unref(buffer);
  return bytes;
}

}  // namespace

MosaicRig::MosaicRig(const OutputShape& shape, int sources, bool live)
    : shape_(shape), live_(live), sinkSide_(gst_harness_new_with_padnames("vitrelmosaic", nullptr, "src")),
      bus_(gst_bus_new()) {
  // The element sits in no pipeline that would give it a bus, so the rig supplies one for
  // TakeCellMessages to read.
  gst_element_set_bus(sinkSide_->element, bus_);
  gst_harness_set_sink_caps_str(sinkSide_, CapsFor(shape).c_str());
  // The handler keeps the address of activations_, so the rig must stay where it is while the
  // element can emit.
  g_signal_connect(sinkSide_->element, "cell-activated", G_CALLBACK(NoteActivation), &activations_);
  for (int i = 0; i < sources; ++i) AddSource();
}

MosaicRig::~MosaicRig() {
  // The bus's messages hold the element.
  gst_bus_set_flushing(bus_, TRUE);
  gst_element_set_bus(element(), nullptr);
  // Pads are torn down only after the element has stopped. The output harness goes last, because
  // element() reads the element from it.
  StopBeforeTeardown(element());
  for (GstHarness* h : pads_)
    if (h != nullptr) gst_harness_teardown(h);
  gst_harness_teardown(sinkSide_);
  gst_object_unref(bus_);
}

void StopBeforeTeardown(GstElement* element) {
  EXPECT_EQ(gst_element_set_state(element, GST_STATE_NULL), GST_STATE_CHANGE_SUCCESS) << "cannot stop the element";
}

// Finds the element's request pad as the peer of the harness's source pad. The pointer is
// borrowed, and the source must not have been removed, since its slot is then null.
GstPad* MosaicRig::pad(int i) const { return GST_PAD_PEER(pads_[i]->srcpad); }

int MosaicRig::AddSource(bool live) {
  GstHarness* h = gst_harness_new_with_element(element(), "sink_%u", nullptr);
  gst_harness_set_live(h, live);
  gst_harness_set_src_caps_str(h, CapsFor(shape_).c_str());
  pads_.push_back(h);
  // Each harness gives the element its own test clock; one clock for all.
  GstTestClock* clock = gst_harness_get_testclock(sinkSide_);
  gst_element_set_clock(element(), GST_CLOCK(clock));
  gst_object_unref(clock);
  return static_cast<int>(pads_.size()) - 1;
}

void MosaicRig::RemoveSource(int i) {
  // The extra reference keeps the pad valid past the teardown, so that its parent can still be
  // looked at. The pad is released below only if the teardown left it on the element.
  GstPad* elementPad = GST_PAD(gst_object_ref(pad(i)));
  gst_harness_teardown(pads_[i]);
  // The slot stays, empty, so the numbers of the other sources do not shift; sources() goes on
  // counting it.
  pads_[i] = nullptr;
  if (GST_OBJECT_PARENT(elementPad) != nullptr) gst_element_release_request_pad(element(), elementPad);
  gst_object_unref(elementPad);
}

void MosaicRig::Push(int i, const Picture& picture, GstClockTime pts) {
  const GstFlowReturn flow = gst_harness_push(pads_[i], picture.NewBuffer(pts));
  EXPECT_EQ(flow, GST_FLOW_OK) << "push to source " << i << ": got " << gst_flow_get_name(flow);
}

void MosaicRig::Eos(int i) { EXPECT_TRUE(gst_harness_push_event(pads_[i], gst_event_new_eos())); }

std::vector<uint8_t> MosaicRig::Pull() {
  GstBuffer* buffer = gst_harness_pull(sinkSide_);
  if (buffer == nullptr) {
    ADD_FAILURE() << "no output frame came";
    return {};
  }
  return BytesOf(buffer);
}

// Needs the aggregator to be waiting on the clock. The crank moves the test clock to that one
// pending wait and releases it; a failed crank is recorded, and the pull is still tried.
std::vector<uint8_t> MosaicRig::CrankAndPull() {
  EXPECT_TRUE(gst_harness_crank_single_clock_wait(sinkSide_)) << "the aggregator waited for no clock";
  return Pull();
}

void MosaicRig::Navigate(GstStructure* s) {
  EXPECT_TRUE(gst_harness_push_upstream_event(sinkSide_, gst_event_new_navigation(s)));
}

void MosaicRig::SendDoubleClick(double x, double y) {
  Navigate(gst_structure_new("application/x-gst-navigation", "event", G_TYPE_STRING, "mouse-double-click", "button",
                             G_TYPE_INT, 1, "pointer_x", G_TYPE_DOUBLE, x, "pointer_y", G_TYPE_DOUBLE, y, nullptr));
}

// GStreamer's own constructor takes no click count, so this press carries none; SendPressWithCount
// builds its structure by hand to add one.
void MosaicRig::SendPress(double x, double y) {
  EXPECT_TRUE(gst_harness_push_upstream_event(
      sinkSide_, gst_navigation_event_new_mouse_button_press(1, x, y, GST_NAVIGATION_MODIFIER_NONE)));
}

void MosaicRig::SendPressWithCount(double x, double y, int count) {
  Navigate(gst_structure_new("application/x-gst-navigation", "event", G_TYPE_STRING, "mouse-button-press", "button",
                             G_TYPE_INT, 1, "pointer_x", G_TYPE_DOUBLE, x, "pointer_y", G_TYPE_DOUBLE, y, "count",
                             G_TYPE_INT, count, nullptr));
}

// Moves the time on without waiting for anyone to be blocked on the clock, unlike CrankAndPull.
void MosaicRig::AdvanceClock(GstClockTime by) {
  GstTestClock* clock = gst_harness_get_testclock(sinkSide_);
  gst_test_clock_advance_time(clock, static_cast<GstClockTimeDiff>(by));
  gst_object_unref(clock);
}

std::vector<std::string> MosaicRig::TakeCellMessages() {
  std::vector<std::string> cells;
  // Empties the bus: the filtered pop discards messages of other types on its way, and element
  // messages with another name are dropped below.
  while (GstMessage* message = gst_bus_pop_filtered(bus_, GST_MESSAGE_ELEMENT)) {
    const GstStructure* s = gst_message_get_structure(message);
    if (gst_structure_has_name(s, "vitrelmosaic-cell")) {
      // A message that lacks a field shows up as 99 in the text rather than as a plausible cell 0.
      guint row = 99, column = 99;
      gst_structure_get_uint(s, "row", &row);
      gst_structure_get_uint(s, "column", &column);
      const gchar* pad = gst_structure_get_string(s, "pad");
      std::ostringstream text;
      // The pad name belongs to the message, so the text has to be built before the unref.
      text << row << "," << column << "," << (pad ? pad : "(none)");
      cells.push_back(text.str());
    }
    gst_message_unref(message);
  }
  return cells;
}

std::vector<std::string> MosaicRig::TakeActivations() {
  std::vector<std::string> taken;
  // The swap leaves the list empty, so each activation is handed out once and the next call
  // returns only newer ones.
  taken.swap(activations_);
  return taken;
}
