/*
 * Single colours go to YUV in floating point; the way back to RGB is integer arithmetic. YuvToRgb
 * and the line conversion share Bgrx, so equal values give equal colours in both.
 */
#include "yuy2.h"

#include <cmath>

namespace {

uint8_t ClampByte(int32_t value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

uint8_t RoundByte(double value) { return ClampByte(static_cast<int32_t>(std::lround(value))); }

// Fixed-point factors of the BT.601 limited-range matrix, scaled by 256.
enum { kLuma = 298, kRedFromV = 409, kGreenFromU = 100, kGreenFromV = 208, kBlueFromU = 516 };

uint32_t Bgrx(int32_t c, int32_t d, int32_t e) {
  // Adding 128, half the scale, makes the shifts round to nearest: white has c = 219, and (298 *
  // 219 + 128) >> 8 = 255.
  const int32_t luma = kLuma * c + 128;
  const uint32_t r = ClampByte((luma + kRedFromV * e) >> 8);
  const uint32_t g = ClampByte((luma - kGreenFromU * d - kGreenFromV * e) >> 8);
  const uint32_t b = ClampByte((luma + kBlueFromU * d) >> 8);
  return b | g << 8 | r << 16;
}

}  // namespace

Yuv RgbToYuv(Rgb colour) {
  const double r = colour.r, g = colour.g, b = colour.b;
  return Yuv{RoundByte(16.0 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0),
             RoundByte(128.0 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0),
             RoundByte(128.0 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0)};
}

Rgb YuvToRgb(uint8_t y, uint8_t u, uint8_t v) {
  const uint32_t pixel = Bgrx(y - 16, u - 128, v - 128);
  return Rgb{static_cast<uint8_t>(pixel >> 16), static_cast<uint8_t>(pixel >> 8),
             static_cast<uint8_t>(pixel)};
}

void Yuy2LineToBgrx(const uint8_t* line, int32_t width, uint32_t* out) {
  // Four bytes, Y U Y V, give two pixels with one U and V between them, so pixels are written in
  // pairs.
  for (int32_t x = 0; x < width; x += 2, line += 4) {
    const int32_t d = line[1] - 128, e = line[3] - 128;
    *out++ = Bgrx(line[0] - 16, d, e);
    *out++ = Bgrx(line[2] - 16, d, e);
  }
}
