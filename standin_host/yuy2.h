// Colour conversions of the host: BT.601 with limited range (luma 16 to 235,
// chroma 16 to 240), the form the plug-ins see.
#pragma once

#include <cstdint>

struct Rgb {
  uint8_t r, g, b;
};

struct Yuv {
  uint8_t y, u, v;
};

Yuv RgbToYuv(Rgb colour);
Rgb YuvToRgb(uint8_t y, uint8_t u, uint8_t v);

// Converts one YUY2 line of `width` pixels (an even number) into 32-bit pixels laid out as a
// Windows DIB wants them (blue, green, red, unused).
void Yuy2LineToBgrx(const uint8_t* line, int32_t width, uint32_t* out);
