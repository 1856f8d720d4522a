#include "cells.h"

#include <cstring>

namespace vitrel {

namespace {

// Bytes of a YUY2 line: pixel x's luma is byte 2x; the chroma of its pair
// (pixels x - x mod 2 and the next) are bytes 1 and 3 of the pair.
inline uint32_t PairStart(uint32_t x) { return 4 * (x >> 1); }

// floor(sum / count) for the sums of a block (at most 100 x 255) as one
// multiplication: the error of the rounded-up reciprocal stays far below the
// smallest fraction 1 / count that would change the result.
constexpr int kReciprocalShift = 31;

struct Divider {
  explicit Divider(uint32_t count) : reciprocal(((1u << kReciprocalShift) + count - 1) / count) {}
  uint8_t operator()(uint32_t sum) const {
    return static_cast<uint8_t>((static_cast<uint64_t>(sum) * reciprocal) >> kReciprocalShift);
  }
  uint32_t reciprocal;
};

// A sample line of a cell: the source band it is read from and the bounds of
// the processed picture.
struct BandSampler {
  const uint8_t* const* band;  // the first of the block's lines
  uint32_t bandLines;          // lines of the band inside the picture
  uint32_t columns;
  uint32_t width;
  Divider fullBlock;

  Sample operator()(uint32_t x) const {
    uint32_t right = x + columns;
    if (right > width) right = width;
    uint32_t luma = 0, u = 0, v = 0;
    for (uint32_t j = 0; j < bandLines; ++j) {
      const uint8_t* line = band[j];
      for (uint32_t i = x; i < right; ++i) {
        const uint8_t* pair = line + PairStart(i);
        luma += line[2 * i];
        u += pair[1];
        v += pair[3];
      }
    }
    if (right - x == columns)
      return Sample{fullBlock(luma), fullBlock(v), fullBlock(u)};
    uint32_t count = (right - x) * bandLines;
    return Sample{static_cast<uint8_t>(luma / count), static_cast<uint8_t>(v / count),
                  static_cast<uint8_t>(u / count)};
  }
};

// Writes the samples of one cell line as whole pairs. Each completed pair
// holds the even sample's luma and U, the odd sample's luma and the mean of
// both V; an odd last sample also leaves the even luma and the mean U in the
// pair after the cell, as pixel-by-pixel writing does.
template <class Sampler>
void WriteCellLine(uint8_t* out, uint32_t pixels, uint32_t columns, const Sampler& sample) {
  uint32_t x = 0;
  uint32_t k = 0;
  for (; k + 2 < pixels; k += 2, out += 4, x += 2 * columns) {
    Sample even = sample(x);
    Sample odd = sample(x + columns);
    out[0] = even.luma;
    out[1] = even.u;
    out[2] = odd.luma;
    out[3] = static_cast<uint8_t>((even.v + odd.v) >> 1);
  }
  Sample even = sample(x);
  out[0] = even.luma;
  out[1] = even.u;
  if (k + 1 == pixels) {
    out[2] = even.luma;
    out[3] = even.v;
    return;
  }
  Sample odd = sample(x + columns);
  out[2] = odd.luma;
  out[3] = static_cast<uint8_t>((even.v + odd.v) >> 1);
  out[4] = even.luma;
  out[5] = static_cast<uint8_t>((odd.u + even.u) >> 1);
}

// Standard quality reads the bytes straight from the line: the sample at
// x = k * columns with k even begins its pair; the odd one lies 2 * columns
// bytes further, its chroma in the same pair (even columns) or in the pair
// that began one pixel earlier (odd columns).
void WritePointLine(uint8_t* out, const uint8_t* source, uint32_t pixels, uint32_t columns) {
  const uint32_t oddLuma = 2 * columns;
  const uint32_t oddU = (columns & 1) ? oddLuma - 1 : oddLuma + 1;
  const uint32_t oddV = oddU + 2;
  const uint32_t step = 4 * columns;
  uint32_t k = 0;
  for (; k + 2 < pixels; k += 2, out += 4, source += step) {
    out[0] = source[0];
    out[1] = source[1];
    out[2] = source[oddLuma];
    out[3] = static_cast<uint8_t>((source[3] + source[oddV]) >> 1);
  }
  out[0] = source[0];
  out[1] = source[1];
  if (k + 1 == pixels) {
    out[2] = source[0];
    out[3] = source[3];
    return;
  }
  out[2] = source[oddLuma];
  out[3] = static_cast<uint8_t>((source[3] + source[oddV]) >> 1);
  out[4] = source[0];
  out[5] = static_cast<uint8_t>((source[oddU] + source[1]) >> 1);
}

}  // namespace

int32_t BoundedWidth(int32_t width) { return width < kPlanePixels ? width : kPlanePixels; }

int32_t BoundedLines(int32_t lines) { return lines < kPlaneLines ? lines : kPlaneLines; }

CellGeometry CellOf(int32_t width, int32_t lines, uint32_t rows, uint32_t columns, uint32_t cell) {
  width = BoundedWidth(width);
  lines = BoundedLines(lines);
  CellGeometry geometry{0, 0, 0, 0};
  const int32_t sampledWidth = width - kUnsampledRightPixels;
  if (sampledWidth <= 0 || lines <= 0) return geometry;

  const uint32_t column = cell % columns;
  const uint32_t row = cell / columns;
  uint32_t left = column * (static_cast<uint32_t>(sampledWidth) / columns);
  geometry.left = static_cast<int32_t>(left & ~1u);
  geometry.pixels = static_cast<int32_t>((static_cast<uint32_t>(sampledWidth) + columns - 1) / columns);

  // A cell outside the grid (a grid made smaller while its last cell is
  // drawn) is cut at the bottom of the picture, so it never leaves the plane.
  const uint64_t top = static_cast<uint64_t>(row) * (static_cast<uint32_t>(lines) / rows);
  if (top >= static_cast<uint64_t>(lines)) return geometry;
  geometry.top = static_cast<int32_t>(top);
  uint32_t cellLines = (static_cast<uint32_t>(lines) + rows - 1) / rows;
  if (cellLines > static_cast<uint32_t>(lines - geometry.top)) cellLines = static_cast<uint32_t>(lines - geometry.top);
  geometry.lines = static_cast<int32_t>(cellLines);
  return geometry;
}

void ClearPlaneLines(uint8_t* plane, int32_t width, int32_t lines) {
  width = BoundedWidth(width);
  lines = BoundedLines(lines);
  if (width <= 0 || lines <= 0) return;
  const size_t bytes = 2 * static_cast<size_t>(width);
  for (size_t i = 0; i < bytes; i += 2) {
    plane[i] = kClearLuma;
    plane[i + 1] = kClearChroma;
  }
  for (int32_t y = 1; y < lines; ++y) memcpy(plane + y * kPlaneLineBytes, plane, bytes);
}

Sample SamplePixel(const uint8_t* const* source, uint32_t x, uint32_t y) {
  const uint8_t* pair = source[y] + PairStart(x);
  return Sample{(x & 1) ? pair[2] : pair[0], pair[3], pair[1]};
}

Sample SampleBlock(const uint8_t* const* source, uint32_t x, uint32_t y, uint32_t rows, uint32_t columns,
                   int32_t width, int32_t lines) {
  uint32_t luma = 0, v = 0, u = 0, count = 0;
  for (uint32_t i = x; i < x + columns && i < static_cast<uint32_t>(width); ++i) {
    for (uint32_t j = y; j < y + rows && j < static_cast<uint32_t>(lines); ++j) {
      Sample pixel = SamplePixel(source, i, j);
      luma += pixel.luma;
      v += pixel.v;
      u += pixel.u;
      ++count;
    }
  }
  if (count == 0) return Sample{0, 0, 0};
  return Sample{static_cast<uint8_t>(luma / count), static_cast<uint8_t>(v / count),
                static_cast<uint8_t>(u / count)};
}

void PutPixel(uint8_t* line, int32_t x, int32_t width, uint8_t luma, uint8_t v, uint8_t u) {
  uint8_t* at = line + 2 * x;
  if ((x & 1) == 0) {
    at[0] = luma;
    at[1] = u;
    at[2] = luma;
    at[3] = v;
    return;
  }
  if (x >= width - 1) return;
  const uint8_t oldLuma = at[0];
  const uint8_t oldV = at[1];
  const uint8_t oldU = at[-1];  // U of pixel x's own pair
  at[0] = luma;
  at[1] = static_cast<uint8_t>((v + oldV) / 2);
  at[2] = oldLuma;
  at[3] = static_cast<uint8_t>((u + oldU) / 2);
}

void ShrinkIntoCell(const ShrinkJob& job) {
  const int32_t width = BoundedWidth(job.width);
  const int32_t lines = BoundedLines(job.lines);
  const CellGeometry cell = CellOf(width, lines, job.rows, job.columns, job.cell);
  if (cell.pixels <= 0 || cell.lines <= 0) return;

  // The last sample lands at most on pixel width - 5, so an odd sample is
  // never at the right edge where pixel-by-pixel writing drops it.
  const uint32_t pixels = static_cast<uint32_t>(cell.pixels);
  const Divider fullBlock(job.rows * job.columns);
  for (int32_t j = 0; j < cell.lines; ++j) {
    const uint32_t y = static_cast<uint32_t>(j) * job.rows;
    uint8_t* out = job.plane + (cell.top + j) * kPlaneLineBytes + 2 * cell.left;
    if (!job.highQuality) {
      WritePointLine(out, job.source[y], pixels, job.columns);
      continue;
    }
    uint32_t bandLines = static_cast<uint32_t>(lines) - y;
    if (bandLines > job.rows) bandLines = job.rows;
    const BandSampler sampler{job.source + y, bandLines, job.columns, static_cast<uint32_t>(width),
                              bandLines == job.rows ? fullBlock : Divider(bandLines * job.columns)};
    WriteCellLine(out, pixels, job.columns, sampler);
  }
}

void ShrinkIntoCellReference(const ShrinkJob& job) {
  const int32_t width = BoundedWidth(job.width);
  const int32_t lines = BoundedLines(job.lines);
  if (width - kUnsampledRightPixels <= 0 || lines <= 0) return;
  const uint32_t column = job.cell % job.columns;
  const uint32_t row = job.cell / job.columns;
  uint32_t left = column * (static_cast<uint32_t>(width - kUnsampledRightPixels) / job.columns);
  if (left % 2 == 1) left -= 1;
  const uint32_t top = row * (static_cast<uint32_t>(lines) / job.rows);

  for (int32_t y = 0; y < lines; y += static_cast<int32_t>(job.rows)) {
    uint8_t* line = job.plane + (top + y / job.rows) * kPlaneLineBytes;
    for (int32_t x = 0; x < width - kUnsampledRightPixels; x += static_cast<int32_t>(job.columns)) {
      const Sample sample = job.highQuality ? SampleBlock(job.source, x, y, job.rows, job.columns, width, lines)
                                            : SamplePixel(job.source, x, y);
      PutPixel(line, static_cast<int32_t>(left + x / job.columns), width, sample.luma, sample.v, sample.u);
    }
  }
}

}  // namespace vitrel
