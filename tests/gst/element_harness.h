// The quadrel element under GStreamer's test harness, and the filter's core
// linked into the test program itself, driven as a host drives the DLL, as
// the reference the element's output is held against. The element's module
// keeps its copy of the core to itself, so the two never share state.
#pragma once

#include <gst/check/gstharness.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <cstdint>
#include <string>
#include <vector>

#include "reference_filter.h"

// Loads GStreamer with only the build's plug-in folder, in a registry of the
// build's own; once per test program.
void InitGStreamerForTests();

// What the element is set to: the six settings and `fields`.
struct ElementSettings {
  FilterSettings settings;  // doOnlyMasking, maskType, param1 .. param4
  bool fields;
};
std::string Describe(const ElementSettings& s);
void SetProperties(GstElement* element, const ElementSettings& s);

// A YUY2 picture as GStreamer lays it out (lines `stride` bytes apart, each
// 2 * width bytes of pixels and then padding), filled from a seed; the
// padding is filled too, so that a write into it shows.
struct Yuy2Picture {
  Yuy2Picture(int width, int height, uint32_t seed);
  GstBuffer* NewBuffer() const;
  // The index of the first line whose bytes (padding included) differ, or -1.
  int FirstDifferentLine(const std::vector<uint8_t>& other) const;

  int width;
  int height;
  int stride;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> BufferBytes(GstBuffer* buffer);

// The picture corrected by the test program's own core, with the host's
// calls: the settings written and their callbacks called, then one
// CorrectPicture for the picture or one for each field.
Yuy2Picture CorrectedByCore(const Yuy2Picture& picture, const ElementSettings& s);

std::string CapsFor(int width, int height);

// One quadrel element in a harness, with a bus that keeps its messages.
class QuadrelHarness {
 public:
  QuadrelHarness();
  ~QuadrelHarness();
  QuadrelHarness(const QuadrelHarness&) = delete;
  QuadrelHarness& operator=(const QuadrelHarness&) = delete;

  GstElement* element() const { return harness_->element; }
  GstHarness* harness() const { return harness_; }
  void SetCaps(int width, int height);
  // Pushes a buffer of the picture and returns the bytes that came out, or
  // an empty vector (with a test failure) when none did.
  std::vector<uint8_t> Correct(const Yuy2Picture& picture);
  // The text of the next error or warning the element posted, or "".
  std::string NextMessage(GstMessageType type);

 private:
  GstHarness* harness_;
  GstBus* bus_;
};
