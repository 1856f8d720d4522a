// The per-line correction: a line resampled through one mapping block, or only
// its masked pixels painted black; either through the block's entries or
// through the compact program derived from them, which gives the same bytes.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "correction_tables.h"
#include "filter_forms.h"
#include "line_programs.h"

constexpr uint8_t kMaskLuma = 16;
constexpr uint8_t kMaskChroma = 128;

enum class LineProgramForm : uint8_t {
  kNone,          // the line goes through the block's entries
  kGathered,      // SSE2 where kWordGathered does not fit (the widest lines): pairs of neighbouring samples read one by one
  kWideShuffled,  // AVX2 and SSSE3: sixteen pixels a group picked from windows by byte shuffles,
                  // multiply-high where it is exact
  kWideGathered,  // AVX2 and SSSE3 for the narrowest blocks: each pixel's samples read from anywhere in the line
  kWordGathered,  // SSE2: each pixel's four samples read as one 32-bit word (line_pass_sse2.h)
};

inline bool IsWideForm(LineProgramForm form) {
  return form == LineProgramForm::kWideShuffled || form == LineProgramForm::kWideGathered;
}

// A block's program: its visible output pixels first .. end - 1 and the
// groups that resample them, in storage that its owner keeps.
struct LineProgram {
  LineProgramForm form;
  int32_t first;
  int32_t end;
  void* groups;  // the SSE2 forms' groups
#if defined(__SSE2__)
  line_programs::WideProgram wide;
#endif
};

// Bytes of storage (aligned to 32) that deriving the program of `count`
// visible pixels may need in any form.
size_t ProgramCapacity(int32_t count);
// The bytes that the derived program uses of its storage.
size_t ProgramBytes(const LineProgram& program);

// The program of the visible entries block[first .. end-1] of a picture
// `width` wide, in the most capable form that `form` allows, every group fits
// and `capacity` bytes hold, into `storage`; of form kNone when none fits
// (and in the portable form). The SSE2 and SSSE3 forms fit in
// ProgramCapacity(end - first) bytes.
LineProgram DeriveLineProgram(const MapEntry* block, int32_t width, int32_t first, int32_t end, FilterForm form,
                              void* storage, size_t capacity);
// The same program moved into `storage` of ProgramBytes(program) bytes.
LineProgram MoveLineProgram(const LineProgram& program, void* storage);

// The working memory of the line passes: the planes that a line, or two run
// together, are split into (line_programs::kWorkPlaneBytes, aligned to 32)
// and a line of 2 * width bytes for the entries' pass.
struct LineWork {
  uint8_t* planes;
  uint8_t* scratchLine;
};

// A YUY2 line of `width` pixels through a block's entries (block[0 ..
// width-1]), or through its program.
void CorrectLineThroughEntries(uint8_t* line, const MapEntry* block, int32_t width, bool maskOnly,
                               const LineWork& work);
void RunLineProgram(const LineProgram& program, uint8_t* line, int32_t width, bool maskOnly, const LineWork& work);
// Two YUY2 lines through the same block's program: together where its form
// shares the reading of its groups between them (the SSE2 word programs),
// else one after the other.
void RunLineProgramOnTwoLines(const LineProgram& program, uint8_t* const lines[2], int32_t width,
                              const LineWork& work);

// A masked pixel's two bytes, as a 16-bit value in memory order: luma first
// (YUY2, YVYU) or chroma first (UYVY).
constexpr uint16_t kBlackPair = kMaskLuma | kMaskChroma << 8;
constexpr uint16_t kBlackPairSwapped = kMaskChroma | kMaskLuma << 8;

// Pixels from .. to - 1 as `pair`. Every pixel holds the same two bytes, so
// the stores may overlap: a run of n pixels takes at most two stores of the
// widest size that fits n, or 16 bytes at a time and one last store that ends
// at the run's end.
inline void PaintPairs(uint8_t* line, int32_t from, int32_t to, uint16_t pair) {
  const int32_t count = to - from;
  if (count <= 0) return;
  uint8_t* at = line + 2 * from;
  uint8_t* end = line + 2 * to;
#if defined(__SSE2__)
  const __m128i black = _mm_set1_epi16(static_cast<int16_t>(pair));
  if (count >= 8) {
    for (; at + 16 < end; at += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(at), black);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(end - 16), black);
    return;
  }
  if (count >= 4) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), black);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(end - 8), black);
    return;
  }
#endif
  const uint32_t two = pair | static_cast<uint32_t>(pair) << 16;
  if (count >= 2) {
    for (; at + 4 < end; at += 4) memcpy(at, &two, 4);
    memcpy(end - 4, &two, 4);
    return;
  }
  memcpy(at, &pair, 2);
}

// The masked pixels of a line of any kind, every pixel outside first .. end - 1,
// painted black.
inline void PaintMargins(uint8_t* line, int32_t width, int32_t first, int32_t end, line_programs::WideLine kind) {
  using line_programs::WideLine;
  switch (kind) {
    case WideLine::kYuy2:
    case WideLine::kYvyu:
      PaintPairs(line, 0, first, kBlackPair);
      PaintPairs(line, end, width, kBlackPair);
      break;
    case WideLine::kUyvy:
      PaintPairs(line, 0, first, kBlackPairSwapped);
      PaintPairs(line, end, width, kBlackPairSwapped);
      break;
    case WideLine::kLuma:
    case WideLine::kChroma: {
      const uint8_t black = kind == WideLine::kLuma ? kMaskLuma : kMaskChroma;
      memset(line, black, first);
      memset(line + end, black, width - end);
      break;
    }
  }
}

#if defined(__SSE2__)
// A line of any kind through a program of an AVX2 form, its margins
// painted black.
void RunWideLine(const LineProgram& program, uint8_t* line, int32_t width, line_programs::WideLine kind,
                 const LineWork& work);
// A 4:2:0 luma line and its chroma line (U, V interleaved) through one
// 16-pixel program, and the luma line `next` after it where not null (it
// uses the same block); with chromaInPlanes the chroma source is in
// work.planes' chroma plane already and `chroma` takes the result.
void RunWideLumaAndChromaLines(const LineProgram& program, uint8_t* luma, uint8_t* chroma, uint8_t* next,
                               int32_t width, bool chromaInPlanes, const LineWork& work);
#endif
