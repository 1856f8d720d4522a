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

// The weights of one half, in both forms: the right weights << 4, and the
// (left, right) pairs of pixels 0-3 and 4-7; and whether every pair sums to
// 1024. The group takes one form for both halves.
struct HalfWeights {
  __m128i right;
  __m128i pairsLow;
  __m128i pairsHigh;
  bool sumsOf1024;
};

// The samples' ranges of one half, as pixel numbers. The luma window starts
// at lumaLow, the chroma window a pixel before it; whether both hold their
// samples.
inline bool WindowsHold(int32_t lumaLow, int32_t lumaHigh, int32_t chromaLow, int32_t chromaHigh, int32_t windows) {
  const int32_t chromaStart = lumaLow - 1;
  const int32_t span = windows * kWindowBytes;
  return lumaHigh - lumaLow < span && chromaLow >= chromaStart && chromaHigh - chromaStart < span;
}

// Half `half` of a group from its `count` entries (0 to 8), one entry at a
// time: windows, picks and weights.
bool DeriveWideHalf(const MapEntry* entries, int32_t count, uint32_t lineBytes, int32_t windows, int32_t half,
                    WideGroup* g, WidePlace* place, HalfWeights* weights) {
  int32_t lumaLow = kLargestWidth, lumaHigh = -1, chromaLow = kLargestWidth, chromaHigh = -1;
  uint32_t unfit = 0;
  Samples samples[kHalfPixels];
  for (int32_t i = 0; i < count; ++i) {
    unfit |= Unfit(entries[i], lineBytes);
    const Samples s = samples[i] = SamplesOf(entries[i]);
    Widen(s.lumaLeft, &lumaLow, &lumaHigh);
    Widen(s.lumaRight, &lumaLow, &lumaHigh);
    Widen(s.chromaLeft, &chromaLow, &chromaHigh);
    Widen(s.chromaRight, &chromaLow, &chromaHigh);
  }
  if (count == 0) lumaLow = lumaHigh = chromaLow = chromaHigh = 0;
  if (unfit || !WindowsHold(lumaLow, lumaHigh, chromaLow, chromaHigh, windows)) return false;
  place->lumaWindow[half] = static_cast<uint16_t>(kLumaPlane + lumaLow);
  const int32_t chromaStart = lumaLow - 1;
  uint8_t* lumaPick = g->lumaPick + 2 * kHalfPixels * half;
  uint8_t* chromaPick = g->chromaPick + 2 * kHalfPixels * half;
  int16_t right[kHalfPixels] = {}, pairs[2 * kHalfPixels] = {};  // past the run: weigh nothing
  bool sumsOf1024 = true;
  for (int32_t i = 0; i < count; ++i) {
    lumaPick[2 * i] = static_cast<uint8_t>(samples[i].lumaLeft - lumaLow);
    lumaPick[2 * i + 1] = static_cast<uint8_t>(samples[i].lumaRight - lumaLow);
    chromaPick[2 * i] = static_cast<uint8_t>(samples[i].chromaLeft - chromaStart);
    chromaPick[2 * i + 1] = static_cast<uint8_t>(samples[i].chromaRight - chromaStart);
    right[i] = static_cast<int16_t>(entries[i].weightRight << kRightWeightShift);
    pairs[2 * i] = static_cast<int16_t>(entries[i].weightLeft);
    pairs[2 * i + 1] = static_cast<int16_t>(entries[i].weightRight);
    sumsOf1024 &= entries[i].weightLeft + entries[i].weightRight == kWeightOne;
  }
  for (int32_t i = count; i < kHalfPixels; ++i)  // past the run: pick zeros, store nothing
    lumaPick[2 * i] = lumaPick[2 * i + 1] = chromaPick[2 * i] = chromaPick[2 * i + 1] = kPickZero;
  weights->right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right));
  weights->pairsLow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
  weights->pairsHigh = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + kHalfPixels));
  weights->sumsOf1024 = sumsOf1024;
  return true;
}

// DeriveWideHalf for a whole half of eight pixels, all eight at once.
bool DeriveWideHalfOfEight(const MapEntry* entries, int32_t width, int32_t windows, int32_t half, WideGroup* g,
                           WidePlace* place, HalfWeights* weights) {
  __m128i luma[4], chroma[4], pairs[4];
  if (!LoadEightEntries(entries, width, luma, chroma, pairs)) return false;
  // Sixteen samples of each kind as 16-bit lanes, left and right for each pixel.
  const __m128i luma01 = _mm_packs_epi32(luma[0], luma[1]), luma23 = _mm_packs_epi32(luma[2], luma[3]);
  const __m128i chroma01 = _mm_packs_epi32(chroma[0], chroma[1]), chroma23 = _mm_packs_epi32(chroma[2], chroma[3]);
  const SampleRanges ranges = RangesOf(luma01, luma23, chroma01, chroma23);
  const int32_t lumaLow = ranges.lumaLow;
  if (!WindowsHold(lumaLow, ranges.lumaHigh, ranges.chromaLow, ranges.chromaHigh, windows)) return false;
  place->lumaWindow[half] = static_cast<uint16_t>(kLumaPlane + lumaLow);
  const __m128i lumaBase = _mm_set1_epi16(static_cast<int16_t>(lumaLow));
  const __m128i chromaBase = _mm_set1_epi16(static_cast<int16_t>(lumaLow - 1));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->lumaPick + 2 * kHalfPixels * half),
                  _mm_packus_epi16(_mm_sub_epi16(luma01, lumaBase), _mm_sub_epi16(luma23, lumaBase)));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->chromaPick + 2 * kHalfPixels * half),
                  _mm_packus_epi16(_mm_sub_epi16(chroma01, chromaBase), _mm_sub_epi16(chroma23, chromaBase)));
  weights->pairsLow = _mm_packs_epi32(pairs[0], pairs[1]);
  weights->pairsHigh = _mm_packs_epi32(pairs[2], pairs[3]);
  weights->right = _mm_slli_epi16(_mm_packs_epi32(_mm_srai_epi32(weights->pairsLow, 16),
                                                  _mm_srai_epi32(weights->pairsHigh, 16)),
                                  kRightWeightShift);
  const __m128i ones = _mm_set1_epi16(1), one1024 = _mm_set1_epi32(kWeightOne);
  const __m128i sumsLow = _mm_madd_epi16(weights->pairsLow, ones);
  const __m128i sumsHigh = _mm_madd_epi16(weights->pairsHigh, ones);
  weights->sumsOf1024 = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi32(sumsLow, one1024),
                                                        _mm_cmpeq_epi32(sumsHigh, one1024))) == 0xFFFF;
  return true;
}

// A half's picks are first made relative to its first window (0 to
// 16 windows - 1, or kPickZero), as in a group of one window a half.
bool DeriveHalf(const MapEntry* entries, int32_t count, int32_t width, int32_t windows, int32_t half, WideGroup* g,
                WidePlace* place, HalfWeights* weights) {
  if (count == kHalfPixels) return DeriveWideHalfOfEight(entries, width, windows, half, g, place, weights);
  return DeriveWideHalf(entries, count, 2 * static_cast<uint32_t>(width), windows, half, g, place, weights);
}

// Picks relative to the first window as those of window `window`: a pick in
// another window (or kPickZero) gets its high bit, which picks zero. (A pick
// before the window wraps to 128 or more; one after it is 16 to 127, which
// the saturating add of 112 lifts to 128 and more; one inside keeps its low
// four bits, all that a byte shuffle reads.)
inline __m128i PicksOfWindow(__m128i picks, int32_t window) {
  const __m128i relative = _mm_sub_epi8(picks, _mm_set1_epi8(static_cast<char>(kWindowBytes * window)));
  return _mm_adds_epu8(relative, _mm_set1_epi8(0x70));
}

// The group's picks into its place in the program: each window's picks of
// luma, then of chroma, then the weights.
void StoreWindowedGroup(const WideGroup& g, int32_t windows, uint8_t* out) {
  const uint8_t* picks[2] = {g.lumaPick, g.chromaPick};
  for (int32_t kind = 0; kind < 2; ++kind)
    for (int32_t m = 0; m < windows; ++m)
      for (int32_t h = 0; h < 2; ++h) {
        const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(picks[kind] + kWindowBytes * h));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + kPicksBytes * (kind * windows + m) + kWindowBytes * h),
                        PicksOfWindow(p, m));
      }
  memcpy(out + 2 * windows * kPicksBytes, g.rightWeights, sizeof g.rightWeights);
}

// The group's weights in the form that both halves allow; an exact group's
// weights go to the program's next exact weights.
void StoreWideWeights(const HalfWeights halves[2], WideGroup* g, WidePlace* place, WideProgram* program) {
  const bool exact = !(halves[0].sumsOf1024 && halves[1].sumsOf1024);
  place->exact = exact ? static_cast<uint16_t>(program->exactCount + 1) : 0;
  __m128i* right = reinterpret_cast<__m128i*>(g->rightWeights);
  _mm_store_si128(right, halves[0].right);
  _mm_store_si128(right + 1, halves[1].right);
  if (exact) {
    // The multiply-adds take pixels 0-3 of each half first, then 4-7.
    __m128i* out = reinterpret_cast<__m128i*>(program->exactWeights[program->exactCount++].pairs);
    _mm_store_si128(out, halves[0].pairsLow);
    _mm_store_si128(out + 1, halves[1].pairsLow);
    _mm_store_si128(out + 2, halves[0].pairsHigh);
    _mm_store_si128(out + 3, halves[1].pairsHigh);
  }
}

__attribute__((target("avx2"))) inline __m256i Load(const void* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// The two halves' 16-byte windows, `offset` bytes after the luma windows.
__attribute__((target("avx2"))) inline __m256i LoadWindows(const WidePlace& place, int32_t offset,
                                                          const uint8_t* planes) {
  const uint8_t* low = planes + place.lumaWindow[0] + offset;
  const uint8_t* high = planes + place.lumaWindow[1] + offset;
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1);
}

// Sixteen pairs (a low, b high) of weights summing to 1024: a + (b - a) * right >> 10.
// pmaddubsw forms (b - a) * 4 from the pair itself.
__attribute__((target("avx2"))) inline __m256i Interpolate(__m256i pairs, __m256i rightWeights) {
  const __m256i left = _mm256_and_si256(pairs, _mm256_set1_epi16(0x00FF));
  const __m256i step = _mm256_maddubs_epi16(pairs, _mm256_set1_epi16(0x04FC));  // bytes -4, 4
  return _mm256_add_epi16(left, _mm256_mulhi_epi16(step, rightWeights));
}

// (a * left + b * right) >> 10 for any weights, as the entries compute it.
__attribute__((target("avx2"))) inline __m256i InterpolateExactly(__m256i pairs, const ExactWeights& weights) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi8(pairs, zero), Load(weights.pairs));
  const __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi8(pairs, zero), Load(weights.pairs + kWideGroupPixels));
  return _mm256_packus_epi32(_mm256_srli_epi32(low, kWeightShift), _mm256_srli_epi32(high, kWeightShift));
}

// A group's sixteen luma and sixteen chroma results, as 16-bit lanes.
struct Resampled {
  __m256i luma, chroma;
};

// The arrays of a program, as values of their own: a store into the line
// could otherwise change them, as far as the compiler knows, and they would
// be read again for every group.
struct ProgramArrays {
  const uint8_t* groups;
  const WideGatheredGroup* gatheredGroups;
  const WidePlace* places;
  const ExactWeights* exactWeights;
};

// Group n of a windowed program: its samples picked from its windows.
template <int32_t kWindows, bool kLuma, bool kChroma>
__attribute__((target("avx2"))) inline Resampled ResampleWindowed(const ProgramArrays& program, int32_t n,
                                                                 const uint8_t* planes) {
  const uint8_t* g = program.groups + n * WindowedGroupBytes(kWindows);
  const WidePlace& place = program.places[n];
  Resampled r = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  __m256i lumaPairs = r.luma, chromaPairs = r.chroma;
  for (int32_t m = 0; m < kWindows; ++m) {
    if (kLuma)
      lumaPairs = _mm256_or_si256(lumaPairs, _mm256_shuffle_epi8(LoadWindows(place, kWindowBytes * m, planes),
                                                                 Load(g + kPicksBytes * m)));
    if (kChroma)
      chromaPairs = _mm256_or_si256(
          chromaPairs, _mm256_shuffle_epi8(LoadWindows(place, kChromaWindowAfterLuma + kWindowBytes * m, planes),
                                           Load(g + kPicksBytes * (kWindows + m))));
  }
  if (!place.exact) {
    const __m256i rightWeights = Load(g + 2 * kWindows * kPicksBytes);
    if (kLuma) r.luma = Interpolate(lumaPairs, rightWeights);
    if (kChroma) r.chroma = Interpolate(chromaPairs, rightWeights);
  } else {
    const ExactWeights& weights = program.exactWeights[place.exact - 1];
    if (kLuma) r.luma = InterpolateExactly(lumaPairs, weights);
    if (kChroma) r.chroma = InterpolateExactly(chromaPairs, weights);
  }
  return r;
}

// Sixteen pixels' pairs of samples from 32-bit reads at their offsets: the
// bytes `pick` of each read (0, 1 for luma, 0, 2 for chroma), in the lanes of
// a windowed group's pairs (pixels 0-7 in the low half, 8-15 in the high).
__attribute__((target("avx2"))) inline __m256i GatherPairs(const uint16_t* at, __m256i pick, const uint8_t* planes) {
  const __m256i offsets = Load(at);
  const int* base = reinterpret_cast<const int*>(planes);
  const __m256i low = _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(offsets)), 1);
  const __m256i high = _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(offsets, 1)), 1);
  // Each half of `low` holds four pairs of pixels 0-7 in its low 8 bytes, and so of `high` for pixels 8-15.
  const __m256i pairs = _mm256_unpacklo_epi64(_mm256_shuffle_epi8(low, pick), _mm256_shuffle_epi8(high, pick));
  return _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0));
}

// Group n of a gathered program.
template <bool kLuma, bool kChroma>
__attribute__((target("avx2"))) inline Resampled ResampleGathered(const ProgramArrays& program, int32_t n,
                                                                 const uint8_t* planes) {
  const WideGatheredGroup& g = program.gatheredGroups[n];
  const WidePlace& place = program.places[n];
  const __m256i lumaPick =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i chromaPick =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1));
  Resampled r = {_mm256_setzero_si256(), _mm256_setzero_si256()};
  const __m256i lumaPairs = kLuma ? GatherPairs(g.lumaAt, lumaPick, planes) : r.luma;
  const __m256i chromaPairs = kChroma ? GatherPairs(g.chromaAt, chromaPick, planes) : r.chroma;
  if (!place.exact) {
    if (kLuma) r.luma = Interpolate(lumaPairs, Load(g.lumaRight));
    if (kChroma) r.chroma = Interpolate(chromaPairs, Load(g.chromaRight));
  } else {
    const ExactWeights* weights = program.exactWeights + place.exact - 1;
    if (kLuma) r.luma = InterpolateExactly(lumaPairs, weights[0]);
    if (kChroma) r.chroma = InterpolateExactly(chromaPairs, weights[1]);
  }
  return r;
}

// kWindows: a half's windows, or 0 for a gathered program.
template <int32_t kWindows, bool kLuma, bool kChroma>
__attribute__((target("avx2"))) inline Resampled Resample(const ProgramArrays& program, int32_t n,
                                                         const uint8_t* planes) {
  return kWindows == 0 ? ResampleGathered<kLuma, kChroma>(program, n, planes)
                       : ResampleWindowed<kWindows, kLuma, kChroma>(program, n, planes);
}

// The output of group n for a line of the kind: sixteen packed pixels (32
// bytes), or sixteen luma or chroma bytes in the low half.
// The sixteen 16-bit results of group n for a luma or a chroma line.
template <WideLine kKind, int32_t kWindows>
__attribute__((target("avx2"))) inline __m256i ResamplePlaneGroup(const ProgramArrays& program, int32_t n,
                                                                 const uint8_t* planes) {
  const Resampled r = Resample<kWindows, kKind == WideLine::kLuma, kKind == WideLine::kChroma>(program, n, planes);
  return kKind == WideLine::kLuma ? r.luma : r.chroma;
}

template <WideLine kKind, int32_t kWindows>
__attribute__((target("avx2"))) inline __m256i ResampleWideGroup(const ProgramArrays& program, int32_t n,
                                                                const uint8_t* planes) {
  const Resampled r = Resample<kWindows, kKind != WideLine::kChroma, kKind != WideLine::kLuma>(program, n, planes);
  if (kKind == WideLine::kLuma || kKind == WideLine::kChroma) {
    const __m256i samples = kKind == WideLine::kLuma ? r.luma : r.chroma;
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(samples, samples), _MM_SHUFFLE(3, 1, 2, 0));
  }
  if (kKind == WideLine::kUyvy) return _mm256_or_si256(r.chroma, _mm256_slli_epi16(r.luma, 8));
  return _mm256_or_si256(r.luma, _mm256_slli_epi16(r.chroma, 8));
}

// Sixteen luma bytes (low half) and the sixteen chroma bytes of the same
// output pixels (high half) of group n.
template <int32_t kWindows>
__attribute__((target("avx2"))) inline __m256i ResampleLumaAndChroma(const ProgramArrays& program, int32_t n,
                                                                    const uint8_t* planes) {
  const Resampled r = Resample<kWindows, true, true>(program, n, planes);
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(r.luma, r.chroma), _MM_SHUFFLE(3, 1, 2, 0));
}

inline ProgramArrays ArraysOf(const WideProgram& program) {
  return ProgramArrays{program.groups, program.gatheredGroups, program.places, program.exactWeights};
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
  for (; x + 16 <= width; x += 16) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 2 * x));
    const __m256i sorted = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(pixels, lumaThenChroma), _MM_SHUFFLE(3, 1, 2, 0));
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
// one last store that ends at `to`.
__attribute__((target("avx2"))) inline void PaintBlack(uint8_t* from, uint8_t* to, __m256i black) {
  const ptrdiff_t bytes = to - from;
  if (bytes <= 0) return;
  if (bytes >= 32) {
    for (; from + 32 < to; from += 32) _mm256_storeu_si256(reinterpret_cast<__m256i*>(from), black);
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

// Group n's output in the line's own order: a YVYU line whose run starts and
// ends on a pixel pair (kSwapInGroups) has whole pairs in each group, which
// swap their chroma back in place.
template <WideLine kKind, int32_t kWindows, bool kSwapInGroups>
__attribute__((target("avx2"))) inline __m256i ResampleInOrder(const ProgramArrays& program, int32_t n,
                                                              const uint8_t* planes) {
  const __m256i pixels = ResampleWideGroup<kKind, kWindows>(program, n, planes);
  if (!kSwapInGroups) return pixels;
  return _mm256_shuffle_epi8(
      pixels, _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13)));
}

template <WideLine kKind, int32_t kWindows, bool kSwapInGroups = false>
__attribute__((target("avx2"))) void RunWide(uint8_t* line, int32_t width, const WideProgram& wide,
                                             int32_t first, int32_t end, uint8_t* planes) {
  constexpr int32_t kBytesPerPixel = (kKind == WideLine::kLuma || kKind == WideLine::kChroma) ? 1 : 2;
  constexpr int32_t kGroupBytes = kBytesPerPixel * kWideGroupPixels;
  const int32_t count = end - first;
  if (count > 0) {
    SplitIntoLumaAndChroma<kKind>(line, width, planes);
    const ProgramArrays program = ArraysOf(wide);

    uint8_t* out = line + kBytesPerPixel * first;
    const int32_t wholeGroups = count / kWideGroupPixels;
    int32_t n = 0;
    for (; n + 2 <= wholeGroups; n += 2, out += 2 * kGroupBytes) {
      if (kBytesPerPixel == 1) {
        // A luma or chroma line: two groups' bytes packed at once.
        const __m256i low = ResamplePlaneGroup<kKind, kWindows>(program, n, planes);
        const __m256i high = ResamplePlaneGroup<kKind, kWindows>(program, n + 1, planes);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), _MM_SHUFFLE(3, 1, 2, 0)));
      } else {
        Store<kGroupBytes>(out, ResampleInOrder<kKind, kWindows, kSwapInGroups>(program, n, planes));
        Store<kGroupBytes>(out + kGroupBytes, ResampleInOrder<kKind, kWindows, kSwapInGroups>(program, n + 1, planes));
      }
    }
    if (n < wholeGroups) {
      Store<kGroupBytes>(out, ResampleInOrder<kKind, kWindows, kSwapInGroups>(program, n, planes));
      ++n;
      out += kGroupBytes;
    }
    const int32_t rest = count - kWideGroupPixels * wholeGroups;
    if (rest > 0) {
      // The last partial group: straight into the line where its 16 pixels
      // end inside it (the pixels past the run are the right margin, painted
      // black next), else through a buffer.
      const __m256i pixels = ResampleInOrder<kKind, kWindows, kSwapInGroups>(program, n, planes);
      if (first + kWideGroupPixels * (wholeGroups + 1) <= width) {
        Store<kGroupBytes>(out, pixels);
      } else {
        alignas(32) uint8_t tail[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail), pixels);
        memcpy(out, tail, kBytesPerPixel * static_cast<size_t>(rest));
      }
    }
  }
  const __m256i black = BlackBytes<kKind>();
  PaintBlack(line, line + kBytesPerPixel * first, black);
  PaintBlack(line + kBytesPerPixel * end, line + kBytesPerPixel * width, black);
  // The pass worked in the YUY2 order; the black pair is the same in either.
  if (kKind == WideLine::kYvyu && !kSwapInGroups && count > 0) SwapPairChromaWide(line, width);
  // The SSE2 code that follows would pay for dirty upper halves.
  _mm256_zeroupper();
}

template <int32_t kWindows>
__attribute__((target("avx2"))) void RunLumaAndChroma(uint8_t* luma, uint8_t* chroma, int32_t width,
                                                      const WideProgram& wide, int32_t first, int32_t end,
                                                      bool chromaInPlanes, uint8_t* planes) {
  const int32_t count = end - first;
  if (count > 0) {
    memcpy(planes + kLumaPlane, luma, width);
    if (!chromaInPlanes) memcpy(planes + kChromaPlane, chroma, width);
    const ProgramArrays program = ArraysOf(wide);
    uint8_t* lumaOut = luma + first;
    uint8_t* chromaOut = chroma + first;
    const int32_t wholeGroups = count / kWideGroupPixels;
    int32_t n = 0;
    for (; n < wholeGroups; ++n, lumaOut += kWideGroupPixels, chromaOut += kWideGroupPixels) {
      const __m256i samples = ResampleLumaAndChroma<kWindows>(program, n, planes);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaOut), _mm256_castsi256_si128(samples));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(chromaOut), _mm256_extracti128_si256(samples, 1));
    }
    const int32_t rest = count - kWideGroupPixels * wholeGroups;
    if (rest > 0) {
      const __m256i samples = ResampleLumaAndChroma<kWindows>(program, n, planes);
      if (first + kWideGroupPixels * (wholeGroups + 1) <= width) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaOut), _mm256_castsi256_si128(samples));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chromaOut), _mm256_extracti128_si256(samples, 1));
      } else {
        alignas(32) uint8_t tail[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tail), samples);
        memcpy(lumaOut, tail, rest);
        memcpy(chromaOut, tail + kWideGroupPixels, rest);
      }
    }
  }
  const __m256i lumaBlack = BlackBytes<WideLine::kLuma>(), chromaBlack = BlackBytes<WideLine::kChroma>();
  PaintBlack(luma, luma + first, lumaBlack);
  PaintBlack(luma + end, luma + width, lumaBlack);
  PaintBlack(chroma, chroma + first, chromaBlack);
  PaintBlack(chroma + end, chroma + width, chromaBlack);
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
      memcpy(program->exactWeights[program->exactCount++].pairs, lumaPairs, sizeof lumaPairs);
      memcpy(program->exactWeights[program->exactCount++].pairs, chromaPairs, sizeof chromaPairs);
    }
  }
  return true;
}

// The AVX2 form derives a whole group of sixteen at once: each 128-bit lane
// does what the SSE2 code above does for one half (lane 0 the low half).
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

__attribute__((target("avx2"))) bool DeriveGroupOfSixteen(const MapEntry* entries, int32_t width, int32_t windows,
                                                         WideGroup* g, WidePlace* place, WideProgram* program) {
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
  if (!_mm256_testz_si256(unfit, unfit)) return false;
  const __m256i luma01 = _mm256_packs_epi32(luma[0], luma[1]), luma23 = _mm256_packs_epi32(luma[2], luma[3]);
  const __m256i chroma01 = _mm256_packs_epi32(chroma[0], chroma[1]);
  const __m256i chroma23 = _mm256_packs_epi32(chroma[2], chroma[3]);
  // Each lane's lowest and highest luma and chroma samples (a highest as the
  // lowest of the negated lanes), in its 16-bit lane 0.
  const __m256i lumaMin = LowestOfEightEach(_mm256_min_epi16(luma01, luma23));
  const __m256i lumaMax = LowestOfEightEach(_mm256_sub_epi16(zero, _mm256_max_epi16(luma01, luma23)));
  const __m256i chromaMin = LowestOfEightEach(_mm256_min_epi16(chroma01, chroma23));
  const __m256i chromaMax = LowestOfEightEach(_mm256_sub_epi16(zero, _mm256_max_epi16(chroma01, chroma23)));
  const int32_t lumaLow[2] = {static_cast<int16_t>(_mm256_extract_epi16(lumaMin, 0)),
                              static_cast<int16_t>(_mm256_extract_epi16(lumaMin, 8))};
  const int32_t lumaHigh[2] = {-static_cast<int16_t>(_mm256_extract_epi16(lumaMax, 0)),
                               -static_cast<int16_t>(_mm256_extract_epi16(lumaMax, 8))};
  const int32_t chromaLow[2] = {static_cast<int16_t>(_mm256_extract_epi16(chromaMin, 0)),
                                static_cast<int16_t>(_mm256_extract_epi16(chromaMin, 8))};
  const int32_t chromaHigh[2] = {-static_cast<int16_t>(_mm256_extract_epi16(chromaMax, 0)),
                                 -static_cast<int16_t>(_mm256_extract_epi16(chromaMax, 8))};
  for (int32_t h = 0; h < 2; ++h) {
    if (!WindowsHold(lumaLow[h], lumaHigh[h], chromaLow[h], chromaHigh[h], windows)) return false;
    place->lumaWindow[h] = static_cast<uint16_t>(kLumaPlane + lumaLow[h]);
  }
  const __m256i lumaBase = _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>(lumaLow[0])),
                                             _mm_set1_epi16(static_cast<int16_t>(lumaLow[1])));
  const __m256i chromaBase = _mm256_sub_epi16(lumaBase, _mm256_set1_epi16(1));
  _mm256_store_si256(reinterpret_cast<__m256i*>(g->lumaPick),
                     _mm256_packus_epi16(_mm256_sub_epi16(luma01, lumaBase), _mm256_sub_epi16(luma23, lumaBase)));
  _mm256_store_si256(reinterpret_cast<__m256i*>(g->chromaPick),
                     _mm256_packus_epi16(_mm256_sub_epi16(chroma01, chromaBase), _mm256_sub_epi16(chroma23, chromaBase)));
  // The weights as the multiply-adds take them: pixels 0-3 of each half, then 4-7.
  const __m256i pairsLow = _mm256_packs_epi32(pairs[0], pairs[1]);
  const __m256i pairsHigh = _mm256_packs_epi32(pairs[2], pairs[3]);
  const __m256i right = _mm256_slli_epi16(
      _mm256_packs_epi32(_mm256_srai_epi32(pairsLow, 16), _mm256_srai_epi32(pairsHigh, 16)), kRightWeightShift);
  _mm256_store_si256(reinterpret_cast<__m256i*>(g->rightWeights), right);
  const __m256i ones = _mm256_set1_epi16(1), one1024 = _mm256_set1_epi32(kWeightOne);
  const __m256i sumsOf1024 = _mm256_and_si256(_mm256_cmpeq_epi32(_mm256_madd_epi16(pairsLow, ones), one1024),
                                              _mm256_cmpeq_epi32(_mm256_madd_epi16(pairsHigh, ones), one1024));
  const bool exact = _mm256_movemask_epi8(sumsOf1024) != -1;
  place->exact = exact ? static_cast<uint16_t>(program->exactCount + 1) : 0;
  if (exact) {
    __m256i* out = reinterpret_cast<__m256i*>(program->exactWeights[program->exactCount++].pairs);
    _mm256_store_si256(out, pairsLow);
    _mm256_store_si256(out + 1, pairsHigh);
  }
  _mm256_zeroupper();
  return true;
}

}  // namespace

bool DeriveWideProgram(const MapEntry* entries, int32_t count, int32_t width, WideProgram* program) {
  if (program->gatheredGroups != nullptr) return DeriveGatheredProgram(entries, count, width, program);
  const int32_t windows = program->windows;
  for (int32_t n = 0; n < count; n += kWideGroupPixels) {
    const int32_t inGroup = count - n < kWideGroupPixels ? count - n : kWideGroupPixels;
    const int32_t inLowHalf = inGroup < kHalfPixels ? inGroup : kHalfPixels;
    const int32_t index = n / kWideGroupPixels;
    uint8_t* out = program->groups + index * WindowedGroupBytes(windows);
    // One window a half: the group is made in place.
    WideGroup scratch;
    WideGroup* g = windows == 1 ? reinterpret_cast<WideGroup*>(out) : &scratch;
    WidePlace* place = program->places + index;
    if (program->avx2 && inGroup == kWideGroupPixels) {
      if (!DeriveGroupOfSixteen(entries + n, width, windows, g, place, program)) return false;
    } else {
      HalfWeights halves[2];
      if (!DeriveHalf(entries + n, inLowHalf, width, windows, 0, g, place, &halves[0]) ||
          !DeriveHalf(entries + n + inLowHalf, inGroup - inLowHalf, width, windows, 1, g, place, &halves[1]))
        return false;
      StoreWideWeights(halves, g, place, program);
    }
    if (windows > 1) StoreWindowedGroup(*g, windows, out);
  }
  return true;
}

namespace {

template <int32_t kWindows>
void RunWideOfKind(uint8_t* line, int32_t width, const WideProgram& program, int32_t first, int32_t end,
                   WideLine kind, uint8_t* planes) {
  switch (kind) {
    case WideLine::kYuy2: RunWide<WideLine::kYuy2, kWindows>(line, width, program, first, end, planes); break;
    case WideLine::kUyvy: RunWide<WideLine::kUyvy, kWindows>(line, width, program, first, end, planes); break;
    case WideLine::kYvyu:
      if (((first | end) & 1) == 0)
        RunWide<WideLine::kYvyu, kWindows, true>(line, width, program, first, end, planes);
      else
        RunWide<WideLine::kYvyu, kWindows>(line, width, program, first, end, planes);
      break;
    case WideLine::kLuma: RunWide<WideLine::kLuma, kWindows>(line, width, program, first, end, planes); break;
    case WideLine::kChroma: RunWide<WideLine::kChroma, kWindows>(line, width, program, first, end, planes); break;
  }
}

}  // namespace

void RunWideProgramAvx2(uint8_t* line, int32_t width, const WideProgram& program, int32_t first, int32_t end,
                        WideLine kind, uint8_t* planes) {
  switch (program.windows) {
    case 1: RunWideOfKind<1>(line, width, program, first, end, kind, planes); break;
    case 2: RunWideOfKind<2>(line, width, program, first, end, kind, planes); break;
    case 3: RunWideOfKind<3>(line, width, program, first, end, kind, planes); break;
    case 4: RunWideOfKind<4>(line, width, program, first, end, kind, planes); break;
    default: RunWideOfKind<0>(line, width, program, first, end, kind, planes); break;
  }
}

void RunWideLumaAndChromaAvx2(uint8_t* luma, uint8_t* chroma, int32_t width, const WideProgram& program,
                              int32_t first, int32_t end, bool chromaInPlanes, uint8_t* planes) {
  switch (program.windows) {
    case 1: RunLumaAndChroma<1>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    case 2: RunLumaAndChroma<2>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    case 3: RunLumaAndChroma<3>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    case 4: RunLumaAndChroma<4>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    default: RunLumaAndChroma<0>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
  }
}

}  // namespace line_programs

#endif  // __SSE2__
