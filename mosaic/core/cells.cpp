#include "cells.h"

#include <string.h>

#include "block_divider.h"
#include "block_pairs.h"

namespace vitrel {

namespace {

// Bytes of a YUY2 line: pixel x's luma is byte 2x; the chroma of its pair
// (pixels x - x mod 2 and the next) are bytes 1 and 3 of the pair.
inline uint32_t PairStart(uint32_t x) { return 4 * (x >> 1); }

// The blocks of a band from the sums of its bytes, `sums` [i] being the sum
// of byte 2 * `first` + i of the band's lines (`first` even). A block cut by
// the right edge of what blocks may average is the mean of its part inside.
struct SumsSampler {
  const uint16_t* sums;
  uint32_t first;
  uint32_t bandLines;
  uint32_t columns;
  uint32_t width;        // pixels a block may average
  BlockDivider divide;  // for a block of `columns` pixels on the band's lines

  Sample operator()(uint32_t x) const {
    uint32_t right = x + columns;
    if (right > width) right = width;
    uint32_t luma = 0, u = 0, v = 0;
    for (uint32_t i = x - first; i < right - first; ++i) {
      luma += sums[2 * i];
      u += sums[PairStart(i) + 1];
      v += sums[PairStart(i) + 3];
    }
    if (right - x == columns) return Sample{divide(luma), divide(v), divide(u)};
    uint32_t count = (right - x) * bandLines;
    return Sample{static_cast<uint8_t>(luma / count), static_cast<uint8_t>(v / count),
                  static_cast<uint8_t>(u / count)};
  }
};

inline void StorePair(uint8_t* out, uint8_t luma0, uint8_t u, uint8_t luma1, uint8_t v) {
  const uint8_t pair[4] = {luma0, u, luma1, v};
  memcpy(out, pair, sizeof pair);
}

// Writes samples `k` (even) to `pixels` - 1 of one cell line as whole pairs,
// `out` at the pair of sample k. Each completed pair holds the even sample's
// luma and U, the odd sample's luma and the mean of both V; an odd last
// sample also leaves the even luma and the mean U in the pair after the
// cell, as pixel-by-pixel writing does.
template <class Sampler>
void WriteCellLine(uint8_t* out, uint32_t k, uint32_t pixels, uint32_t columns, const Sampler& sample) {
  uint32_t x = k * columns;
  for (; k + 2 < pixels; k += 2, out += 4, x += 2 * columns) {
    const Sample even = sample(x);
    const Sample odd = sample(x + columns);
    StorePair(out, even.luma, even.u, odd.luma, static_cast<uint8_t>((even.v + odd.v) >> 1));
  }
  const Sample even = sample(x);
  if (k + 1 == pixels) {
    StorePair(out, even.luma, even.u, even.luma, even.v);
    return;
  }
  const Sample odd = sample(x + columns);
  StorePair(out, even.luma, even.u, odd.luma, static_cast<uint8_t>((even.v + odd.v) >> 1));
  out[4] = even.luma;
  out[5] = static_cast<uint8_t>((odd.u + even.u) >> 1);
}

// Standard quality reads the bytes straight from the line, a pair of
// samples from two words: the sample at x = k * C with k even begins its
// pair (luma, U, -, V); the odd one lies 2C bytes further, its V right after
// its luma (C odd: the pair began one pixel earlier) or three bytes after it
// (C even). The words are little-endian, as the pairs on x86.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "YUY2 pairs are read as little-endian words");

inline uint32_t Load32(const uint8_t* bytes) {
  uint32_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

inline uint32_t Load16(const uint8_t* bytes) {
  uint16_t word;
  memcpy(&word, bytes, sizeof word);
  return word;
}

// The pairs of a cell line, its last one excepted, whose 2C source pixels lie
// inside the first `width` pixels of the lines: the pairs that the vector
// forms write.
inline uint32_t PairsInside(uint32_t pixels, uint32_t width, uint32_t columns) {
  const uint32_t beforeTheLast = (pixels - 1) / 2;
  const uint32_t inside = width / (2 * columns);
  return beforeTheLast < inside ? beforeTheLast : inside;
}

// `lineBytes` bounds what may be read of the source line.
template <uint32_t C, ShrinkForm kForm>
void WritePointLine(uint8_t* __restrict out, const uint8_t* __restrict source, uint32_t pixels, uint32_t lineBytes) {
  constexpr uint32_t kOddLuma = 2 * C;
  constexpr uint32_t kOddU = (C & 1) ? kOddLuma - 1 : kOddLuma + 1;
  constexpr uint32_t kOddVShift = (C & 1) ? 8 : 24;  // in the word at the odd luma
  uint32_t k = 0;
#if defined(__SSE2__)
  if constexpr (kForm != ShrinkForm::kPortable) {
    const uint32_t pairs = PairsInside(pixels, lineBytes / 2, C);
    if (pairs >= kPairsAtOnce) {
      if constexpr (kForm == ShrinkForm::kAvx2) {
        WritePointPairsAvx2(out, source, C, pairs);
      } else {
        WritePointPairsSse2(out, source, C, pairs);
      }
      k = 2 * pairs;
      out += 4 * pairs;
      source += 4 * C * pairs;
    }
  }
#endif
  (void)lineBytes;
  for (; k + 2 < pixels; k += 2, out += 4, source += 4 * C) {
    const uint32_t even = Load32(source);
    const uint32_t odd = (C & 1) ? Load16(source + kOddLuma) : Load32(source + kOddLuma);
    const uint32_t v = ((even >> 24) + ((odd >> kOddVShift) & 0xFF)) >> 1;
    const uint32_t pair = (even & 0xFFFF) | ((odd & 0xFF) << 16) | (v << 24);
    memcpy(out, &pair, sizeof pair);
  }
  if (k + 1 == pixels) {
    StorePair(out, source[0], source[1], source[0], source[3]);
    return;
  }
  const uint8_t oddV = source[kOddLuma + kOddVShift / 8];
  StorePair(out, source[0], source[1], source[kOddLuma], static_cast<uint8_t>((source[3] + oddV) >> 1));
  out[4] = source[0];
  out[5] = static_cast<uint8_t>((source[kOddU] + source[1]) >> 1);
}

constexpr uint32_t kChunkBytes = 16;

// Bytes `at` to `at` + 15 of a band's lines summed, 16 bits each (at most
// 10 x 255), so that the sums stay in registers across the lines.
inline void SumChunk(uint16_t* __restrict sums, const uint8_t* const* band, uint32_t lines, uint32_t at) {
  uint16_t chunk[kChunkBytes];
  const uint8_t* first = band[0] + at;
  for (uint32_t t = 0; t < kChunkBytes; ++t) chunk[t] = first[t];
  for (uint32_t j = 1; j < lines; ++j) {
    const uint8_t* line = band[j] + at;
    for (uint32_t t = 0; t < kChunkBytes; ++t) chunk[t] = static_cast<uint16_t>(chunk[t] + line[t]);
  }
  memcpy(sums, chunk, sizeof chunk);
}

// Bytes `from` to `from` + `bytes` - 1 of a band's lines summed, a chunk at a
// time. The last chunk ends at the last byte and may begin before `from`
// (never before the lines' start): when fewer than sixteen bytes are summed
// from inside the lines, `sums` needs room for sixteen sums before it.
void SumBand(uint16_t* __restrict sums, const uint8_t* const* band, uint32_t lines, uint32_t from, uint32_t bytes) {
  if (from + bytes < kChunkBytes) {
    for (uint32_t i = 0; i < bytes; ++i) {
      uint32_t sum = 0;
      for (uint32_t j = 0; j < lines; ++j) sum += band[j][from + i];
      sums[i] = static_cast<uint16_t>(sum);
    }
    return;
  }
  uint32_t i = 0;
  for (; i + kChunkBytes <= bytes; i += kChunkBytes) SumChunk(sums + i, band, lines, from + i);
  if (i < bytes) SumChunk(sums + bytes - kChunkBytes, band, lines, from + bytes - kChunkBytes);
}

// The luma, U and V sums of the block of C pixels that begins `first` pixels
// after an even pixel, from the band's byte sums at that even pixel.
template <uint32_t C, uint32_t first>
inline void SumBlock(const uint16_t* sums, uint32_t* luma, uint32_t* u, uint32_t* v) {
  uint32_t l = 0, cu = 0, cv = 0;
#pragma GCC unroll 10
  for (uint32_t i = first; i < first + C; ++i) {
    l += sums[2 * i];
    cu += sums[4 * (i / 2) + 1];
    cv += sums[4 * (i / 2) + 3];
  }
  *luma = l;
  *u = cu;
  *v = cv;
}

// High quality, one pair at a time: the pairs of whole blocks from the
// band's byte sums at constant offsets, the last samples, whose block may be
// cut by the right edge, through the sampler.
template <uint32_t C>
void WriteBlockLinePortable(uint8_t* __restrict out, const uint8_t* const* band, uint32_t bandLines, uint32_t pixels,
                            uint32_t width, const BlockDivider& divide) {
  uint16_t sums[kPlaneLineBytes];
  SumBand(sums, band, bandLines, 0, 2 * width);
  const uint32_t pairs = PairsInside(pixels, width, C);
  const uint16_t* at = sums;
  for (uint32_t p = 0; p < pairs; ++p, out += 4, at += 4 * C) {
    // The even block is divided before the odd one is summed, which keeps
    // few values alive at once on 32-bit x86.
    uint32_t luma, u, v;
    SumBlock<C, 0>(at, &luma, &u, &v);
    const uint32_t evenLumaAndU = divide(luma) | (static_cast<uint32_t>(divide(u)) << 8);
    const uint32_t evenV = divide(v);
    SumBlock<C, C>(at, &luma, &u, &v);
    const uint32_t pair =
        evenLumaAndU | (static_cast<uint32_t>(divide(luma)) << 16) | (((evenV + divide(v)) >> 1) << 24);
    memcpy(out, &pair, sizeof pair);
  }
  WriteCellLine(out, 2 * pairs, pixels, C, SumsSampler{sums, 0, bandLines, C, width, divide});
}

#if defined(__SSE2__)
// High quality in a vector form where both blocks of a pair lie whole in the
// `width` pixels that blocks may average; the rest of the line, at most two
// samples or what lies within 2C pixels of that edge, from the sums of the
// 4C bytes or fewer that its blocks read.
template <uint32_t C, ShrinkForm kForm>
void WriteBlockLineInVectors(uint8_t* __restrict out, const uint8_t* const* band, uint32_t bandLines, uint32_t pixels,
                             uint32_t width, const BlockDivider& divide) {
  const uint32_t pairs = PairsInside(pixels, width, C);
  if (pairs < kPairsAtOnce) return WriteBlockLinePortable<C>(out, band, bandLines, pixels, width, divide);
  if constexpr (kForm == ShrinkForm::kAvx2) {
    WriteWholeBlockPairsAvx2(out, band, bandLines, C, pairs, divide);
  } else {
    WriteWholeBlockPairsSse2(out, band, bandLines, C, pairs, divide);
  }
  // The rest reads pixels first to end - 1 and the chroma of end - 1's pair;
  // its last chunk of sums may begin among the pairs before.
  const uint32_t first = 2 * pairs * C;
  const uint32_t end = pixels * C < width ? pixels * C : width;
  uint16_t room[kChunkBytes + 4 * C];
  uint16_t* sums = room + kChunkBytes;
  SumBand(sums, band, bandLines, 2 * first, PairStart(end + 1) - 2 * first);
  WriteCellLine(out + 4 * pairs, 2 * pairs, pixels, C, SumsSampler{sums, first, bandLines, C, width, divide});
}
#endif

// The pixels a high-quality block may average: those whose pair lies wholly
// in the line's 2 x width bytes, so an odd width's last pixel is left out.
inline int32_t AveragedWidth(int32_t width) { return width & ~1; }

template <uint32_t C, ShrinkForm kForm>
void ShrinkLines(const ShrinkJob& job, const CellGeometry& cell, int32_t width, int32_t lines) {
  const uint32_t pixels = static_cast<uint32_t>(cell.pixels);
  const BlockDivider fullBlock(job.rows * C);
  const uint32_t blockWidth = static_cast<uint32_t>(AveragedWidth(width));
  for (int32_t j = 0; j < cell.lines; ++j) {
    const uint32_t y = static_cast<uint32_t>(j) * job.rows;
    uint8_t* out = job.plane + (cell.top + j) * kPlaneLineBytes + 2 * cell.left;
    uint32_t bandLines = static_cast<uint32_t>(lines) - y;
    if (bandLines > job.rows) bandLines = job.rows;
    // A block of one pixel is that pixel, as standard quality reads it (the
    // vector forms divide by two pixels or more).
    if (!job.highQuality || bandLines * C == 1) {
      WritePointLine<C, kForm>(out, job.source[y], pixels, 2 * static_cast<uint32_t>(width));
      continue;
    }
    const BlockDivider divide = bandLines == job.rows ? fullBlock : BlockDivider(bandLines * C);
#if defined(__SSE2__)
    if constexpr (kForm != ShrinkForm::kPortable) {
      WriteBlockLineInVectors<C, kForm>(out, job.source + y, bandLines, pixels, blockWidth, divide);
      continue;
    }
#endif
    WriteBlockLinePortable<C>(out, job.source + y, bandLines, pixels, blockWidth, divide);
  }
}

// The fast routines take grids of up to 10 x 10, as the settings allow: a
// block's sums fit 16 bits and BlockDivider is exact.
constexpr uint32_t kLargestGrid = 10;

template <ShrinkForm kForm>
void ShrinkIn(const ShrinkJob& job) {
  const int32_t width = BoundedWidth(job.width);
  const int32_t lines = BoundedLines(job.lines);
  if (job.rows > kLargestGrid || job.columns > kLargestGrid) return ShrinkIntoCellReference(job);
  const CellGeometry cell = CellOf(width, lines, job.rows, job.columns, job.cell);
  if (cell.pixels <= 0 || cell.lines <= 0) return;
  // The last sample lands at most on pixel width - 5, so an odd sample is
  // never at the right edge where pixel-by-pixel writing drops it.
  switch (job.columns) {
    case 1: return ShrinkLines<1, kForm>(job, cell, width, lines);
    case 2: return ShrinkLines<2, kForm>(job, cell, width, lines);
    case 3: return ShrinkLines<3, kForm>(job, cell, width, lines);
    case 4: return ShrinkLines<4, kForm>(job, cell, width, lines);
    case 5: return ShrinkLines<5, kForm>(job, cell, width, lines);
    case 6: return ShrinkLines<6, kForm>(job, cell, width, lines);
    case 7: return ShrinkLines<7, kForm>(job, cell, width, lines);
    case 8: return ShrinkLines<8, kForm>(job, cell, width, lines);
    case 9: return ShrinkLines<9, kForm>(job, cell, width, lines);
    case 10: return ShrinkLines<10, kForm>(job, cell, width, lines);
  }
}

// The best form, found on first use: loading the library runs no code.
ShrinkForm BestForm() {
#if defined(__SSE2__)
  static int8_t best = -1;
  if (best < 0) best = static_cast<int8_t>(ProcessorRunsAvx2() ? ShrinkForm::kAvx2 : ShrinkForm::kSse2);
  return static_cast<ShrinkForm>(best);
#else
  return ShrinkForm::kPortable;
#endif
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

bool ShrinkFormAvailable(ShrinkForm form) { return form <= BestForm(); }

const char* ShrinkFormName(ShrinkForm form) {
  switch (form) {
    case ShrinkForm::kPortable: return "portable";
    case ShrinkForm::kSse2: return "SSE2";
    case ShrinkForm::kAvx2: return "AVX2";
  }
  return "?";
}

void ShrinkIntoCellAs(ShrinkForm form, const ShrinkJob& job) {
  if (!ShrinkFormAvailable(form)) form = ShrinkForm::kPortable;
  switch (form) {
    case ShrinkForm::kPortable: return ShrinkIn<ShrinkForm::kPortable>(job);
    case ShrinkForm::kSse2: return ShrinkIn<ShrinkForm::kSse2>(job);
    case ShrinkForm::kAvx2: return ShrinkIn<ShrinkForm::kAvx2>(job);
  }
}

void ShrinkIntoCell(const ShrinkJob& job) { ShrinkIntoCellAs(BestForm(), job); }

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
      const Sample sample = job.highQuality ? SampleBlock(job.source, x, y, job.rows, job.columns,
                                                          AveragedWidth(width), lines)
                                            : SamplePixel(job.source, x, y);
      PutPixel(line, static_cast<int32_t>(left + x / job.columns), width, sample.luma, sample.v, sample.u);
    }
  }
}

}  // namespace vitrel
