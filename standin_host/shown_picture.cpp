/*
 * Holds one picture as 32-bit pixels, row after row without padding, and paints it to a window or
 * writes it as a PNG file. The constructor and Resize set the size and clear the picture to black,
 * and Convert fills it from YUY2 lines. Rows are found at y * pictureWidth, so the size fields and
 * the length of pixels must change together, as they do in Resize.
 */
#include "shown_picture.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cstring>

#include "host_error.h"
#include "yuy2.h"

ShownPicture::ShownPicture(int32_t width, int32_t lines, bool fieldLines)
    : pictureWidth(width),
      lines(lines),
      fieldLines(fieldLines),
      pixels(static_cast<size_t>(width) * lines, 0) {}

void ShownPicture::Resize(int32_t width, int32_t lineCount, bool showFields) {
  pictureWidth = width;
  lines = lineCount;
  fieldLines = showFields;
  pixels.assign(static_cast<size_t>(width) * lineCount, 0);
}

void ShownPicture::Convert(const uint8_t* const* yuy2, int32_t lineCount, int32_t usableWidth) {
  // YUY2 keeps pixels in pairs that share their colour, so an odd width is rounded down: 721
  // becomes 720.
  const int32_t convertedWidth = std::min(pictureWidth, usableWidth) & ~1;
  for (int32_t y = 0; y < lines; ++y) {
    uint32_t* row = &pixels[static_cast<size_t>(y) * pictureWidth];
    int32_t done = 0;
    // A line beyond lineCount or with a null pointer leaves done at 0, so the whole row turns
    // black.
    if (y < lineCount && yuy2[y]) {
      Yuy2LineToBgrx(yuy2[y], convertedWidth, row);
      done = convertedWidth;
    }
    // Also overwrites what an earlier picture left to the right of a narrower one.
    std::fill(row + done, row + pictureWidth, 0u);
  }
}

BITMAPINFO BgrxBitmapInfo(int32_t width, int32_t height) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top line first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

void ShownPicture::Paint(HDC dc, const RECT& area) const {
  const BITMAPINFO info = BgrxBitmapInfo(pictureWidth, lines);
  // Surplus lines are dropped when the picture shrinks, not blended.
  SetStretchBltMode(dc, COLORONCOLOR);
  StretchDIBits(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, 0, 0,
                pictureWidth, lines, pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

void ShownPicture::WritePng(const std::string& path) const {
  // A field has half the lines of its frame, so each line is written twice to keep the
  // proportions: 288 lines give an image of 576.
  WriteBgrxPng(path, pixels.data(), pictureWidth, lines, fieldLines ? 2 : 1);
}

void WriteBgrxPng(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height,
                  int32_t rowRepeat) {
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * 3 * height * rowRepeat);
  uint8_t* out = rgb.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint32_t* row = &pixels[static_cast<size_t>(y) * width];
    uint8_t* first = out;
    // The shifts take red, green and blue from a pixel and drop its top byte: 0x00123456 becomes
    // the bytes 0x12, 0x34, 0x56.
    for (int32_t x = 0; x < width; ++x) {
      *out++ = static_cast<uint8_t>(row[x] >> 16);
      *out++ = static_cast<uint8_t>(row[x] >> 8);
      *out++ = static_cast<uint8_t>(row[x]);
    }
    // Here out already points past the row just written, so the copies follow it directly. With
    // rowRepeat 1 the loop does nothing.
    for (int32_t copy = 1; copy < rowRepeat; ++copy, out += 3 * width)
      std::memcpy(out, first, static_cast<size_t>(3) * width);
  }
  // The function returns zero on failure. The last argument is the byte distance between rows,
  // which is 3 * width as the rows have no padding.
  if (!stbi_write_png(path.c_str(), width, height * rowRepeat, 3, rgb.data(), 3 * width))
    throw HostError(HostError::kRunFailed, "cannot write the snapshot " + path);
}
