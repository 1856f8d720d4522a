// The quadrel element under GStreamer's test harness, and the filter's core
// linked into the test program itself as the reference the element's output
// is held against. The element's module keeps its copy of the core to
// itself, so the two never share state.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference_filter.h"

// Loads GStreamer with the build's plug-in folder, in a registry of the
// build's own, once per test program: with only the build's element, or
// with the system's plug-ins beside it.
enum class Plugins { kOnlyTheBuilds, kWithTheSystems };
void InitGStreamerForTests(Plugins plugins = Plugins::kOnlyTheBuilds);

// The values of the element's `fields`, by their nicks.
enum TestFields : int { kFieldsOff, kFieldsOn, kFieldsAuto };

// What the element is set to: the six settings and `fields`.
struct ElementSettings {
  FilterSettings settings;  // doOnlyMasking, maskType, param1 .. param4
  int fields;
};
std::string Describe(const FilterSettings& s);
std::string Describe(const ElementSettings& s);
void SetProperties(GstElement* element, const ElementSettings& s);

// A picture as GStreamer lays it out (each plane's lines `stride` bytes
// apart, padding after each line), filled from a seed; the padding is filled
// too, so that a write into it shows.
struct VideoPicture {
  VideoPicture(GstVideoFormat format, int width, int height, uint32_t seed,
               GstVideoInterlaceMode mode = GST_VIDEO_INTERLACE_MODE_PROGRESSIVE);
  // The visible bytes of a mapped frame, in GStreamer's default layout.
  explicit VideoPicture(const GstVideoFrame* frame);
  GstBuffer* NewBuffer() const;
  // Where the bytes first differ ("plane 1, line 7"), or "" when they do not.
  std::string FirstDifference(const std::vector<uint8_t>& other) const;
  uint8_t* Line(int plane, int line) { return &bytes[Offset(plane, line)]; }
  size_t Offset(int plane, int line) const;

  GstVideoInfo info;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> BufferBytes(GstBuffer* buffer);

// The picture corrected by the test program's own core as a host drives
// it, through the descriptor (YUY2 of up to 768 x 576): as one picture, or
// its even and its odd lines as two.
VideoPicture CorrectedByCore(const VideoPicture& picture, const FilterSettings& s, bool splitFields);
// The same by a correction object of the test program's own, for every
// format and size the element takes.
VideoPicture CorrectedByObject(const VideoPicture& picture, const FilterSettings& s, bool splitFields);

std::string CapsFor(GstVideoFormat format, int width, int height, const char* interlaceMode = "progressive");

// One quadrel element in a harness, with a bus that keeps its messages.
class QuadrelHarness {
 public:
  QuadrelHarness();
  ~QuadrelHarness();
  QuadrelHarness(const QuadrelHarness&) = delete;
  QuadrelHarness& operator=(const QuadrelHarness&) = delete;

  GstElement* element() const { return harness_->element; }
  GstHarness* harness() const { return harness_; }
  void SetCaps(int width, int height) { SetCaps(GST_VIDEO_FORMAT_YUY2, width, height); }
  void SetCaps(GstVideoFormat format, int width, int height, const char* interlaceMode = "progressive");
  // Pushes the buffer and returns the bytes that came out, or an empty
  // vector (with a test failure) when none did.
  std::vector<uint8_t> Correct(GstBuffer* buffer);
  std::vector<uint8_t> Correct(const VideoPicture& picture) { return Correct(picture.NewBuffer()); }
  // The text of the next error or warning the element posted, or "".
  std::string NextMessage(GstMessageType type);

 private:
  GstHarness* harness_;
  GstBus* bus_;
};
