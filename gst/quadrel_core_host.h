// How a quadrel element hands its pictures to the filter's core: one
// ElementCorrection for each element, holding that element's settings and
// whatever the core built for them, used by the element's streaming thread
// alone.
#pragma once

#include <cstdint>

// The six settings in the order of the properties that mirror them.
enum QuadrelSettingIndex {
  kQuadrelMaskOnly,
  kQuadrelMaskType,
  kQuadrelParam1,
  kQuadrelParam2,
  kQuadrelParam3,
  kQuadrelParam4,
  kQuadrelSettingCount,
};

struct QuadrelSettings {
  int32_t values[kQuadrelSettingCount];
  bool operator==(const QuadrelSettings& other) const;
  bool operator!=(const QuadrelSettings& other) const { return !(*this == other); }
};

// The layouts the element takes, as GStreamer names them.
enum class PictureFormat { kYuy2, kUyvy, kYvyu, kI420, kYv12, kNv12 };

// One picture (a whole frame or one field of it): its planes as GStreamer
// maps them, each `stride` bytes from one line to the next.
struct PicturePlanes {
  PictureFormat format;
  int32_t width;
  int32_t height;
  uint8_t* data[3];
  int32_t stride[3];
};

class ElementCorrection {
 public:
  ElementCorrection();
  ~ElementCorrection();
  ElementCorrection(const ElementCorrection&) = delete;
  ElementCorrection& operator=(const ElementCorrection&) = delete;

  void SetSettings(const QuadrelSettings& settings);
  // Whether the settings leave every picture of this size as it is.
  bool ChangesNothing(int32_t width, int32_t height) const;
  // Corrects the picture in place with the settings last set.
  void Correct(const PicturePlanes& picture);

 private:
  struct State;
  State* state_;
};

// The largest picture the core corrects, and whether it takes the format.
int32_t QuadrelMaxWidth();
int32_t QuadrelMaxHeight();
bool QuadrelTakesFormat(PictureFormat format);
