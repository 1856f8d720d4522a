#include "line_pass.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "quadrel_filter.h"

uint8_t scratchLine[2 * kMaxWidth];

namespace {

constexpr int32_t kWeightShift = 10;

void PaintMasked(uint8_t* line, int32_t from, int32_t to) {
  for (int32_t j = from; j < to; ++j) {
    line[2 * j] = kMaskLuma;
    line[2 * j + 1] = kMaskChroma;
  }
}

void CorrectLineThroughEntries(uint8_t* line, const MapEntry* block, int32_t width) {
  if (DoOnlyMasking != 0) {
    for (int32_t j = 0; j < width; ++j)
      if (IsMasked(block[j])) PaintMasked(line, j, j + 1);
    return;
  }
  for (int32_t j = 0; j < width; ++j) {
    const MapEntry& e = block[j];
    if (IsMasked(e)) {
      scratchLine[2 * j] = kMaskLuma;
      scratchLine[2 * j + 1] = kMaskChroma;
      continue;
    }
    scratchLine[2 * j] = static_cast<uint8_t>(
        (line[e.lumaLeft] * e.weightLeft + line[e.lumaRight] * e.weightRight) >> kWeightShift);
    scratchLine[2 * j + 1] = static_cast<uint8_t>(
        (line[e.chromaLeft] * e.weightLeft + line[e.chromaRight] * e.weightRight) >> kWeightShift);
  }
  std::memcpy(line, scratchLine, 2 * static_cast<size_t>(width));
}

#if defined(__SSE2__)

// The line programs. A block's visible pixels form one run [first, end); the
// line is first split into a luma, a U and a V plane, where both samples of
// every visible pixel are neighbours (s, s + 1): the entry rule pairs luma
// pixels L and L + 1 and chroma pixels A and A + 2 of the same kind. A pixel
// whose two samples are one (a whole position, or a sample held inside the
// line) reads (s, s + 1) with the weights (left + right, 0), which gives the
// same sum. Eight pixels are then made at once by multiply-adding the gathered
// pairs with their weights, exactly the entries' integer arithmetic.
constexpr int32_t kGroupPixels = 8;
constexpr int32_t kPlanePadding = 16;  // room for the unused neighbour of a plane's last sample
constexpr int32_t kLumaPlane = 0;
constexpr int32_t kUPlane = kLumaPlane + kMaxWidth + kPlanePadding;
constexpr int32_t kVPlane = kUPlane + kMaxWidth / 2 + kPlanePadding;
constexpr int32_t kPlaneBytes = kVPlane + kMaxWidth / 2 + kPlanePadding;
// A sum of weights above this could give more than 255 from 255 and differ
// from the entries' byte store; such an entry, which the builders never make,
// leaves its block without a program.
constexpr int32_t kMaxWeightSum = kWeightOne + 1;

struct alignas(16) PixelGroup {
  int16_t lumaWeights[2 * kGroupPixels];    // left, right for each pixel
  int16_t chromaWeights[2 * kGroupPixels];
  uint16_t lumaSource[kGroupPixels];        // offsets in sourcePlanes
  uint16_t chromaSource[kGroupPixels];
};

struct LineProgram {
  uint32_t generation;  // the mappingGeneration it was derived from; 0: none
  int32_t width;
  int32_t first;  // visible output pixels: first .. end - 1
  int32_t end;
  int32_t firstGroup;  // in programGroups
};

constexpr int32_t kMaxGroupsPerBlock = kMaxWidth / kGroupPixels;
// Lines 1 to 575 use at most 575 different blocks.
constexpr int32_t kMaxGroups = kMaxHeight * kMaxGroupsPerBlock;

LineProgram linePrograms[kMaxWidth + 1];
PixelGroup programGroups[kMaxGroups];
alignas(16) uint8_t sourcePlanes[kPlaneBytes];

bool ProgramIsCurrent(const LineProgram& program) {
  return program.generation != 0 && program.generation == mappingGeneration &&
         program.width == builtWidth;
}

bool WeightsFit(const MapEntry& e) {
  return e.weightLeft >= 0 && e.weightRight >= 0 && e.weightLeft + e.weightRight <= kMaxWeightSum;
}

// One sample pair of a pixel: pixels `left` and `right` (`right` = `left` or
// `left` + `step`) of a plane whose pixel n lies at plane + n / step.
bool DerivePair(int32_t plane, int32_t step, int32_t left, int32_t right, const MapEntry& e,
                uint16_t* source, int16_t* weights) {
  *source = static_cast<uint16_t>(plane + left / step);
  if (right == left + step) {
    weights[0] = static_cast<int16_t>(e.weightLeft);
    weights[1] = static_cast<int16_t>(e.weightRight);
  } else if (right == left) {
    weights[0] = static_cast<int16_t>(e.weightLeft + e.weightRight);
    weights[1] = 0;
  } else {
    return false;
  }
  return true;
}

bool DerivePixel(const MapEntry& e, int32_t width, int32_t lane, PixelGroup* group) {
  if (!WeightsFit(e)) return false;
  const int32_t lumaLeft = e.lumaLeft, lumaRight = e.lumaRight;
  if (lumaLeft < 0 || lumaRight < 0 || (lumaLeft & 1) || (lumaRight & 1)) return false;
  if (lumaLeft / 2 >= width || lumaRight / 2 >= width) return false;
  if (!DerivePair(kLumaPlane, 1, lumaLeft / 2, lumaRight / 2, e, &group->lumaSource[lane],
                  &group->lumaWeights[2 * lane]))
    return false;
  const int32_t chromaLeft = e.chromaLeft, chromaRight = e.chromaRight;
  if (chromaLeft < 1 || chromaRight < 1 || !(chromaLeft & 1) || !(chromaRight & 1)) return false;
  const int32_t a = (chromaLeft - 1) / 2, b = (chromaRight - 1) / 2;
  if (a >= width || b >= width || ((a ^ b) & 1)) return false;
  // Pixel n's chroma is U n/2 for an even n, V n/2 for an odd one.
  const int32_t plane = (a & 1) ? kVPlane : kUPlane;
  return DerivePair(plane, 2, a - (a & 1), b - (b & 1), e, &group->chromaSource[lane],
                    &group->chromaWeights[2 * lane]);
}

bool DeriveProgram(int32_t k, int32_t width, int32_t* groupsUsed) {
  const MapEntry* block = mappingBlocks[k];
  int32_t first = 0;
  while (first < width && IsMasked(block[first])) ++first;
  int32_t end = width;
  while (end > first && IsMasked(block[end - 1])) --end;
  const int32_t count = end - first;
  const int32_t groupCount = (count + kGroupPixels - 1) / kGroupPixels;
  if (*groupsUsed + groupCount > kMaxGroups) return false;
  PixelGroup* groups = programGroups + *groupsUsed;
  for (int32_t n = 0; n < groupCount * kGroupPixels; ++n) {
    PixelGroup* group = &groups[n / kGroupPixels];
    const int32_t lane = n % kGroupPixels;
    if (n >= count) {  // past the run: read anything, weigh nothing, store nothing
      group->lumaSource[lane] = group->chromaSource[lane] = 0;
      group->lumaWeights[2 * lane] = group->lumaWeights[2 * lane + 1] = 0;
      group->chromaWeights[2 * lane] = group->chromaWeights[2 * lane + 1] = 0;
      continue;
    }
    const MapEntry& e = block[first + n];
    if (IsMasked(e) || !DerivePixel(e, width, lane, group)) return false;
  }
  linePrograms[k] = LineProgram{mappingGeneration, width, first, end, *groupsUsed};
  *groupsUsed += groupCount;
  return true;
}

inline int LoadPair(const uint8_t* p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
  return pair;
}

inline __m128i GatherPairs(const uint16_t* source) {
  __m128i v = _mm_cvtsi32_si128(LoadPair(sourcePlanes + source[0]));
  v = _mm_insert_epi16(v, LoadPair(sourcePlanes + source[1]), 1);
  v = _mm_insert_epi16(v, LoadPair(sourcePlanes + source[2]), 2);
  v = _mm_insert_epi16(v, LoadPair(sourcePlanes + source[3]), 3);
  v = _mm_insert_epi16(v, LoadPair(sourcePlanes + source[4]), 4);
  v = _mm_insert_epi16(v, LoadPair(sourcePlanes + source[5]), 5);
  v = _mm_insert_epi16(v, LoadPair(sourcePlanes + source[6]), 6);
  v = _mm_insert_epi16(v, LoadPair(sourcePlanes + source[7]), 7);
  return v;
}

// Eight sums of (s, s + 1) x (left, right), shifted, as eight 16-bit values.
inline __m128i WeighPairs(__m128i pairs, const int16_t* weights) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero),
                                     _mm_load_si128(reinterpret_cast<const __m128i*>(weights)));
  const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(weights + 8)));
  return _mm_packs_epi32(_mm_srli_epi32(low, kWeightShift), _mm_srli_epi32(high, kWeightShift));
}

inline void ResampleGroup(const PixelGroup& group, uint8_t* out) {
  const __m128i luma = WeighPairs(GatherPairs(group.lumaSource), group.lumaWeights);
  const __m128i chroma = WeighPairs(GatherPairs(group.chromaSource), group.chromaWeights);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(luma, _mm_slli_epi16(chroma, 8)));
}

void SplitIntoPlanes(const uint8_t* line, int32_t width) {
  uint8_t* y = sourcePlanes + kLumaPlane;
  uint8_t* u = sourcePlanes + kUPlane;
  uint8_t* v = sourcePlanes + kVPlane;
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  const __m128i lowWords = _mm_set1_epi32(0x0000FFFF);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * x + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                     _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes)));
    const __m128i chromaA = _mm_srli_epi16(a, 8);  // U V U V ... as 16-bit values
    const __m128i chromaB = _mm_srli_epi16(b, 8);
    const __m128i us = _mm_packs_epi32(_mm_and_si128(chromaA, lowWords), _mm_and_si128(chromaB, lowWords));
    const __m128i vs = _mm_packs_epi32(_mm_srli_epi32(chromaA, 16), _mm_srli_epi32(chromaB, 16));
    const __m128i uv = _mm_packus_epi16(us, vs);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_srli_si128(uv, 8));
  }
  for (; x < width; ++x) {
    y[x] = line[2 * x];
    ((x & 1) ? v : u)[x / 2] = line[2 * x + 1];
  }
}

void RunLineProgram(uint8_t* line, const LineProgram& program, int32_t width) {
  if (DoOnlyMasking == 0 && program.first < program.end) {
    SplitIntoPlanes(line, width);
    const PixelGroup* group = programGroups + program.firstGroup;
    uint8_t* out = line + 2 * program.first;
    int32_t remaining = program.end - program.first;
    for (; remaining >= kGroupPixels; remaining -= kGroupPixels, out += 2 * kGroupPixels) ResampleGroup(*group++, out);
    if (remaining > 0) {
      uint8_t tail[2 * kGroupPixels];
      ResampleGroup(*group, tail);
      std::memcpy(out, tail, 2 * static_cast<size_t>(remaining));
    }
  }
  PaintMasked(line, 0, program.first);
  PaintMasked(line, program.end, width);
}

#endif  // __SSE2__

}  // namespace

void CorrectLine(uint8_t* line, int32_t k) {
  const int32_t width = builtWidth;
  if (width < 1) return;
#if defined(__SSE2__)
  const LineProgram& program = linePrograms[k];
  if (ProgramIsCurrent(program)) {
    RunLineProgram(line, program, width);
    return;
  }
#endif
  CorrectLineThroughEntries(line, mappingBlocks[k], width);
}

void PrepareLinePrograms() {
#if defined(__SSE2__)
  for (LineProgram& program : linePrograms) program.generation = 0;
  const int32_t width = builtWidth;
  const int32_t height = builtHeight;
  if (width < 1 || width > kMaxWidth || height > kMaxHeight) return;
  bool derived[kMaxWidth + 1] = {};
  int32_t groupsUsed = 0;
  for (int32_t i = 1; i < height; ++i) {
    const int32_t k = lineWidths[i];
    if (k < 0 || k > width || derived[k]) continue;
    derived[k] = true;
    DeriveProgram(k, width, &groupsUsed);
  }
#endif
}

bool HasLineProgram(int32_t k) {
#if defined(__SSE2__)
  return ProgramIsCurrent(linePrograms[k]);
#else
  (void)k;
  return false;
#endif
}
