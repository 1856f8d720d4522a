// Synthetic YUY2 pictures in the host's form: a table of line pointers, as
// VideoFrameInfo::pictures holds them. Portable: the pixel core's tests use
// them natively, the plug-in's tests copy Lines() into a VideoFrameInfo.
//
//   Yuy2Picture picture(720, 288);
//   picture.FillRandom(7);                 // or Fill / SetPixel
//   job.source = picture.Lines();          // 600 line pointers
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class Yuy2Picture {
 public:
  // The host's tables hold 600 lines; entries past the picture's own lines
  // (and the 600 entries behind the table) are null, so that a read past them
  // fails at once.
  static constexpr int32_t kTableLines = 600;
  // Every line has room for this many pixels behind its width, so that a read
  // just past the right edge stays in the buffer and sees `padding` bytes.
  static constexpr int32_t kPaddingPixels = 16;

  Yuy2Picture(int32_t width, int32_t lines, uint8_t padding = 0xEE);

  void Fill(uint8_t value);
  void FillRandom(uint32_t seed);
  // Pixel x's luma; the chroma belong to its pair and are shared with its
  // neighbour.
  void SetPixel(int32_t x, int32_t y, uint8_t luma, uint8_t u, uint8_t v);
  // Sets byte i of every line to i (mod 256): a sample then tells which
  // bytes it was read from.
  void FillWithBytePositions();

  uint8_t* const* Lines() const { return table.data(); }
  uint8_t* Line(int32_t y) const { return table[static_cast<size_t>(y)]; }
  int32_t Width() const { return width; }
  int32_t LineCount() const { return lines; }

 private:
  int32_t width;
  int32_t lines;
  size_t lineBytes;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t*> table;
};
