// The picture the main window shows, in RGB: the current picture, or the
// mosaic plug-in's output picture while it has one. Fields are shown and
// written with each line twice, so that they keep the frame's proportions.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// Writes `height` rows of `width` pixels (blue, green, red, unused) as a PNG
// file, each row `rowRepeat` times (HostError).
void WriteBgrxPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                  int32_t rowRepeat);

// The header of a top-down bitmap of 32-bit pixels (blue, green, red, unused).
BITMAPINFO BgrxBitmapInfo(int32_t width, int32_t height);

class ShownPicture {
 public:
  ShownPicture(int32_t width, int32_t lines, bool fieldLines);
  // A picture of another size, black; the pixel buffer keeps its room.
  void Resize(int32_t width, int32_t lines, bool fieldLines);

  // Converts YUY2 lines. Null lines, lines from `lineCount` on and pixels from
  // `usableWidth` on are shown black.
  void Convert(const uint8_t* const* yuy2, int32_t lineCount, int32_t usableWidth);

  // Stretches the picture over `area` of `dc`.
  void Paint(HDC dc, const RECT& area) const;

  // Writes the picture as a PNG file (HostError).
  void WritePng(const std::string& path) const;

  int32_t width() const { return pictureWidth; }
  int32_t height() const { return lines * (fieldLines ? 2 : 1); }

 private:
  int32_t pictureWidth;
  int32_t lines;
  bool fieldLines;
  std::vector<uint32_t> pixels;  // blue, green, red, unused; one row a picture line
};
