// The 16-pixel line programs: derived from a block's entries (with SSE2,
// for the AVX2 and the SSSE3 forms), and run here on processors that have
// AVX2 (every function that uses it carries the target attribute; nothing
// else in the library does).
#include "line_programs.h"

#include "line_pass.h"

#if defined(__SSE2__)

#include "avx_intrinsics.h"

#include <string.h>

namespace line_programs {
namespace {

constexpr int32_t kHalfPixels = kWideGroupPixels / 2;
constexpr int32_t kWindowBytes = 16;
constexpr int32_t kWeightShift = 10;
// The multiply-high form: (b - a) << 2 and right << 4 make a product whose
// high 16 bits are (b - a) * right >> 10, both factors within int16.
constexpr int32_t kRightWeightShift = 4;

// One half of a group as derived: its window (an even pixel), its left
// picks (low 8 bytes), its right weights << 4 (0 where L = R), its exact
// (left, right) weights of pixels 0-3 and 4-7 ((left + right, 0) where
// L = R), its chroma picks (left and right for each pixel), and whether it
// is plain: every pair of weights sums to 1024 and the chroma picks follow
// from the luma picks. A group is exact unless both its halves are plain.
struct WideHalf {
  int32_t window;
  __m128i leftPicks;
  __m128i right;
  __m128i pairsLow;
  __m128i pairsHigh;
  __m128i chromaPicks;
  bool plain;
};

// Whether one window a half, from an even pixel at or below every sample,
// holds a half's samples up to `high` (the last left luma sample + 1, or a
// chroma sample), and so the window's pixel.
inline bool WindowsHold(int32_t low, int32_t high, int32_t windows, int32_t* window) {
  *window = low & ~1;
  return high - *window < windows * kWindowBytes;
}

// The chroma pick that follows from a luma sample for an output pixel of
// parity p: the U (p = 0) or V (p = 1) byte of the pixel pair that holds it.
inline int32_t ChromaOfPair(int32_t lumaSample, int32_t parity) { return (lumaSample & ~1) | parity; }

// Half of a group from its `count` entries (0 to 8), one entry at a time;
// `parity` is that of its first output pixel. False when a pixel's samples
// are not neighbours (R = L or L + 1), or the windows do not hold them.
bool DeriveWideHalf(const MapEntry* entries, int32_t count, uint32_t lineBytes, int32_t windows, int32_t parity,
                    WideHalf* half) {
  int32_t low = kLargestWidth, high = -1;
  uint32_t unfit = 0;
  Samples samples[kHalfPixels];
  for (int32_t i = 0; i < count; ++i) {
    unfit |= Unfit(entries[i], lineBytes);
    const Samples s = samples[i] = SamplesOf(entries[i]);
    const bool same = s.lumaRight == s.lumaLeft;
    unfit |= !same && s.lumaRight != s.lumaLeft + 1;
    // L = R weighs the right samples with 0: chroma too must then have one sample.
    unfit |= same && s.chromaRight != s.chromaLeft && entries[i].weightRight != 0;
    Widen(s.lumaLeft, &low, &high);
    Widen(s.lumaLeft + 1, &low, &high);
    Widen(s.chromaLeft, &low, &high);
    Widen(s.chromaRight, &low, &high);
  }
  if (count == 0) low = high = 0;
  if (unfit || !WindowsHold(low, high, windows, &half->window)) return false;
  alignas(16) uint8_t leftPicks[16], chromaPicks[2 * kHalfPixels];
  alignas(16) int16_t right[kHalfPixels], pairs[2 * kHalfPixels];
  bool plain = true;
  for (int32_t i = 0; i < kHalfPixels; ++i) {
    if (i >= count) {  // past the run: pick zeros, weigh nothing, store nothing
      leftPicks[i] = chromaPicks[2 * i] = chromaPicks[2 * i + 1] = kPickZero;
      right[i] = pairs[2 * i] = pairs[2 * i + 1] = 0;
      continue;
    }
    const Samples& s = samples[i];
    const MapEntry& e = entries[i];
    const bool same = s.lumaRight == s.lumaLeft;
    const int32_t p = (parity + i) & 1;
    leftPicks[i] = static_cast<uint8_t>(s.lumaLeft - half->window);
    chromaPicks[2 * i] = static_cast<uint8_t>(s.chromaLeft - half->window);
    chromaPicks[2 * i + 1] = static_cast<uint8_t>(s.chromaRight - half->window);
    right[i] = same ? 0 : static_cast<int16_t>(e.weightRight << kRightWeightShift);
    pairs[2 * i] = static_cast<int16_t>(same ? e.weightLeft + e.weightRight : e.weightLeft);
    pairs[2 * i + 1] = static_cast<int16_t>(same ? 0 : e.weightRight);
    const int32_t chromaA = ChromaOfPair(s.lumaLeft, p);
    const int32_t chromaB = same ? chromaA : ChromaOfPair(s.lumaLeft + 1, p);
    plain &= s.chromaLeft == chromaA && s.chromaRight == chromaB && e.weightLeft + e.weightRight == kWeightOne;
  }
  for (int32_t i = kHalfPixels; i < 16; ++i) leftPicks[i] = kPickZero;
  half->leftPicks = _mm_load_si128(reinterpret_cast<const __m128i*>(leftPicks));
  half->chromaPicks = _mm_load_si128(reinterpret_cast<const __m128i*>(chromaPicks));
  half->right = _mm_load_si128(reinterpret_cast<const __m128i*>(right));
  half->pairsLow = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs));
  half->pairsHigh = _mm_load_si128(reinterpret_cast<const __m128i*>(pairs + kHalfPixels));
  half->plain = plain;
  return true;
}

// Each pixel's left sample in both 16-bit lanes of its (left, right) pair.
inline __m128i LeftInBoth(__m128i pairs) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
}

// The 16-bit lanes of pairs of samples as one byte a pixel, less `window`.
inline __m128i LeftsLess(__m128i pairs01, __m128i pairs23, __m128i window) {
  const __m128i lowWords = _mm_set1_epi32(0xFFFF);
  const __m128i lefts = _mm_packs_epi32(_mm_and_si128(pairs01, lowWords), _mm_and_si128(pairs23, lowWords));
  const __m128i relative = _mm_sub_epi16(lefts, window);
  return _mm_packus_epi16(relative, relative);
}

// Of four pixels (their samples and weights as (left, right) 16-bit lanes),
// as masks: which have L = R and which can be held (all ones in the pixel's
// 32 bits), and which 16-bit lanes of chroma follow from the luma samples.
struct PairKinds {
  __m128i same;
  __m128i fit;
  __m128i plainChroma;
};

// A pixel can be held when R = L or L + 1 and, where L = R, its chroma has
// one sample or a right weight of 0.
inline PairKinds KindsOf(__m128i luma, __m128i chroma, __m128i weights, __m128i parity) {
  const __m128i lefts = LeftInBoth(luma);
  const __m128i rightStep = _mm_set1_epi32(0x00010000);  // 0 in the left lanes, 1 in the right
  const __m128i sameLanes = _mm_cmpeq_epi16(luma, lefts);
  const __m128i same = _mm_srai_epi32(sameLanes, 16);
  const __m128i stepped = _mm_srai_epi32(_mm_cmpeq_epi16(luma, _mm_add_epi16(lefts, rightStep)), 16);
  const __m128i oneChroma = _mm_srai_epi32(_mm_cmpeq_epi16(chroma, LeftInBoth(chroma)), 16);
  const __m128i noRightWeight = _mm_cmpeq_epi32(_mm_srli_epi32(weights, 16), _mm_setzero_si128());
  const __m128i fit = _mm_and_si128(_mm_or_si128(same, stepped),
                                    _mm_or_si128(_mm_andnot_si128(same, _mm_set1_epi32(-1)),
                                                 _mm_or_si128(oneChroma, noRightWeight)));
  const __m128i derived = _mm_or_si128(
      _mm_and_si128(_mm_add_epi16(lefts, _mm_andnot_si128(same, rightStep)), _mm_set1_epi16(~1)), parity);
  return PairKinds{same, fit, _mm_cmpeq_epi16(derived, chroma)};
}

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The output pixels' parities for four pixels from one of parity `parity`,
// in both 16-bit lanes of each pixel.
inline __m128i ParitiesOfFour(int32_t parity) {
  return parity ? _mm_setr_epi32(0x10001, 0, 0x10001, 0) : _mm_setr_epi32(0, 0x10001, 0, 0x10001);
}

// DeriveWideHalf for a whole half of eight pixels, all eight at once.
bool DeriveWideHalfOfEight(const MapEntry* entries, int32_t width, int32_t windows, int32_t parity,
                           WideHalf* half) {
  __m128i luma[4], chroma[4], pairs[4];
  if (!LoadEightEntries(entries, width, luma, chroma, pairs)) return false;
  // Each kind of sample of pixels 0-3 and 4-7 as 16-bit lanes, left and right for each pixel.
  const __m128i luma01 = _mm_packs_epi32(luma[0], luma[1]), luma23 = _mm_packs_epi32(luma[2], luma[3]);
  const __m128i chroma01 = _mm_packs_epi32(chroma[0], chroma[1]), chroma23 = _mm_packs_epi32(chroma[2], chroma[3]);
  const __m128i pairsLow = _mm_packs_epi32(pairs[0], pairs[1]), pairsHigh = _mm_packs_epi32(pairs[2], pairs[3]);
  const __m128i parities = ParitiesOfFour(parity);
  const PairKinds low = KindsOf(luma01, chroma01, pairsLow, parities);
  const PairKinds high = KindsOf(luma23, chroma23, pairsHigh, parities);
  if (_mm_movemask_epi8(_mm_and_si128(low.fit, high.fit)) != 0xFFFF) return false;
  const SampleRanges ranges = RangesOf(LeftInBoth(luma01), LeftInBoth(luma23), chroma01, chroma23);
  const int32_t lowest = ranges.lumaLow < ranges.chromaLow ? ranges.lumaLow : ranges.chromaLow;
  const int32_t highest = ranges.lumaHigh + 1 > ranges.chromaHigh ? ranges.lumaHigh + 1 : ranges.chromaHigh;
  if (!WindowsHold(lowest, highest, windows, &half->window)) return false;
  const __m128i window = _mm_set1_epi16(static_cast<int16_t>(half->window));
  half->leftPicks = LeftsLess(luma01, luma23, window);
  half->chromaPicks = _mm_packus_epi16(_mm_sub_epi16(chroma01, window), _mm_sub_epi16(chroma23, window));
  const __m128i ones = _mm_set1_epi16(1), one1024 = _mm_set1_epi32(kWeightOne);
  const __m128i sumsLow = _mm_madd_epi16(pairsLow, ones), sumsHigh = _mm_madd_epi16(pairsHigh, ones);
  half->pairsLow = Select(low.same, sumsLow, pairsLow);
  half->pairsHigh = Select(high.same, sumsHigh, pairsHigh);
  const __m128i right = _mm_packs_epi32(_mm_srai_epi32(pairsLow, 16), _mm_srai_epi32(pairsHigh, 16));
  half->right = _mm_andnot_si128(_mm_packs_epi32(low.same, high.same), _mm_slli_epi16(right, kRightWeightShift));
  const __m128i plain =
      _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(sumsLow, one1024), _mm_cmpeq_epi32(sumsHigh, one1024)),
                    _mm_and_si128(low.plainChroma, high.plainChroma));
  half->plain = _mm_movemask_epi8(plain) == 0xFFFF;
  return true;
}

bool DeriveHalf(const MapEntry* entries, int32_t count, int32_t width, int32_t windows, int32_t parity,
                WideHalf* half) {
  if (count == kHalfPixels) return DeriveWideHalfOfEight(entries, width, windows, parity, half);
  return DeriveWideHalf(entries, count, 2 * static_cast<uint32_t>(width), windows, parity, half);
}

// A group's halves into the program as its group `index`; an exact group's
// weights and chroma picks go to the program's next exact units. False when
// the program has no room for them.
bool StoreWideGroup(const WideHalf halves[2], int32_t index, WideProgram* program) {
  uint8_t* group = program->groups + WindowedGroupBytes(program->storedChroma) * index;
  __m128i* right = reinterpret_cast<__m128i*>(group + RightWeightsAt(program->storedChroma));
  WidePlace& place = program->places[index];
  for (int32_t h = 0; h < 2; ++h) {
    const __m128i lefts = halves[h].leftPicks;  // L, then L + 1 for each pixel
    _mm_store_si128(reinterpret_cast<__m128i*>(group) + h,
                    _mm_unpacklo_epi8(lefts, _mm_add_epi8(lefts, _mm_set1_epi8(1))));
    _mm_store_si128(right + h, halves[h].right);
    place.lumaWindow[h] = static_cast<uint16_t>(kLumaPlane + halves[h].window);
    if (program->storedChroma)
      _mm_store_si128(reinterpret_cast<__m128i*>(group + kChromaPicksAt) + h, halves[h].chromaPicks);
  }
  const bool exact = !(halves[0].plain && halves[1].plain);
  place.exact = exact ? static_cast<uint16_t>(program->exactCount + 1) : 0;
  if (!exact) return true;
  const int32_t units = ExactUnitsOfGroup(false, program->storedChroma);
  if (program->exactCount + units > program->exactRoom) return false;
  program->exactGroups[program->exactGroupCount++] = static_cast<uint16_t>(index);
  // The multiply-adds take pixels 0-3 of each half first, then 4-7.
  ExactWeights* weights = program->exactWeights + program->exactCount;
  program->exactCount += units;
  __m128i* out = reinterpret_cast<__m128i*>(weights[0].pairs);
  _mm_store_si128(out, halves[0].pairsLow);
  _mm_store_si128(out + 1, halves[1].pairsLow);
  _mm_store_si128(out + 2, halves[0].pairsHigh);
  _mm_store_si128(out + 3, halves[1].pairsHigh);
  if (units == 1) return true;
  __m128i* picks = reinterpret_cast<__m128i*>(weights[1].pairs);
  _mm_store_si128(picks, halves[0].chromaPicks);
  _mm_store_si128(picks + 1, halves[1].chromaPicks);
  _mm_store_si128(picks + 2, _mm_setzero_si128());
  _mm_store_si128(picks + 3, _mm_setzero_si128());
  return true;
}

__attribute__((target("avx2"))) inline __m256i Load(const void* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// The two halves' 16-byte windows, `offset` bytes after the luma windows.
__attribute__((target("avx2"), always_inline)) inline __m256i LoadWindows(const WidePlace& place, int32_t offset,
                                                                          const uint8_t* planes) {
  const uint8_t* low = planes + place.lumaWindow[0] + offset;
  const uint8_t* high = planes + place.lumaWindow[1] + offset;
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Sixteen pairs (a low, b high) of weights summing to 1024: a + (b - a) * right >> 10
// in the low byte of each lane (the high byte keeps b: a + (b - a) * right >> 10
// lies in 0 to 255, and so adding it to the pair carries nothing into b).
// pmaddubsw forms (b - a) * 4 from the pair itself.
__attribute__((target("avx2"), always_inline)) inline __m256i Interpolate(__m256i pairs, __m256i rightWeights) {
  const __m256i step = _mm256_maddubs_epi16(pairs, _mm256_set1_epi16(0x04FC));  // bytes -4, 4
  return _mm256_add_epi16(pairs, _mm256_mulhi_epi16(step, rightWeights));
}

// The low bytes of sixteen results, as 16-bit values (an exact result is
// at most 255 already: its weights sum to at most kMaxWeightSum), for a
// line that packs them into bytes; a packed line's pixels are blended from
// the low bytes themselves.
__attribute__((target("avx2"), always_inline)) inline __m256i LowBytes(__m256i v) {
  return _mm256_and_si256(v, _mm256_set1_epi16(0x00FF));
}

// (a * left + b * right) >> 10 for any weights, as the entries compute it.
__attribute__((target("avx2"), always_inline)) inline __m256i InterpolateExactly(__m256i pairs,
                                                                                 const ExactWeights& weights) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(pairs, zero), Load(weights.pairs));
  const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(pairs, zero), Load(weights.pairs + kWideGroupPixels));
  return _mm256_packus_epi32(_mm256_srli_epi32(low, kWeightShift), _mm256_srli_epi32(high, kWeightShift));
}

// A group's sixteen luma and sixteen chroma results, in the low bytes of
// 16-bit lanes (LowBytes).
struct Resampled {
  __m256i luma, chroma;
};

// The arrays of a program, as values of their own: a store into the line
// could otherwise change them, as far as the compiler knows, and they would
// be read again for every group. With them the parities of the output
// pixels of every group, for its chroma picks (those of the run's first
// pixel, 8 and 16 pixels on: an even number).
struct ProgramArrays {
  const uint8_t* groups;
  const WideGatheredGroup* gatheredGroups;
  const WidePlace* places;
  const ExactWeights* exactWeights;
  __m256i parities;
};

// Picks relative to a half's first window as those of window `window` of
// kWindows: a pick in another window (or kPickZero) gets its high bit, which
// picks zero. (A pick before the window wraps to 128 or more; one after it
// is 16 to 127, which the saturating add of 112 lifts to 128 and more; one
// inside keeps its low four bits, all that a byte shuffle reads.) With one
// window a half every pick is inside it or kPickZero already.
template <int32_t kWindows>
__attribute__((target("avx2"), always_inline)) inline __m256i PicksOfWindow(__m256i picks, int32_t window) {
  if (kWindows == 1) return picks;
  const __m256i relative = _mm256_sub_epi8(picks, _mm256_set1_epi8(static_cast<char>(kWindowBytes * window)));
  return _mm256_adds_epu8(relative, _mm256_set1_epi8(0x70));
}

// The chroma picks that follow from luma picks: the U or V byte of the
// pixel pair of each luma sample, as the pixel's parity says. A zero pick
// stays one.
__attribute__((target("avx2"), always_inline)) inline __m256i ChromaPicksOf(__m256i lumaPicks, __m256i parities) {
  return _mm256_or_si256(_mm256_and_si256(lumaPicks, _mm256_set1_epi8(static_cast<char>(0xFE))), parities);
}

struct PickedPairs {
  __m256i luma, chroma;
};

// A windowed group's pairs of samples from its windows: chroma through the
// picks that follow from the luma picks (kPlain), or through `chromaPicks`.
template <int32_t kWindows, bool kLuma, bool kChroma, bool kPlain>
__attribute__((target("avx2"), always_inline)) inline PickedPairs PickPairs(const WidePlace& place, __m256i lumaPicks,
                                                                            __m256i chromaPicks, __m256i parities,
                                                                            const uint8_t* planes) {
  PickedPairs pairs = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  for (int32_t m = 0; m < kWindows; ++m) {
    const __m256i luma = PicksOfWindow<kWindows>(lumaPicks, m);
    if (kLuma)
      pairs.luma = _mm256_or_si256(pairs.luma, _mm256_shuffle_epi8(LoadWindows(place, kWindowBytes * m, planes), luma));
    if (kChroma) {
      const __m256i chroma = kPlain ? ChromaPicksOf(luma, parities) : PicksOfWindow<kWindows>(chromaPicks, m);
      pairs.chroma = _mm256_or_si256(
          pairs.chroma,
          _mm256_shuffle_epi8(LoadWindows(place, kChromaWindowAfterLuma + kWindowBytes * m, planes), chroma));
    }
  }
  return pairs;
}

// The results of group n for each of the lines run through the program at
// once (line l's planes kPlaneBytes * l after the first's); only the first
// kChromaLines of them take chroma (a 4:2:0 line with its chroma and the
// next luma line).
template <int32_t kLines>
struct ResampledLines {
  Resampled line[kLines];
};

// Pairs of samples weighed by a plain group's right weights, or exactly.
__attribute__((target("avx2"), always_inline)) inline __m256i Weigh(__m256i pairs, __m256i rightWeights) {
  return Interpolate(pairs, rightWeights);
}
__attribute__((target("avx2"), always_inline)) inline __m256i Weigh(__m256i pairs, const ExactWeights& weights) {
  return InterpolateExactly(pairs, weights);
}

// Every line's pairs weighed: luma by `luma`, chroma by `chroma` (right
// weights, or ExactWeights).
template <bool kLuma, bool kChroma, int32_t kLines, int32_t kChromaLines, typename Weights>
__attribute__((target("avx2"), always_inline)) inline ResampledLines<kLines> InterpolateLines(
    const PickedPairs* pairs, const Weights& luma, const Weights& chroma) {
  ResampledLines<kLines> r;
  #pragma GCC unroll 2
  for (int32_t l = 0; l < kLines; ++l) {
    r.line[l].luma = kLuma ? Weigh(pairs[l].luma, luma) : _mm256_setzero_si256();
    r.line[l].chroma = kChroma && l < kChromaLines ? Weigh(pairs[l].chroma, chroma) : _mm256_setzero_si256();
  }
  return r;
}

// Line l's pairs of samples, its chroma only where it takes chroma.
template <int32_t kWindows, bool kLuma, bool kChroma, bool kPlain, int32_t kChromaLines>
__attribute__((target("avx2"), always_inline)) inline PickedPairs PickLinePairs(int32_t l, const WidePlace& place,
                                                                                __m256i lumaPicks,
                                                                                __m256i chromaPicks,
                                                                                __m256i parities,
                                                                                const uint8_t* planes) {
  const uint8_t* linePlanes = planes + kPlaneBytes * l;
  if (l < kChromaLines)
    return PickPairs<kWindows, kLuma, kChroma, kPlain>(place, lumaPicks, chromaPicks, parities, linePlanes);
  return PickPairs<kWindows, kLuma, false, kPlain>(place, lumaPicks, chromaPicks, parities, linePlanes);
}

// Group n of a windowed program: its samples picked from its windows, the
// picks read and worked out once for all the lines. kAsPlain: taken as a
// plain group whatever it is (the runners do the exact ones again after).
template <int32_t kWindows, bool kLuma, bool kChroma, int32_t kLines, int32_t kChromaLines, bool kAsPlain>
__attribute__((target("avx2"), always_inline)) inline ResampledLines<kLines> ResampleWindowed(
    const ProgramArrays& program, int32_t n, const uint8_t* planes) {
  const WidePlace& place = program.places[n];
  const uint8_t* group = program.groups + WindowedGroupBytes(false) * n;
  const __m256i lumaPicks = Load(group);
  PickedPairs pairs[kLines];
  if (kAsPlain || !place.exact) {  // a plain group's chroma picks worked out from its luma picks
    #pragma GCC unroll 2
    for (int32_t l = 0; l < kLines; ++l)
      pairs[l] = PickLinePairs<kWindows, kLuma, kChroma, true, kChromaLines>(l, place, lumaPicks, lumaPicks,
                                                                            program.parities, planes);
    const __m256i rightWeights = Load(group + RightWeightsAt(false));
    return InterpolateLines<kLuma, kChroma, kLines, kChromaLines>(pairs, rightWeights, rightWeights);
  } else {  // an exact group keeps its chroma picks beside its weights
    const ExactWeights* weights = program.exactWeights + place.exact - 1;
    const __m256i chromaPicks = Load(ExactChromaPicks(weights));
    #pragma GCC unroll 2
    for (int32_t l = 0; l < kLines; ++l)
      pairs[l] = PickLinePairs<kWindows, kLuma, kChroma, false, kChromaLines>(l, place, lumaPicks, chromaPicks,
                                                                             program.parities, planes);
    return InterpolateLines<kLuma, kChroma, kLines, kChromaLines>(pairs, weights[0], weights[0]);
  }
}

// Sixteen pixels' pairs of samples from 32-bit reads at their offsets: the
// bytes `pick` of each read (0, 1 for luma, 0, 2 for chroma), in the lanes of
// a windowed group's pairs (pixels 0-7 in the low half, 8-15 in the high).
__attribute__((target("avx2"), always_inline)) inline __m256i GatherPairs(const uint16_t* at, __m256i pick,
                                                                          const uint8_t* planes) {
  const __m256i offsets = Load(at);
  const int* base = reinterpret_cast<const int*>(planes);
  const __m256i low = _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(offsets)), 1);
  const __m256i high = _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(offsets, 1)), 1);
  // Each half of `low` holds four pairs of pixels 0-7 in its low 8 bytes, and so of `high` for pixels 8-15.
  const __m256i pairs = _mm256_unpacklo_epi64(_mm256_shuffle_epi8(low, pick), _mm256_shuffle_epi8(high, pick));
  return _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0));
}

// Group n of a gathered program.
template <bool kLuma, bool kChroma, int32_t kLines, int32_t kChromaLines>
__attribute__((target("avx2"), always_inline)) inline ResampledLines<kLines> ResampleGathered(
    const ProgramArrays& program, int32_t n, const uint8_t* planes) {
  const WideGatheredGroup& g = program.gatheredGroups[n];
  const WidePlace& place = program.places[n];
  const __m256i lumaPick =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i chromaPick =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1));
  PickedPairs pairs[kLines];
  #pragma GCC unroll 2
  for (int32_t l = 0; l < kLines; ++l) {
    const uint8_t* linePlanes = planes + kPlaneBytes * l;
    pairs[l].luma = kLuma ? GatherPairs(g.lumaAt, lumaPick, linePlanes) : _mm256_setzero_si256();
    pairs[l].chroma =
        kChroma && l < kChromaLines ? GatherPairs(g.chromaAt, chromaPick, linePlanes) : _mm256_setzero_si256();
  }
  if (!place.exact)
    return InterpolateLines<kLuma, kChroma, kLines, kChromaLines>(pairs, Load(g.lumaRight), Load(g.chromaRight));
  const ExactWeights* weights = program.exactWeights + place.exact - 1;
  return InterpolateLines<kLuma, kChroma, kLines, kChromaLines>(pairs, weights[0], weights[1]);
}

// kWindows: a half's windows, or 0 for a gathered program; kAsPlain as for
// ResampleWindowed.
template <int32_t kWindows, bool kLuma, bool kChroma, int32_t kLines, int32_t kChromaLines = kLines,
          bool kAsPlain = false>
__attribute__((target("avx2"), always_inline)) inline ResampledLines<kLines> Resample(const ProgramArrays& program,
                                                                                      int32_t n,
                                                                                      const uint8_t* planes) {
  if constexpr (kWindows == 0)
    return ResampleGathered<kLuma, kChroma, kLines, kChromaLines>(program, n, planes);
  else
    return ResampleWindowed<kWindows, kLuma, kChroma, kLines, kChromaLines, kAsPlain>(program, n, planes);
}

// Which results a line of the kind needs.
template <WideLine kKind>
constexpr bool kNeedsLuma = kKind != WideLine::kChroma;
template <WideLine kKind>
constexpr bool kNeedsChroma = kKind != WideLine::kLuma;

// Group n for kLines lines of the kind, with the results it needs.
template <WideLine kKind, int32_t kWindows, int32_t kLines, bool kAsPlain = false>
__attribute__((target("avx2"), always_inline)) inline ResampledLines<kLines> ResampleFor(const ProgramArrays& program,
                                                                                         int32_t n,
                                                                                         const uint8_t* planes) {
  return Resample<kWindows, kNeedsLuma<kKind>, kNeedsChroma<kKind>, kLines, kLines, kAsPlain>(program, n, planes);
}

// A group's sixteen 16-bit results for a luma or a chroma line.
template <WideLine kKind>
__attribute__((target("avx2"), always_inline)) inline __m256i PlaneResults(const Resampled& r) {
  return LowBytes(kKind == WideLine::kLuma ? r.luma : r.chroma);
}

// A group's output for a line of the kind: sixteen packed pixels (32
// bytes), or sixteen luma or chroma bytes in the low half.
template <WideLine kKind>
__attribute__((target("avx2"), always_inline)) inline __m256i GroupOutput(const Resampled& r) {
  if (kKind == WideLine::kLuma || kKind == WideLine::kChroma) {
    const __m256i samples = PlaneResults<kKind>(r);
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(samples, samples), _MM_SHUFFLE(3, 1, 2, 0));
  }
  const __m256i highBytes = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  if (kKind == WideLine::kUyvy) return _mm256_blendv_epi8(r.chroma, _mm256_slli_epi16(r.luma, 8), highBytes);
  return _mm256_blendv_epi8(r.luma, _mm256_slli_epi16(r.chroma, 8), highBytes);
}

// Sixteen luma bytes (low half) and the sixteen chroma bytes of the same
// output pixels (high half) of a group.
__attribute__((target("avx2"), always_inline)) inline __m256i LumaAndChromaOutput(const Resampled& r) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(LowBytes(r.luma), LowBytes(r.chroma)), _MM_SHUFFLE(3, 1, 2, 0));
}

// `first`: the run's first output pixel.
__attribute__((target("avx2"))) inline ProgramArrays ArraysOf(const WideProgram& program, int32_t first) {
  const __m256i parities = (first & 1) ? _mm256_set1_epi32(0x00000101) : _mm256_set1_epi32(0x01010000);
  return ProgramArrays{program.groups, program.gatheredGroups, program.places, program.exactWeights, parities};
}

// The line's luma bytes into the luma plane, its chroma bytes into the
// chroma plane, in their order: sixteen pixels at a time, sorted within each
// half by a byte shuffle and the halves put in order by a permute. A luma or
// chroma line is its plane already.
template <WideLine kKind>
__attribute__((target("avx2"))) void SplitIntoLumaAndChroma(const uint8_t* line, int32_t width, uint8_t* planes) {
  uint8_t* luma = planes + kLumaPlane;
  uint8_t* chroma = planes + kChromaPlane;
  if (kKind == WideLine::kLuma || kKind == WideLine::kChroma) {
    memcpy(kKind == WideLine::kLuma ? luma : chroma, line, width);
    return;
  }
  // A YVYU line's chroma goes to the plane in the YUY2 order, U before V.
  const int32_t lumaByte = kKind == WideLine::kUyvy ? 1 : 0;
  const __m256i lumaThenChroma =
      kKind == WideLine::kUyvy
          ? _mm256_broadcastsi128_si256(_mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14))
      : kKind == WideLine::kYvyu
          ? _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 3, 1, 7, 5, 11, 9, 15, 13))
          : _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15));
  int32_t x = 0;
  // 32 pixels a step: each half of the two shuffled reads holds eight luma
  // bytes, then their eight chroma bytes.
  for (; x + 32 <= width; x += 32) {
    const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 2 * x)),
                                          lumaThenChroma);
    const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 2 * x + 32)),
                                          lumaThenChroma);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(luma + x),
                        _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chroma + x),
                        _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0)));
  }
  for (; x + 16 <= width; x += 16) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 2 * x));
    const __m256i sorted =
        _mm256_permute4x64_epi64(_mm256_shuffle_epi8(pixels, lumaThenChroma), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), _mm256_castsi256_si128(sorted));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + x), _mm256_extracti128_si256(sorted, 1));
  }
  for (; x < width; ++x) {
    luma[x] = line[2 * x + lumaByte];
    // (The last pixel of an odd YVYU line has no partner and keeps its byte.)
    const int32_t chromaPixel = kKind == WideLine::kYvyu && (x ^ 1) < width ? x ^ 1 : x;
    chroma[x] = line[2 * chromaPixel + 1 - lumaByte];
  }
}

// A group's output bytes into the line: 32 of packed pixels, 16 of luma or chroma.
template <int32_t kGroupBytes>
__attribute__((target("avx2"))) inline void Store(uint8_t* at, __m256i pixels) {
  if (kGroupBytes == 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), pixels);
  else
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_castsi256_si128(pixels));
}

// The two chroma bytes of every pixel pair of a packed line swapped.
__attribute__((target("avx2"))) void SwapPairChromaWide(uint8_t* line, int32_t width) {
  const __m256i swap =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13));
  int32_t j = 0;
  for (; j + 16 <= width; j += 16) {
    __m256i* at = reinterpret_cast<__m256i*>(line + 2 * j);
    _mm256_storeu_si256(at, _mm256_shuffle_epi8(_mm256_loadu_si256(at), swap));
  }
  for (; j + 1 < width; j += 2) {
    const uint8_t first = line[2 * j + 1];
    line[2 * j + 1] = line[2 * j + 3];
    line[2 * j + 3] = first;
  }
}

// The black of a masked pixel, repeated: two bytes a pixel for the packed
// kinds, one for a luma or chroma line.
template <WideLine kKind>
__attribute__((target("avx2"))) inline __m256i BlackBytes() {
  switch (kKind) {
    case WideLine::kUyvy: return _mm256_set1_epi16(static_cast<int16_t>(kMaskChroma | kMaskLuma << 8));
    case WideLine::kLuma: return _mm256_set1_epi8(static_cast<char>(kMaskLuma));
    case WideLine::kChroma: return _mm256_set1_epi8(static_cast<char>(kMaskChroma));
    default: return _mm256_set1_epi16(static_cast<int16_t>(kMaskLuma | kMaskChroma << 8));
  }
}

// Bytes from .. to - 1 as `black`, whose pattern starts at `from` (and so at
// every pixel). The stores may overlap, since every pixel holds the same
// bytes: at most two of the widest size that fits, or 32 bytes at a time and
// one last store that ends at `to`. (The empty asm keeps the compiler from
// making the loop a call to memset for a plane's one-byte black, which costs
// more than the few stores of most margins.)
__attribute__((target("avx2"))) inline void PaintBlack(uint8_t* from, uint8_t* to, __m256i black) {
  const ptrdiff_t bytes = to - from;
  if (bytes <= 0) return;
  if (bytes >= 32) {
    for (; from + 32 < to; from += 32) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(from), black);
      __asm__("" : "+r"(from));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to - 32), black);
  } else if (bytes >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(from), _mm256_castsi256_si128(black));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to - 16), _mm256_castsi256_si128(black));
  } else if (bytes >= 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(from), _mm256_castsi256_si128(black));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(to - 8), _mm256_castsi256_si128(black));
  } else {
    const uint32_t four = static_cast<uint32_t>(_mm256_cvtsi256_si32(black));
    if (bytes >= 4) {
      memcpy(from, &four, 4);
      memcpy(to - 4, &four, 4);
    } else if (bytes >= 2) {
      memcpy(from, &four, 2);
      memcpy(to - 2, &four, 2);
    } else {
      *from = static_cast<uint8_t>(four);
    }
  }
}

// A group's output in the line's own order: a YVYU line whose run starts and
// ends on a pixel pair (kSwapInGroups) has whole pairs in each group, which
// swap their chroma back in place.
template <WideLine kKind, bool kSwapInGroups>
__attribute__((target("avx2"), always_inline)) inline __m256i InOrder(const Resampled& r) {
  const __m256i pixels = GroupOutput<kKind>(r);
  if (!kSwapInGroups) return pixels;
  return _mm256_shuffle_epi8(
      pixels, _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13)));
}

// A group's output into the line at `out`: straight in where its 16 pixels
// end inside the line (the pixels past the run are the right margin, painted
// black next), else through `tail` for the run's `rest` last pixels.
template <int32_t kBytesPerPixel>
__attribute__((target("avx2"), always_inline)) inline void StoreLast(uint8_t* out, __m256i pixels, bool inside,
                                                                     int32_t rest, uint8_t* tail) {
  constexpr int32_t kGroupBytes = kBytesPerPixel * kWideGroupPixels;
  if (inside) {
    Store<kGroupBytes>(out, pixels);
    return;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), pixels);
  memcpy(out, tail, kBytesPerPixel * static_cast<size_t>(rest));
}

// kLines lines of the kind through one program at once, each split into
// planes of its own, so that the program is read and its picks worked out
// once for all of them.
template <WideLine kKind, int32_t kWindows, bool kSwapInGroups, int32_t kLines>
__attribute__((target("avx2"))) void RunWide(uint8_t* const* lines, int32_t width, const WideProgram& wide,
                                             int32_t first, int32_t end, uint8_t* planes) {
  constexpr int32_t kBytesPerPixel = (kKind == WideLine::kLuma || kKind == WideLine::kChroma) ? 1 : 2;
  constexpr int32_t kGroupBytes = kBytesPerPixel * kWideGroupPixels;
  const int32_t count = end - first;
  if (count > 0) {
    uint8_t* out[kLines];
    #pragma GCC unroll 2
    for (int32_t l = 0; l < kLines; ++l) {
      SplitIntoLumaAndChroma<kKind>(lines[l], width, planes + kPlaneBytes * l);
      out[l] = lines[l] + kBytesPerPixel * first;
    }
    const ProgramArrays program = ArraysOf(wide, first);
    const int32_t wholeGroups = count / kWideGroupPixels;
    // A windowed program's whole groups all go through as plain ones, and
    // its few exact ones again after them.
    constexpr bool kAsPlain = kWindows != 0;
    int32_t n = 0;
    // One line takes two groups a step, each stored before the next is
    // resampled; two lines one group a step, whose results for both fill the
    // vector registers.
    for (const int32_t pairedGroups = kLines == 1 ? wholeGroups & ~1 : 0; n < pairedGroups;
         n += 2, out[0] += 2 * kGroupBytes) {
      if (kBytesPerPixel == 1) {
        // A luma or chroma line: two groups' bytes packed at once.
        const __m256i low = PlaneResults<kKind>(ResampleFor<kKind, kWindows, 1, kAsPlain>(program, n, planes).line[0]);
        const __m256i high =
            PlaneResults<kKind>(ResampleFor<kKind, kWindows, 1, kAsPlain>(program, n + 1, planes).line[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[0]),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), _MM_SHUFFLE(3, 1, 2, 0)));
      } else {
        Store<kGroupBytes>(out[0], InOrder<kKind, kSwapInGroups>(
                                       ResampleFor<kKind, kWindows, 1, kAsPlain>(program, n, planes).line[0]));
        Store<kGroupBytes>(out[0] + kGroupBytes,
                           InOrder<kKind, kSwapInGroups>(
                               ResampleFor<kKind, kWindows, 1, kAsPlain>(program, n + 1, planes).line[0]));
      }
    }
    for (; n < wholeGroups; ++n) {
      const ResampledLines<kLines> r = ResampleFor<kKind, kWindows, kLines, kAsPlain>(program, n, planes);
      #pragma GCC unroll 2
      for (int32_t l = 0; l < kLines; ++l, out[l - 1] += kGroupBytes)
        Store<kGroupBytes>(out[l], InOrder<kKind, kSwapInGroups>(r.line[l]));
    }
    for (int32_t e = 0, redo = kAsPlain ? ExactAmongWhole(wide, wholeGroups) : 0; e < redo; ++e) {
      const int32_t g = wide.exactGroups[e];
      const ResampledLines<kLines> r = ResampleFor<kKind, kWindows, kLines>(program, g, planes);
      #pragma GCC unroll 2
      for (int32_t l = 0; l < kLines; ++l)
        Store<kGroupBytes>(lines[l] + kBytesPerPixel * first + kGroupBytes * g,
                           InOrder<kKind, kSwapInGroups>(r.line[l]));
    }
    const int32_t rest = count - kWideGroupPixels * wholeGroups;
    if (rest > 0) {
      const ResampledLines<kLines> r = ResampleFor<kKind, kWindows, kLines>(program, n, planes);
      const bool inside = first + kWideGroupPixels * (wholeGroups + 1) <= width;
      #pragma GCC unroll 2
      for (int32_t l = 0; l < kLines; ++l)
        StoreLast<kBytesPerPixel>(out[l], InOrder<kKind, kSwapInGroups>(r.line[l]), inside, rest,
                                  planes + kTailPlane);
    }
  }
  const __m256i black = BlackBytes<kKind>();
  #pragma GCC unroll 2
  for (int32_t l = 0; l < kLines; ++l) {
    uint8_t* line = lines[l];
    PaintBlack(line, line + kBytesPerPixel * first, black);
    PaintBlack(line + kBytesPerPixel * end, line + kBytesPerPixel * width, black);
    // The pass worked in the YUY2 order; the black pair is the same in either.
    if (kKind == WideLine::kYvyu && !kSwapInGroups && count > 0) SwapPairChromaWide(line, width);
  }
  // The SSE2 code that follows would pay for dirty upper halves.
  _mm256_zeroupper();
}

// Two groups' results of one kind as 32 bytes.
__attribute__((target("avx2"), always_inline)) inline void StorePacked(uint8_t* at, __m256i low, __m256i high) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(at),
                      _mm256_permute4x64_epi64(_mm256_packus_epi16(LowBytes(low), LowBytes(high)),
                                               _MM_SHUFFLE(3, 1, 2, 0)));
}

// A group's luma and chroma results of a 4:2:0 line into the line and its
// chroma line, and with kWithNext the luma results of the next line: straight
// in where the group's 16 pixels end inside the lines, else its `pixels`
// first through the planes' tail.
template <bool kWithNext, int32_t kLines>
__attribute__((target("avx2"), always_inline)) inline void StoreLumaAndChroma(const ResampledLines<kLines>& r,
                                                                              uint8_t* luma, uint8_t* chroma,
                                                                              uint8_t* next, bool inside,
                                                                              int32_t pixels, uint8_t* planes) {
  const __m256i samples = LumaAndChromaOutput(r.line[0]);
  const __m256i nextSamples = kWithNext ? GroupOutput<WideLine::kLuma>(r.line[kLines - 1]) : samples;
  if (inside) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma), _mm256_castsi256_si128(samples));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma), _mm256_extracti128_si256(samples, 1));
    if (kWithNext) _mm_storeu_si128(reinterpret_cast<__m128i*>(next), _mm256_castsi256_si128(nextSamples));
    return;
  }
  uint8_t* const tail = planes + kTailPlane;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), samples);
  memcpy(luma, tail, pixels);
  memcpy(chroma, tail + kWideGroupPixels, pixels);
  if (kWithNext) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tail), nextSamples);
    memcpy(next, tail, pixels);
  }
}

// A 4:2:0 luma line and its chroma line through the program; with kWithNext
// the luma line after it too (`next`, which uses the same block and has no
// chroma line of its own), in planes kPlaneBytes on.
template <int32_t kWindows, bool kWithNext>
__attribute__((target("avx2"))) void RunLumaAndChroma(uint8_t* luma, uint8_t* chroma, uint8_t* next, int32_t width,
                                                      const WideProgram& wide, int32_t first, int32_t end,
                                                      bool chromaInPlanes, uint8_t* planes) {
  constexpr int32_t kLines = kWithNext ? 2 : 1;
  const int32_t count = end - first;
  if (count > 0) {
    memcpy(planes + kLumaPlane, luma, width);
    if (!chromaInPlanes) memcpy(planes + kChromaPlane, chroma, width);
    if (kWithNext) memcpy(planes + kPlaneBytes + kLumaPlane, next, width);
    const ProgramArrays program = ArraysOf(wide, first);
    uint8_t* lumaOut = luma + first;
    uint8_t* chromaOut = chroma + first;
    uint8_t* nextOut = kWithNext ? next + first : nullptr;
    const int32_t wholeGroups = count / kWideGroupPixels;
    constexpr bool kAsPlain = kWindows != 0;  // as in RunWide
    int32_t n = 0;
    // Two groups at a time: their luma bytes packed into one store, their
    // chroma bytes into another, and the next line's luma into a third.
    for (const int32_t pairedGroups = wholeGroups & ~1; n < pairedGroups;
         n += 2, lumaOut += 2 * kWideGroupPixels, chromaOut += 2 * kWideGroupPixels) {
      const ResampledLines<kLines> low = Resample<kWindows, true, true, kLines, 1, kAsPlain>(program, n, planes);
      const ResampledLines<kLines> high =
          Resample<kWindows, true, true, kLines, 1, kAsPlain>(program, n + 1, planes);
      StorePacked(lumaOut, low.line[0].luma, high.line[0].luma);
      StorePacked(chromaOut, low.line[0].chroma, high.line[0].chroma);
      if (kWithNext) {
        StorePacked(nextOut, low.line[kLines - 1].luma, high.line[kLines - 1].luma);
        nextOut += 2 * kWideGroupPixels;
      }
    }
    for (; n < wholeGroups; ++n, lumaOut += kWideGroupPixels, chromaOut += kWideGroupPixels) {
      StoreLumaAndChroma<kWithNext>(Resample<kWindows, true, true, kLines, 1, kAsPlain>(program, n, planes),
                                    lumaOut, chromaOut, nextOut, true, kWideGroupPixels, planes);
      if (kWithNext) nextOut += kWideGroupPixels;
    }
    for (int32_t e = 0, redo = kAsPlain ? ExactAmongWhole(wide, wholeGroups) : 0; e < redo; ++e) {
      const int32_t g = wide.exactGroups[e];
      const int32_t at = first + kWideGroupPixels * g;
      StoreLumaAndChroma<kWithNext>(Resample<kWindows, true, true, kLines, 1>(program, g, planes), luma + at,
                                    chroma + at, kWithNext ? next + at : nullptr, true, kWideGroupPixels, planes);
    }
    const int32_t rest = count - kWideGroupPixels * wholeGroups;
    if (rest > 0)
      StoreLumaAndChroma<kWithNext>(Resample<kWindows, true, true, kLines, 1>(program, n, planes), lumaOut,
                                    chromaOut, nextOut, first + kWideGroupPixels * (wholeGroups + 1) <= width, rest,
                                    planes);
  }
  const __m256i lumaBlack = BlackBytes<WideLine::kLuma>(), chromaBlack = BlackBytes<WideLine::kChroma>();
  PaintBlack(luma, luma + first, lumaBlack);
  PaintBlack(luma + end, luma + width, lumaBlack);
  PaintBlack(chroma, chroma + first, chromaBlack);
  PaintBlack(chroma + end, chroma + width, chromaBlack);
  if (kWithNext) {
    PaintBlack(next, next + first, lumaBlack);
    PaintBlack(next + end, next + width, lumaBlack);
  }
  _mm256_zeroupper();
}

// One pixel's samples `left` and `right` (= left, or left + step) in a
// gathered group: its offset, its right weight for the multiply-high and its
// exact pair of weights. False when the samples are neither.
bool GatherSamples(int32_t plane, int32_t step, int32_t left, int32_t right, const MapEntry& e, uint16_t* at,
                   int16_t* rightWeight, int16_t* exactPair) {
  *at = static_cast<uint16_t>(plane + left);
  if (right == left + step) {
    *rightWeight = static_cast<int16_t>(e.weightRight << kRightWeightShift);
    exactPair[0] = static_cast<int16_t>(e.weightLeft);
    exactPair[1] = static_cast<int16_t>(e.weightRight);
  } else if (right == left) {
    *rightWeight = 0;
    exactPair[0] = static_cast<int16_t>(e.weightLeft + e.weightRight);
    exactPair[1] = 0;
  } else {
    return false;
  }
  return true;
}

// Where pixel i's pair of weights lies in an exact group's weights: pixels
// 0-3 and 8-11, then 4-7 and 12-15.
inline int32_t ExactPairOf(int32_t i) { return 2 * ((i & 3) + (i & 8 ? 4 : 0) + (i & 4 ? 8 : 0)); }

bool DeriveGatheredProgram(const MapEntry* entries, int32_t count, int32_t width, WideProgram* program) {
  const uint32_t lineBytes = 2 * static_cast<uint32_t>(width);
  for (int32_t n = 0; n < count; n += kWideGroupPixels) {
    const int32_t index = n / kWideGroupPixels;
    WideGatheredGroup& g = program->gatheredGroups[index];
    alignas(32) int16_t lumaPairs[2 * kWideGroupPixels] = {}, chromaPairs[2 * kWideGroupPixels] = {};
    bool sumsOf1024 = true;
    for (int32_t i = 0; i < kWideGroupPixels; ++i) {
      if (n + i >= count) {  // past the run: read anything, weigh nothing, store nothing
        g.lumaAt[i] = kLumaPlane;
        g.chromaAt[i] = kChromaPlane;
        g.lumaRight[i] = g.chromaRight[i] = 0;
        continue;
      }
      const MapEntry& e = entries[n + i];
      if (Unfit(e, lineBytes)) return false;
      const Samples samples = SamplesOf(e);
      if (!GatherSamples(kLumaPlane, 1, samples.lumaLeft, samples.lumaRight, e, &g.lumaAt[i], &g.lumaRight[i],
                         lumaPairs + ExactPairOf(i)) ||
          !GatherSamples(kChromaPlane, 2, samples.chromaLeft, samples.chromaRight, e, &g.chromaAt[i],
                         &g.chromaRight[i], chromaPairs + ExactPairOf(i)))
        return false;
      sumsOf1024 &= e.weightLeft + e.weightRight == kWeightOne;
    }
    WidePlace& place = program->places[index];
    place.lumaWindow[0] = place.lumaWindow[1] = 0;
    place.exact = sumsOf1024 ? 0 : static_cast<uint16_t>(program->exactCount + 1);
    if (!sumsOf1024) {
      if (program->exactCount + ExactUnitsOfGroup(true, false) > program->exactRoom) return false;
      program->exactGroups[program->exactGroupCount++] = static_cast<uint16_t>(index);
      memcpy(program->exactWeights[program->exactCount++].pairs, lumaPairs, sizeof lumaPairs);
      memcpy(program->exactWeights[program->exactCount++].pairs, chromaPairs, sizeof chromaPairs);
    }
  }
  return true;
}

// The AVX2 form derives a whole group of sixteen at once: each 128-bit lane
// does what DeriveWideHalfOfEight does for one half (lane 0 the low half).
__attribute__((target("avx2"))) inline __m256i Lanes(const void* low, const void* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

__attribute__((target("avx2"))) inline __m256i OutsideOrOfWrongKindWide(__m256i v, __m256i low, __m256i high,
                                                                       __m256i parity) {
  const __m256i one = _mm256_set1_epi32(1);
  return _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(low, v), _mm256_cmpgt_epi32(v, high)),
                         _mm256_xor_si256(_mm256_cmpeq_epi32(_mm256_and_si256(v, one), parity),
                                          _mm256_set1_epi32(-1)));
}

// Per lane, the lowest of eight 16-bit lanes in its lane 0.
__attribute__((target("avx2"))) inline __m256i LowestOfEightEach(__m256i v) {
  v = _mm256_min_epi16(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm256_min_epi16(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_min_epi16(v, _mm256_srli_epi32(v, 16));
}

__attribute__((target("avx2"))) inline __m256i LeftInBothWide(__m256i pairs) {
  return _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(pairs, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
}

__attribute__((target("avx2"))) inline __m256i SelectWide(__m256i mask, __m256i ifSet, __m256i ifClear) {
  return _mm256_or_si256(_mm256_and_si256(mask, ifSet), _mm256_andnot_si256(mask, ifClear));
}

// KindsOf for four pixels of each half, in its 128-bit lane.
struct PairKindsWide {
  __m256i same, fit, plainChroma;
};
__attribute__((target("avx2"))) inline PairKindsWide KindsOfWide(__m256i luma, __m256i chroma, __m256i weights,
                                                                __m256i parity) {
  const __m256i lefts = LeftInBothWide(luma);
  const __m256i rightStep = _mm256_set1_epi32(0x00010000);
  const __m256i same = _mm256_srai_epi32(_mm256_cmpeq_epi16(luma, lefts), 16);
  const __m256i stepped = _mm256_srai_epi32(_mm256_cmpeq_epi16(luma, _mm256_add_epi16(lefts, rightStep)), 16);
  const __m256i oneChroma = _mm256_srai_epi32(_mm256_cmpeq_epi16(chroma, LeftInBothWide(chroma)), 16);
  const __m256i noRightWeight = _mm256_cmpeq_epi32(_mm256_srli_epi32(weights, 16), _mm256_setzero_si256());
  const __m256i fit = _mm256_and_si256(_mm256_or_si256(same, stepped),
                                       _mm256_or_si256(_mm256_andnot_si256(same, _mm256_set1_epi32(-1)),
                                                       _mm256_or_si256(oneChroma, noRightWeight)));
  const __m256i derived = _mm256_or_si256(
      _mm256_and_si256(_mm256_add_epi16(lefts, _mm256_andnot_si256(same, rightStep)), _mm256_set1_epi16(~1)),
      parity);
  return PairKindsWide{same, fit, _mm256_cmpeq_epi16(derived, chroma)};
}

__attribute__((target("avx2"))) bool DeriveGroupOfSixteen(const MapEntry* entries, int32_t width, int32_t windows,
                                                         int32_t parity, int32_t index, WideProgram* program) {
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi32(1);
  const __m256i lastByte = _mm256_set1_epi32(2 * width - 1);
  const __m256i maxWeight = _mm256_set1_epi32(kMaxWeightSum);
  const __m128* rows = reinterpret_cast<const __m128*>(entries);  // three rows of 16 bytes for two entries
  constexpr int32_t kHighHalfRows = 3 * kHalfPixels / 2;
  __m256i luma[4], chroma[4], pairs[4];
  __m256i unfit = zero;
  for (int32_t m = 0; m < 4; ++m) {
    const __m256 a = _mm256_castsi256_ps(Lanes(rows + 3 * m, rows + kHighHalfRows + 3 * m));
    const __m256 b = _mm256_castsi256_ps(Lanes(rows + 3 * m + 1, rows + kHighHalfRows + 3 * m + 1));
    const __m256 c = _mm256_castsi256_ps(Lanes(rows + 3 * m + 2, rows + kHighHalfRows + 3 * m + 2));
    const __m256i lumaOffsets = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0)));
    const __m256i chromaOffsets = _mm256_castps_si256(_mm256_shuffle_ps(a, c, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m256i w = _mm256_castps_si256(_mm256_shuffle_ps(b, c, _MM_SHUFFLE(3, 2, 1, 0)));
    const __m256i sums = _mm256_add_epi32(w, _mm256_shuffle_epi32(w, _MM_SHUFFLE(2, 3, 0, 1)));
    unfit = _mm256_or_si256(unfit, OutsideOrOfWrongKindWide(lumaOffsets, zero, lastByte, zero));
    unfit = _mm256_or_si256(unfit, OutsideOrOfWrongKindWide(chromaOffsets, one, lastByte, one));
    unfit = _mm256_or_si256(unfit, _mm256_or_si256(_mm256_cmpgt_epi32(zero, w), _mm256_cmpgt_epi32(w, maxWeight)));
    unfit = _mm256_or_si256(unfit, _mm256_cmpgt_epi32(sums, maxWeight));
    luma[m] = _mm256_srai_epi32(lumaOffsets, 1);
    chroma[m] = _mm256_srai_epi32(chromaOffsets, 1);
    pairs[m] = w;
  }
  const __m256i luma01 = _mm256_packs_epi32(luma[0], luma[1]), luma23 = _mm256_packs_epi32(luma[2], luma[3]);
  const __m256i chroma01 = _mm256_packs_epi32(chroma[0], chroma[1]);
  const __m256i chroma23 = _mm256_packs_epi32(chroma[2], chroma[3]);
  const __m256i pairsLow = _mm256_packs_epi32(pairs[0], pairs[1]);
  const __m256i pairsHigh = _mm256_packs_epi32(pairs[2], pairs[3]);
  const __m256i parities = parity ? _mm256_setr_epi32(0x10001, 0, 0x10001, 0, 0x10001, 0, 0x10001, 0)
                                  : _mm256_setr_epi32(0, 0x10001, 0, 0x10001, 0, 0x10001, 0, 0x10001);
  const PairKindsWide low = KindsOfWide(luma01, chroma01, pairsLow, parities);
  const PairKindsWide high = KindsOfWide(luma23, chroma23, pairsHigh, parities);
  unfit = _mm256_or_si256(unfit, _mm256_andnot_si256(_mm256_and_si256(low.fit, high.fit), _mm256_set1_epi32(-1)));
  if (!_mm256_testz_si256(unfit, unfit)) return false;
  // Each lane's lowest and highest left luma and chroma samples (a highest
  // as the lowest of the negated lanes), in its 16-bit lane 0.
  const __m256i lefts01 = LeftInBothWide(luma01), lefts23 = LeftInBothWide(luma23);
  const __m256i lumaMin = LowestOfEightEach(_mm256_min_epi16(lefts01, lefts23));
  const __m256i lumaMax = LowestOfEightEach(_mm256_sub_epi16(zero, _mm256_max_epi16(lefts01, lefts23)));
  const __m256i chromaMin = LowestOfEightEach(_mm256_min_epi16(chroma01, chroma23));
  const __m256i chromaMax = LowestOfEightEach(_mm256_sub_epi16(zero, _mm256_max_epi16(chroma01, chroma23)));
  WidePlace& place = program->places[index];
  int32_t window[2];
  const int32_t lumaLow[2] = {static_cast<int16_t>(_mm256_extract_epi16(lumaMin, 0)),
                              static_cast<int16_t>(_mm256_extract_epi16(lumaMin, 8))};
  const int32_t lumaHigh[2] = {-static_cast<int16_t>(_mm256_extract_epi16(lumaMax, 0)),
                               -static_cast<int16_t>(_mm256_extract_epi16(lumaMax, 8))};
  const int32_t chromaLow[2] = {static_cast<int16_t>(_mm256_extract_epi16(chromaMin, 0)),
                                static_cast<int16_t>(_mm256_extract_epi16(chromaMin, 8))};
  const int32_t chromaHigh[2] = {-static_cast<int16_t>(_mm256_extract_epi16(chromaMax, 0)),
                                 -static_cast<int16_t>(_mm256_extract_epi16(chromaMax, 8))};
  for (int32_t h = 0; h < 2; ++h) {
    const int32_t lowest = lumaLow[h] < chromaLow[h] ? lumaLow[h] : chromaLow[h];
    const int32_t highest = lumaHigh[h] + 1 > chromaHigh[h] ? lumaHigh[h] + 1 : chromaHigh[h];
    if (!WindowsHold(lowest, highest, windows, &window[h])) return false;
    place.lumaWindow[h] = static_cast<uint16_t>(kLumaPlane + window[h]);
  }
  const __m256i windows16 = _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>(window[0])),
                                              _mm_set1_epi16(static_cast<int16_t>(window[1])));
  // The luma picks: each pixel's left sample in the low byte, the next one in the high byte.
  const __m256i lowWords = _mm256_set1_epi32(0xFFFF);
  const __m256i lefts = _mm256_sub_epi16(
      _mm256_packs_epi32(_mm256_and_si256(luma01, lowWords), _mm256_and_si256(luma23, lowWords)), windows16);
  uint8_t* group = program->groups + WindowedGroupBytes(program->storedChroma) * index;
  _mm256_store_si256(reinterpret_cast<__m256i*>(group),
                     _mm256_or_si256(lefts, _mm256_slli_epi16(_mm256_add_epi16(lefts, _mm256_set1_epi16(1)), 8)));
  const __m256i chromaPicks =
      _mm256_packus_epi16(_mm256_sub_epi16(chroma01, windows16), _mm256_sub_epi16(chroma23, windows16));
  if (program->storedChroma) _mm256_store_si256(reinterpret_cast<__m256i*>(group + kChromaPicksAt), chromaPicks);
  const __m256i ones = _mm256_set1_epi16(1), one1024 = _mm256_set1_epi32(kWeightOne);
  const __m256i sumsLow = _mm256_madd_epi16(pairsLow, ones), sumsHigh = _mm256_madd_epi16(pairsHigh, ones);
  const __m256i right = _mm256_packs_epi32(_mm256_srai_epi32(pairsLow, 16), _mm256_srai_epi32(pairsHigh, 16));
  _mm256_store_si256(reinterpret_cast<__m256i*>(group + RightWeightsAt(program->storedChroma)),
                     _mm256_andnot_si256(_mm256_packs_epi32(low.same, high.same),
                                         _mm256_slli_epi16(right, kRightWeightShift)));
  const __m256i plain =
      _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(sumsLow, one1024), _mm256_cmpeq_epi32(sumsHigh, one1024)),
                       _mm256_and_si256(low.plainChroma, high.plainChroma));
  const bool exact = _mm256_movemask_epi8(plain) != -1;
  place.exact = exact ? static_cast<uint16_t>(program->exactCount + 1) : 0;
  if (exact) {
    const int32_t units = ExactUnitsOfGroup(false, program->storedChroma);
    if (program->exactCount + units > program->exactRoom) return false;
    program->exactGroups[program->exactGroupCount++] = static_cast<uint16_t>(index);
    __m256i* out = reinterpret_cast<__m256i*>(program->exactWeights[program->exactCount].pairs);
    // The multiply-adds take pixels 0-3 of each half first, then 4-7.
    _mm256_store_si256(out, SelectWide(low.same, sumsLow, pairsLow));
    _mm256_store_si256(out + 1, SelectWide(high.same, sumsHigh, pairsHigh));
    if (units == 2) {
      _mm256_store_si256(out + 2, chromaPicks);
      _mm256_store_si256(out + 3, zero);
    }
    program->exactCount += units;
  }
  _mm256_zeroupper();
  return true;
}

}  // namespace

bool DeriveWideProgram(const MapEntry* entries, int32_t count, int32_t first, int32_t width, WideProgram* program) {
  if (program->gatheredGroups != nullptr) return DeriveGatheredProgram(entries, count, width, program);
  const int32_t windows = program->windows;
  const int32_t parity = first & 1;  // of every half's first pixel
  for (int32_t n = 0; n < count; n += kWideGroupPixels) {
    const int32_t inGroup = count - n < kWideGroupPixels ? count - n : kWideGroupPixels;
    const int32_t inLowHalf = inGroup < kHalfPixels ? inGroup : kHalfPixels;
    if (program->avx2 && inGroup == kWideGroupPixels) {
      if (!DeriveGroupOfSixteen(entries + n, width, windows, parity, n / kWideGroupPixels, program)) return false;
      continue;
    }
    WideHalf halves[2];
    if (!DeriveHalf(entries + n, inLowHalf, width, windows, parity, &halves[0]) ||
        !DeriveHalf(entries + n + inLowHalf, inGroup - inLowHalf, width, windows, parity, &halves[1]) ||
        !StoreWideGroup(halves, n / kWideGroupPixels, program))
      return false;
  }
  return true;
}

namespace {

template <int32_t kWindows, int32_t kLines>
void RunWideOfKind(uint8_t* const* lines, int32_t width, const WideProgram& program, int32_t first, int32_t end,
                   WideLine kind, uint8_t* planes) {
  switch (kind) {
    case WideLine::kYuy2: RunWide<WideLine::kYuy2, kWindows, false, kLines>(lines, width, program, first, end, planes); break;
    case WideLine::kUyvy: RunWide<WideLine::kUyvy, kWindows, false, kLines>(lines, width, program, first, end, planes); break;
    case WideLine::kYvyu:
      if (((first | end) & 1) == 0)
        RunWide<WideLine::kYvyu, kWindows, true, kLines>(lines, width, program, first, end, planes);
      else
        RunWide<WideLine::kYvyu, kWindows, false, kLines>(lines, width, program, first, end, planes);
      break;
    case WideLine::kLuma: RunWide<WideLine::kLuma, kWindows, false, kLines>(lines, width, program, first, end, planes); break;
    case WideLine::kChroma: RunWide<WideLine::kChroma, kWindows, false, kLines>(lines, width, program, first, end, planes); break;
  }
}

template <int32_t kLines>
void RunWideLines(uint8_t* const* lines, int32_t width, const WideProgram& program, int32_t first, int32_t end,
                  WideLine kind, uint8_t* planes) {
  switch (program.windows) {
    case 1: RunWideOfKind<1, kLines>(lines, width, program, first, end, kind, planes); break;
    case 2: RunWideOfKind<2, kLines>(lines, width, program, first, end, kind, planes); break;
    case 3: RunWideOfKind<3, kLines>(lines, width, program, first, end, kind, planes); break;
    case 4: RunWideOfKind<4, kLines>(lines, width, program, first, end, kind, planes); break;
    default: RunWideOfKind<0, kLines>(lines, width, program, first, end, kind, planes); break;
  }
}

template <bool kWithNext>
void RunLumaAndChromaOfWindows(uint8_t* luma, uint8_t* chroma, uint8_t* next, int32_t width,
                               const WideProgram& program, int32_t first, int32_t end, bool chromaInPlanes,
                               uint8_t* planes) {
  switch (program.windows) {
    case 1: RunLumaAndChroma<1, kWithNext>(luma, chroma, next, width, program, first, end, chromaInPlanes, planes); break;
    case 2: RunLumaAndChroma<2, kWithNext>(luma, chroma, next, width, program, first, end, chromaInPlanes, planes); break;
    case 3: RunLumaAndChroma<3, kWithNext>(luma, chroma, next, width, program, first, end, chromaInPlanes, planes); break;
    case 4: RunLumaAndChroma<4, kWithNext>(luma, chroma, next, width, program, first, end, chromaInPlanes, planes); break;
    default: RunLumaAndChroma<0, kWithNext>(luma, chroma, next, width, program, first, end, chromaInPlanes, planes); break;
  }
}

}  // namespace

void RunWideProgramAvx2(uint8_t* const* lines, int32_t lineCount, int32_t width, const WideProgram& program,
                        int32_t first, int32_t end, WideLine kind, uint8_t* planes) {
  if constexpr (kMostLinesAtOnce == 2) {
    if (lineCount == 2) {
      RunWideLines<2>(lines, width, program, first, end, kind, planes);
      return;
    }
  }
  for (int32_t l = 0; l < lineCount; ++l) RunWideLines<1>(lines + l, width, program, first, end, kind, planes);
}

void RunWideLumaAndChromaAvx2(uint8_t* luma, uint8_t* chroma, uint8_t* next, int32_t width,
                              const WideProgram& program, int32_t first, int32_t end, bool chromaInPlanes,
                              uint8_t* planes) {
  if constexpr (kMostLinesAtOnce == 2) {
    if (next != nullptr) {
      RunLumaAndChromaOfWindows<true>(luma, chroma, next, width, program, first, end, chromaInPlanes, planes);
      return;
    }
  }
  RunLumaAndChromaOfWindows<false>(luma, chroma, nullptr, width, program, first, end, chromaInPlanes, planes);
  if (next != nullptr) RunWideLines<1>(&next, width, program, first, end, WideLine::kLuma, planes);
}

}  // namespace line_programs

#endif  // __SSE2__
