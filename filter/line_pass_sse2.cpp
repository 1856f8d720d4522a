// The SSE2 form's line programs: derived from a block's entries, and run on
// any processor with SSE2. See line_pass_sse2.h for the word planes.
#include "line_pass_sse2.h"

#if defined(__SSE2__)

#include <emmintrin.h>
#include <string.h>

namespace line_programs {
namespace {

constexpr int32_t kWeightShift = 10;

// The chroma pixel that pair `pair` of the plane of kind `kind` holds, or -1
// for none: the V of an incomplete last pair (an odd width) is the one of
// the pair before, as the entry rule takes it; a pair past the line holds
// nothing.
inline int32_t ChromaOfPair(int32_t pair, int32_t kind, int32_t width) {
  if (2 * pair > width - 1) return -1;
  const int32_t pixel = 2 * pair + kind;
  return pixel <= width - 1 ? pixel : pixel - 2;
}

// Pixel i of a group from its entry: its word at its left luma sample, whose
// samples are luma L and L + 1 and the chroma of the pairs of L and L + 1
// (of the entry's kind); false when those do not hold the entry's samples.
// A sample taken twice (the right one the left one) weighs as both. The
// chroma takes the luma's weights: where its sample is taken twice and the
// luma's is not, the word holds that sample twice (an even L, whose two
// pixels share their pair, or the V of an incomplete last pair), and the
// sums are the same.
bool DeriveWordPixel(const MapEntry& e, int32_t width, int32_t i, WordGroup* g) {
  if (Unfit(e, 2 * width)) return false;
  const Samples s = SamplesOf(e);
  const int32_t left = s.lumaLeft;
  const int32_t kind = s.chromaLeft & 1;
  const int32_t firstChroma = ChromaOfPair(left >> 1, kind, width);
  const int32_t secondChroma = ChromaOfPair((left + 1) >> 1, kind, width);
  if (s.chromaLeft != firstChroma) return false;
  const bool lumaTwice = s.lumaRight == left, chromaTwice = s.chromaRight == s.chromaLeft;
  if (!lumaTwice && s.lumaRight != left + 1) return false;
  const bool chromaFits =
      chromaTwice ? lumaTwice || secondChroma == firstChroma : !lumaTwice && s.chromaRight == secondChroma;
  if (!chromaFits) return false;
  g->weights[2 * i] = static_cast<int16_t>(lumaTwice ? e.weightLeft + e.weightRight : e.weightLeft);
  g->weights[2 * i + 1] = static_cast<int16_t>(lumaTwice ? 0 : e.weightRight);
  g->at[i] = static_cast<uint16_t>((kind != 0 ? WordVPlane(width) : 0) + 2 * left);
  return true;
}

inline __m128i Pick(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The left and the right values of eight pixels as eight 16-bit lanes each,
// from LoadEightEntries' rows (left, right, left, right in 32-bit lanes).
struct EightPairs {
  __m128i left, right;
};
inline EightPairs PairsOfRows(const __m128i rows[4]) {
  const __m128i low = _mm_packs_epi32(rows[0], rows[1]), high = _mm_packs_epi32(rows[2], rows[3]);
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  return EightPairs{_mm_packs_epi32(_mm_and_si128(low, lowWords), _mm_and_si128(high, lowWords)),
                    _mm_packs_epi32(_mm_srai_epi32(low, 16), _mm_srai_epi32(high, 16))};
}

// The weights of eight pixels' two samples in the order of the multiply-adds:
// both as the left one where `twice`.
inline void StoreWeights(__m128i twice, const EightPairs& weights, int16_t* out) {
  const __m128i left = Pick(twice, _mm_add_epi16(weights.left, weights.right), weights.left);
  const __m128i right = _mm_andnot_si128(twice, weights.right);
  _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(left, right));
  _mm_store_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi16(left, right));
}

// DeriveWordPixel for a whole group of eight pixels at once, in 16-bit lanes.
bool DeriveWordGroupOfEight(const MapEntry* entries, int32_t width, WordGroup* g) {
  __m128i lumaRows[4], chromaRows[4], weightRows[4];
  if (!LoadEightEntries(entries, width, lumaRows, chromaRows, weightRows)) return false;
  const EightPairs luma = PairsOfRows(lumaRows), chroma = PairsOfRows(chromaRows);
  const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
  const __m128i lastPixel = _mm_set1_epi16(static_cast<int16_t>(width - 1));
  const __m128i left = luma.left, a = chroma.left, b = chroma.right;
  const __m128i kind = _mm_and_si128(a, one);
  // The first chroma of the word: the pair of left, the V of an incomplete
  // last pair the one before.
  __m128i first = _mm_add_epi16(_mm_andnot_si128(one, left), kind);
  first = _mm_sub_epi16(first, _mm_and_si128(_mm_cmpgt_epi16(first, lastPixel), two));
  // The second, where it is another: the next pair's, for an odd left
  // sample whose next pair has a sample of the kind.
  const __m128i aPlusTwo = _mm_add_epi16(a, two);
  const __m128i secondAfter = _mm_and_si128(_mm_cmpeq_epi16(_mm_and_si128(left, one), one),
                                            _mm_cmpgt_epi16(_mm_add_epi16(lastPixel, one), aPlusTwo));
  const __m128i lumaTwice = _mm_cmpeq_epi16(luma.right, left);
  const __m128i chromaTwice = _mm_cmpeq_epi16(b, a);
  __m128i fit = _mm_or_si128(lumaTwice, _mm_cmpeq_epi16(luma.right, _mm_add_epi16(left, one)));
  fit = _mm_and_si128(fit, _mm_cmpeq_epi16(a, first));
  // The chroma takes the luma's weights (DeriveWordPixel): a chroma sample
  // taken twice where the luma's is, or where the word holds it twice.
  const __m128i secondIsFirst = _mm_andnot_si128(secondAfter, _mm_set1_epi16(-1));
  const __m128i chromaTwiceFits = _mm_and_si128(chromaTwice, _mm_or_si128(lumaTwice, secondIsFirst));
  const __m128i chromaStepFits =
      _mm_andnot_si128(_mm_or_si128(chromaTwice, lumaTwice), _mm_and_si128(secondAfter, _mm_cmpeq_epi16(b, aPlusTwo)));
  fit = _mm_and_si128(fit, _mm_or_si128(chromaTwiceFits, chromaStepFits));
  if (_mm_movemask_epi8(fit) != 0xFFFF) return false;
  StoreWeights(lumaTwice, PairsOfRows(weightRows), g->weights);
  const __m128i plane =
      _mm_and_si128(_mm_cmpeq_epi16(kind, one), _mm_set1_epi16(static_cast<int16_t>(WordVPlane(width))));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->at), _mm_add_epi16(_mm_add_epi16(left, left), plane));
  return true;
}

// Four pixels' words from the planes of each of kLines lines (line l's
// kPlaneBytes * l after the first's), pixel 0 lowest: the offsets are read
// once for all the lines.
template <int32_t kLines>
inline void FourWords(const uint16_t* at, const uint8_t* planes, __m128i* words) {
  const uint32_t a0 = at[0], a1 = at[1], a2 = at[2], a3 = at[3];
#pragma GCC unroll 2
  for (int32_t l = 0; l < kLines; ++l) {
    const uint8_t* line = planes + kPlaneBytes * l;
    int32_t w0, w1, w2, w3;
    memcpy(&w0, line + a0, 4);
    memcpy(&w1, line + a1, 4);
    memcpy(&w2, line + a2, 4);
    memcpy(&w3, line + a3, 4);
    const __m128i low = _mm_unpacklo_epi32(_mm_cvtsi32_si128(w0), _mm_cvtsi32_si128(w1));
    const __m128i high = _mm_unpacklo_epi32(_mm_cvtsi32_si128(w2), _mm_cvtsi32_si128(w3));
    words[l] = _mm_unpacklo_epi64(low, high);
  }
}

inline __m128i LoadWeights(const int16_t* weights) { return _mm_load_si128(reinterpret_cast<const __m128i*>(weights)); }

// A group's eight pixels in YUY2 order, for each line: each pixel's luma
// samples (bytes 0 and 2 of its word) and chroma samples (bytes 1 and 3)
// weighed alike, pixels 0-3 and 4-7 in a vector each.
template <int32_t kLines>
inline void ResampleWordGroup(const WordGroup& g, const uint8_t* planes, __m128i* pixels) {
  __m128i low[kLines], high[kLines];
  FourWords<kLines>(g.at, planes, low);
  FourWords<kLines>(g.at + 4, planes, high);
  const __m128i lowWeights = LoadWeights(g.weights), highWeights = LoadWeights(g.weights + 8);
  const __m128i lumaBytes = _mm_set1_epi16(0x00FF);
  // (Unrolled, so that the lines' vectors stay in registers.)
#pragma GCC unroll 2
  for (int32_t l = 0; l < kLines; ++l) {
    const __m128i lowLuma =
        _mm_srli_epi32(_mm_madd_epi16(_mm_and_si128(low[l], lumaBytes), lowWeights), kWeightShift);
    const __m128i highLuma =
        _mm_srli_epi32(_mm_madd_epi16(_mm_and_si128(high[l], lumaBytes), highWeights), kWeightShift);
    const __m128i lowChroma = _mm_srli_epi32(_mm_madd_epi16(_mm_srli_epi16(low[l], 8), lowWeights), kWeightShift);
    const __m128i highChroma =
        _mm_srli_epi32(_mm_madd_epi16(_mm_srli_epi16(high[l], 8), highWeights), kWeightShift);
    pixels[l] =
        _mm_or_si128(_mm_packs_epi32(lowLuma, highLuma), _mm_slli_epi16(_mm_packs_epi32(lowChroma, highChroma), 8));
  }
}

// Eight pixels (four pairs) of a YUY2 line into the two word planes: U ^ V
// of each pair in byte 3 turns its V into U there, and shifted into byte 1
// its U into V.
inline void SplitEightPixels(const uint8_t* line, int32_t x, uint8_t* u, uint8_t* v) {
  const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 2 * x));
  const __m128i uXorV =
      _mm_and_si128(_mm_xor_si128(pairs, _mm_slli_epi32(pairs, 16)), _mm_set1_epi32(static_cast<int32_t>(0xFF000000u)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u + 2 * x), _mm_xor_si128(pairs, uXorV));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 2 * x), _mm_xor_si128(pairs, _mm_srli_epi32(uXorV, 16)));
}

// The two word planes of a YUY2 line: a pair (Y0 U Y1 V) becomes Y0 U Y1 U
// in the U plane and Y0 V Y1 V in the V plane. One pair past the last is
// written too, so that a word read at the last pixel reads written bytes
// (which weigh nothing).
__attribute__((always_inline)) inline void SplitIntoWordPlanes(const uint8_t* line, int32_t width,
                                                                uint8_t* planes) {
  uint8_t* u = planes;
  uint8_t* v = planes + WordVPlane(width);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    SplitEightPixels(line, x, u, v);
    SplitEightPixels(line, x + 8, u, v);
  }
  if (x + 8 <= width) {
    SplitEightPixels(line, x, u, v);
    x += 8;
  }
  for (; x < width + 2; x += 2) {
    const int32_t last = x < width ? x : width - 1;  // past the line: the last pixel again
    const uint8_t y0 = line[2 * last];
    const uint8_t y1 = last + 1 < width ? line[2 * last + 2] : y0;
    const uint8_t cu = line[2 * (last & ~1) + 1];
    // An incomplete last pair takes the V of the pair before (or any byte in
    // a line of one pixel, which has no V).
    const uint8_t cv = (last | 1) < width ? line[2 * (last | 1) + 1] : last >= 2 ? line[2 * last - 1] : cu;
    const uint8_t uWord[4] = {y0, cu, y1, cu}, vWord[4] = {y0, cv, y1, cv};
    memcpy(u + 2 * x, uWord, 4);
    memcpy(v + 2 * x, vWord, 4);
  }
}

}  // namespace

bool DeriveWordGroups(const MapEntry* entries, int32_t count, int32_t width, WordGroup* groups) {
  if (width > kWidestWordLine) return false;
  for (int32_t n = 0; n < count; n += kWordGroupPixels) {
    WordGroup& g = groups[n / kWordGroupPixels];
    if (count - n >= kWordGroupPixels) {
      if (!DeriveWordGroupOfEight(entries + n, width, &g)) return false;
      continue;
    }
    for (int32_t i = 0; i < kWordGroupPixels; ++i) {
      if (n + i < count) {
        if (!DeriveWordPixel(entries[n + i], width, i, &g)) return false;
        continue;
      }
      // Past the run: read anything, weigh nothing, store nothing.
      g.at[i] = 0;
      g.weights[2 * i] = g.weights[2 * i + 1] = 0;
    }
  }
  return true;
}

namespace {

template <int32_t kLines>
void RunWordGroupsOnLines(uint8_t* const* lines, int32_t width, const WordGroup* groups, int32_t first, int32_t end,
                          uint8_t* planes) {
  int32_t count = end - first;
  if (count <= 0) return;
  uint8_t* out[kLines];
  for (int32_t l = 0; l < kLines; ++l) {
    SplitIntoWordPlanes(lines[l], width, planes + kPlaneBytes * l);
    out[l] = lines[l] + 2 * first;
  }
  __m128i pixels[kLines];
  if (kLines == 1) {  // two groups a step
    for (; count >= 2 * kWordGroupPixels; count -= 2 * kWordGroupPixels, groups += 2) {
      ResampleWordGroup<kLines>(groups[0], planes, pixels);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0]), pixels[0]);
      ResampleWordGroup<kLines>(groups[1], planes, pixels);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[0] + 2 * kWordGroupPixels), pixels[0]);
      out[0] += 4 * kWordGroupPixels;
    }
  }
  for (; count >= kWordGroupPixels; count -= kWordGroupPixels, ++groups) {
    ResampleWordGroup<kLines>(*groups, planes, pixels);
#pragma GCC unroll 2
    for (int32_t l = 0; l < kLines; ++l) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out[l]), pixels[l]);
      out[l] += 2 * kWordGroupPixels;
    }
  }
  if (count > 0) {
    ResampleWordGroup<kLines>(*groups, planes, pixels);
    for (int32_t l = 0; l < kLines; ++l) {
      alignas(16) uint8_t tail[2 * kWordGroupPixels];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail), pixels[l]);
      memcpy(out[l], tail, 2 * static_cast<size_t>(count));
    }
  }
}

}  // namespace

void RunWordGroups(uint8_t* line, int32_t width, const WordGroup* groups, int32_t first, int32_t end, uint8_t* planes) {
  RunWordGroupsOnLines<1>(&line, width, groups, first, end, planes);
}

void RunWordGroupsOnTwoLines(uint8_t* const lines[2], int32_t width, const WordGroup* groups, int32_t first,
                             int32_t end, uint8_t* planes) {
  if constexpr (kMostLinesAtOnce == 2) {
    RunWordGroupsOnLines<2>(lines, width, groups, first, end, planes);
  } else {
    for (int32_t l = 0; l < 2; ++l) RunWordGroupsOnLines<1>(lines + l, width, groups, first, end, planes);
  }
}

}  // namespace line_programs

#endif  // __SSE2__
