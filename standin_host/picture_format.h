// The format of the pictures the host hands out: interlaced fields of a frame,
// alternating in parity, or whole progressive frames.
#pragma once

#include <cstdint>
#include <string>

struct PictureFormat {
  enum { kMinimumSize = 16, kMaximumWidth = 2048, kMaximumHeight = 1400 };

  int32_t width = 720;   // pixels, even
  int32_t height = 576;  // lines of the frame
  bool interlaced = true;

  // Lines of one picture: a field has half as many as the frame.
  int32_t lines() const { return interlaced ? height / 2 : height; }
  // Pictures a second: fields at 50, progressive frames at 25.
  int32_t rate() const { return interlaced ? 50 : 25; }
  uint32_t periodMs() const { return 1000u / static_cast<uint32_t>(rate()); }
  int32_t lineBytes() const { return 2 * width; }
  // "720x576i", "640x480p".
  std::string name() const;
};

// Reads "WxHi" (interlaced) or "WxHp" (progressive). False when the text is
// no such format or the size is out of range, with `problem` completing a
// sentence that begins with the name of what was read ("needs ...").
bool ParsePictureFormat(const std::string& text, PictureFormat* format, std::string* problem);
