/*
 * Keeps a picture's lines in one buffer, reached through a pointer table; the fills write visible
 * bytes only and leave the padding alone.
 */
#include "yuy2_picture.h"

#include <algorithm>

// `lines` and `lineBytes` must be declared before `bytes`, which they size; width 720 gives 2 *
// (720 + 16) = 1472 bytes a line.
Yuy2Picture::Yuy2Picture(int32_t pictureWidth, int32_t pictureLines, uint8_t padding)
    : width(pictureWidth),
      lines(std::min(pictureLines, kTableLines)),
      lineBytes(2 * static_cast<size_t>(std::max(pictureWidth, 0) + kPaddingPixels)),
      bytes(lineBytes * static_cast<size_t>(std::max(lines, 0)), padding),
      table(2 * kTableLines, nullptr) {
  for (int32_t y = 0; y < lines; ++y) table[static_cast<size_t>(y)] = bytes.data() + lineBytes * y;
}

void Yuy2Picture::Fill(uint8_t value) {
  for (int32_t y = 0; y < lines; ++y) std::fill(Line(y), Line(y) + 2 * width, value);
}

void Yuy2Picture::FillRandom(uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t y = 0; y < lines; ++y) {
    for (int32_t i = 0; i < 2 * width; ++i) {
      state = state * 1664525u + 1013904223u;
      // The top byte is used because this generator's low bits repeat after short periods.
      Line(y)[i] = static_cast<uint8_t>(state >> 24);
    }
  }
}

void Yuy2Picture::SetPixel(int32_t x, int32_t y, uint8_t luma, uint8_t u, uint8_t v) {
  // For x = 5 the pair starts at byte 8: luma goes to byte 10, chroma to 9 and 11.
  uint8_t* pair = Line(y) + 4 * (x / 2);
  pair[(x % 2) * 2] = luma;
  pair[1] = u;
  pair[3] = v;
}

void Yuy2Picture::FillWithBytePositions() {
  for (int32_t y = 0; y < lines; ++y)
    for (int32_t i = 0; i < 2 * width; ++i) Line(y)[i] = static_cast<uint8_t>(i);
}
