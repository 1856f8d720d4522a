// The vitrelmosaic element in GStreamer's test harness, one harness for each
// request pad, and the wall as X_Vitrel's compositor core composes it, the
// reference its output is held against.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

// Loads GStreamer with this build's plug-in folder and the few system
// plug-ins the tests use, in a registry of the build's own; once per test
// program, which ends GStreamer at its exit (for the leaks tracer's report).
void InitMosaicTests();

struct OutputShape {
  int width;
  int height;
  bool interlaced;
};
std::string Describe(const OutputShape& shape);
std::string CapsFor(const OutputShape& shape);

// A YUY2 picture in GStreamer's layout, filled from a seed.
struct Picture {
  Picture(const OutputShape& shape, uint32_t seed);
  GstBuffer* NewBuffer(GstClockTime pts) const;
  OutputShape shape;
  int stride;
  std::vector<uint8_t> bytes;
};

// The wall the core composes: the planes cleared, then for each cell in
// order the picture it shows (nullptr: none) shrunk into it, field by field
// for an interlaced shape; returned in the layout of a GStreamer picture.
class ReferenceWall {
 public:
  ReferenceWall(const OutputShape& shape, uint32_t rows, uint32_t columns, bool highQuality);
  void Clear();
  void Draw(uint32_t cell, const Picture& picture);
  Picture Composed() const;

 private:
  OutputShape shape_;
  uint32_t rows_;
  uint32_t columns_;
  bool highQuality_;
  std::vector<uint8_t> planes_[2];
};

// Brings the element to NULL, which joins the aggregator's thread, before
// the harnesses of its sources are torn down: each teardown releases its
// request pad, and while the thread runs it may still forward a query to
// the harness's pad being freed (a crash), or take the pad's queued caps
// event after the release has cleared the pad's caps, leaving caps that no
// one frees.
void StopBeforeTeardown(GstElement* element);

// The first line whose pixels differ (padding aside), or -1.
int FirstDifferentLine(const Picture& expected, const std::vector<uint8_t>& got);

class MosaicRig {
 public:
  // The element with `sources` request pads, each given the output's
  // caps; `live` sources make a live aggregator, timed by the test clock.
  MosaicRig(const OutputShape& shape, int sources, bool live);
  ~MosaicRig();
  MosaicRig(const MosaicRig&) = delete;
  MosaicRig& operator=(const MosaicRig&) = delete;

  GstElement* element() const { return sinkSide_->element; }
  GstHarness* output() const { return sinkSide_; }
  int sources() const { return static_cast<int>(pads_.size()); }
  GstPad* pad(int i) const;

  // Requests one more pad, returns its place in the rig.
  int AddSource() { return AddSource(live_); }
  int AddSource(bool live);
  // Releases the pad (its harness goes).
  void RemoveSource(int i);
  void Push(int i, const Picture& picture, GstClockTime pts);
  void Eos(int i);
  // The next output frame's bytes (a test failure when none comes).
  std::vector<uint8_t> Pull();
  // Lets the test clock reach the aggregator's next timeout, then pulls.
  std::vector<uint8_t> CrankAndPull();

  // Navigation events as a video sink sends them upstream.
  void SendDoubleClick(double x, double y);
  void SendPress(double x, double y);
  void SendPressWithCount(double x, double y, int count);
  void AdvanceClock(GstClockTime by);

  // The vitrelmosaic-cell messages posted so far, as "row,column,pad".
  std::vector<std::string> TakeCellMessages();
  // The cell-activated signals so far, in the same form.
  std::vector<std::string> TakeActivations();

 private:
  void Navigate(GstStructure* s);

  OutputShape shape_;
  bool live_;
  GstHarness* sinkSide_;
  std::vector<GstHarness*> pads_;
  GstBus* bus_;
  std::vector<std::string> activations_;
};

// The frame time of the tests' 25 frames a second.
constexpr GstClockTime kFrame = GST_SECOND / 25;
