#include "line_pass.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "line_pass_sse2.h"
#include "line_programs.h"

namespace {

constexpr int32_t kWeightShift = 10;

// min and max, which <algorithm> gives where there is a C++ library (the
// DLL's build has none).
template <typename T>
constexpr T Smaller(T a, T b) { return b < a ? b : a; }
template <typename T>
constexpr T Larger(T a, T b) { return a < b ? b : a; }

void PaintMasked(uint8_t* line, int32_t from, int32_t to) { PaintPairs(line, from, to, kBlackPair); }

void EntriesPass(uint8_t* line, const MapEntry* block, int32_t width, bool maskOnly, uint8_t* scratchLine) {
  if (maskOnly) {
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
  memcpy(line, scratchLine, 2 * static_cast<size_t>(width));
}

#if defined(__SSE2__)

using namespace line_programs;

// The line programs. A block's visible pixels form one run [first, end).
// The line is first split into planes; the samples of a group of output
// pixels are then picked from those planes, and each pixel's two samples are
// weighed and shifted, exactly the entries' integer arithmetic. The AVX2 and
// SSSE3 forms run the 16-pixel programs of line_programs.h (the SSSE3 form
// below, half a group at a time); the SSE2 form takes eight pixels a group,
// each pixel's four samples one 32-bit word (line_pass_sse2.h). Lines wider
// than its word planes hold split into a luma, a U and a V plane instead:
// each pixel's two samples are neighbours in their plane (the entry rule
// pairs luma pixels L and L + 1 and chroma pixels A and A + 2 of the same
// kind), read as one 16-bit pair ("gathered"); a pixel whose two samples are
// one reads (s, s + 1) with the weights (left + right, 0), the same sum. A
// block takes the most capable form whose every group fits, down to the SSE2
// ones.
constexpr int32_t kGroupPixels = 8;

struct alignas(16) GatheredGroup {
  int16_t lumaWeights[2 * kGroupPixels];  // left, right for each pixel
  int16_t chromaWeights[2 * kGroupPixels];
  uint16_t lumaSource[kGroupPixels];  // offsets in the planes
  uint16_t chromaSource[kGroupPixels];
};

inline int32_t GroupsOf(int32_t count) { return (count + kGroupPixels - 1) / kGroupPixels; }

// Where derivation puts a wide program in storage of ProgramCapacity(count)
// bytes: its groups (a windowed group's picks and weights in one record of
// WindowedGroupBytes), then its places and the list of its exact groups,
// then its exact weights, `exactRoom` units of them.
constexpr size_t kStorageAlignment = 32;
inline size_t Aligned(size_t bytes) { return (bytes + kStorageAlignment - 1) & ~(kStorageAlignment - 1); }

// windows: a half's windows, or 0 for a gathered program; storedChroma:
// whether a windowed program keeps its chroma picks.
inline size_t GroupArrayBytes(int32_t groups, int32_t windows, bool storedChroma) {
  return Aligned(groups * (windows == 0 ? sizeof(WideGatheredGroup) : WindowedGroupBytes(storedChroma)));
}

WideProgram WideProgramIn(void* storage, int32_t groups, int32_t windows, bool storedChroma, int32_t exactRoom) {
  uint8_t* bytes = static_cast<uint8_t*>(storage);
  const size_t placesAt = GroupArrayBytes(groups, windows, storedChroma);
  const size_t exactGroupsAt = placesAt + groups * sizeof(WidePlace);
  const size_t exactAt = Aligned(exactGroupsAt + groups * sizeof(uint16_t));
  WideProgram program = {};
  if (windows == 0)
    program.gatheredGroups = reinterpret_cast<WideGatheredGroup*>(bytes);
  else
    program.groups = bytes;
  program.places = reinterpret_cast<WidePlace*>(bytes + placesAt);
  program.exactGroups = reinterpret_cast<uint16_t*>(bytes + exactGroupsAt);
  program.exactWeights = reinterpret_cast<ExactWeights*>(bytes + exactAt);
  program.exactRoom = exactRoom;
  program.windows = windows;
  program.storedChroma = windows != 0 && storedChroma;
  return program;
}

size_t WideBytes(int32_t groups, int32_t exactUnits, int32_t windows, bool storedChroma) {
  return Aligned(GroupArrayBytes(groups, windows, storedChroma) + groups * (sizeof(WidePlace) + sizeof(uint16_t))) +
         exactUnits * sizeof(ExactWeights);
}

// The units of exact weights that `capacity` bytes hold beside a wide
// program's other arrays, up to what every group being exact needs; -1 when
// they do not fit at all.
int32_t ExactRoomIn(size_t capacity, int32_t groups, int32_t windows, bool storedChroma) {
  const size_t fixed = WideBytes(groups, 0, windows, storedChroma);
  if (fixed > capacity) return -1;
  const size_t room = (capacity - fixed) / sizeof(ExactWeights);
  const int32_t most = ExactUnitsOfGroup(windows == 0, storedChroma) * groups;
  return room < static_cast<size_t>(most) ? static_cast<int32_t>(room) : most;
}

// Pixel n's chroma is U n/2 for an even n, V n/2 for an odd one.
inline int32_t ChromaPlane(int32_t pixel) { return (pixel & 1) ? kVPlane : kUPlane; }

inline __m128i Pick(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// One pixel's pair of samples `left` and `right` (= left, or left + step)
// of a plane whose pixel n lies at plane + n / step.
bool DerivePair(int32_t plane, int32_t step, int32_t left, int32_t right, const MapEntry& e, uint16_t* source,
                int16_t* weights) {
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

bool DeriveGatheredGroup(const MapEntry* entries, int32_t count, int32_t width, GatheredGroup* g) {
  for (int32_t i = 0; i < kGroupPixels; ++i) {
    if (i >= count) {  // past the run: read anything, weigh nothing, store nothing
      g->lumaSource[i] = g->chromaSource[i] = 0;
      g->lumaWeights[2 * i] = g->lumaWeights[2 * i + 1] = 0;
      g->chromaWeights[2 * i] = g->chromaWeights[2 * i + 1] = 0;
      continue;
    }
    const MapEntry& e = entries[i];
    const Samples s = SamplesOf(e);
    if (Unfit(e, 2 * width) || ((s.chromaLeft ^ s.chromaRight) & 1)) return false;
    if (!DerivePair(kLumaPlane, 1, s.lumaLeft, s.lumaRight, e, &g->lumaSource[i], &g->lumaWeights[2 * i]))
      return false;
    const int32_t a = s.chromaLeft - (s.chromaLeft & 1), b = s.chromaRight - (s.chromaRight & 1);
    if (!DerivePair(ChromaPlane(s.chromaLeft), 2, a, b, e, &g->chromaSource[i], &g->chromaWeights[2 * i]))
      return false;
  }
  return true;
}

// One kind of sample of eight pixels, as (right << 16 | left) in four 32-bit
// lanes for pixels 0-3 and four for 4-7, from LoadEightEntries' rows.
struct SamplePairs {
  __m128i low, high;
};
inline SamplePairs PackSamples(const __m128i rows[4]) {
  return SamplePairs{_mm_packs_epi32(rows[0], rows[1]), _mm_packs_epi32(rows[2], rows[3])};
}
inline __m128i Lefts(__m128i pairs) { return _mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)); }
inline __m128i Rights(__m128i pairs) { return _mm_srli_epi32(pairs, 16); }

// The gathered weights of four pixels: (left, right) where the right sample
// is `step` after the left one, (left + right, 0) where it is the left one;
// `unfit` collects the pixels whose samples are neither.
inline __m128i GatheredWeights(__m128i samples, __m128i weightPairs, int32_t step, __m128i* unfit) {
  const __m128i distance = _mm_sub_epi32(Rights(samples), Lefts(samples));
  const __m128i same = _mm_cmpeq_epi32(distance, _mm_setzero_si128());
  const __m128i stepped = _mm_cmpeq_epi32(distance, _mm_set1_epi32(step));
  *unfit = _mm_or_si128(*unfit, _mm_andnot_si128(_mm_or_si128(same, stepped), _mm_set1_epi32(-1)));
  const __m128i sums = _mm_madd_epi16(weightPairs, _mm_set1_epi16(1));  // (left + right, 0)
  return Pick(same, sums, weightPairs);
}

// DeriveGatheredGroup for a whole group of eight pixels, all eight at once.
bool DeriveGatheredGroupOfEight(const MapEntry* entries, int32_t width, GatheredGroup* g) {
  __m128i lumaRows[4], chromaRows[4], weightRows[4];
  if (!LoadEightEntries(entries, width, lumaRows, chromaRows, weightRows)) return false;
  const SamplePairs luma = PackSamples(lumaRows), chroma = PackSamples(chromaRows);
  const SamplePairs weights = PackSamples(weightRows);
  __m128i unfit = _mm_setzero_si128();
  // Both chroma samples of a pixel of one kind (U or V).
  const __m128i one = _mm_set1_epi32(1);
  unfit = _mm_or_si128(unfit, _mm_and_si128(_mm_xor_si128(Lefts(chroma.low), Rights(chroma.low)), one));
  unfit = _mm_or_si128(unfit, _mm_and_si128(_mm_xor_si128(Lefts(chroma.high), Rights(chroma.high)), one));
  const __m128i lumaLow = GatheredWeights(luma.low, weights.low, 1, &unfit);
  const __m128i lumaHigh = GatheredWeights(luma.high, weights.high, 1, &unfit);
  const __m128i chromaLow = GatheredWeights(chroma.low, weights.low, 2, &unfit);
  const __m128i chromaHigh = GatheredWeights(chroma.high, weights.high, 2, &unfit);
  if (_mm_movemask_epi8(_mm_cmpeq_epi32(unfit, _mm_setzero_si128())) != 0xFFFF) return false;
  _mm_store_si128(reinterpret_cast<__m128i*>(g->lumaWeights), lumaLow);
  _mm_store_si128(reinterpret_cast<__m128i*>(g->lumaWeights + 8), lumaHigh);
  _mm_store_si128(reinterpret_cast<__m128i*>(g->chromaWeights), chromaLow);
  _mm_store_si128(reinterpret_cast<__m128i*>(g->chromaWeights + 8), chromaHigh);
  // Luma pixel L at the luma plane's byte L; chroma pixel A at byte A / 2 of
  // the U plane (A even) or the V plane (A odd).
  const __m128i lumaSource = _mm_add_epi16(_mm_packs_epi32(Lefts(luma.low), Lefts(luma.high)),
                                           _mm_set1_epi16(kLumaPlane));
  const __m128i chromaPixels = _mm_packs_epi32(Lefts(chroma.low), Lefts(chroma.high));
  const __m128i isV = _mm_cmpeq_epi16(_mm_and_si128(chromaPixels, _mm_set1_epi16(1)), _mm_set1_epi16(1));
  const __m128i chromaSource = _mm_add_epi16(_mm_srli_epi16(chromaPixels, 1),
                                             Pick(isV, _mm_set1_epi16(kVPlane), _mm_set1_epi16(kUPlane)));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->lumaSource), lumaSource);
  _mm_store_si128(reinterpret_cast<__m128i*>(g->chromaSource), chromaSource);
  return true;
}

// The groups of an SSE2 program; false when one does not fit.
bool DeriveGatheredGroups(const MapEntry* entries, int32_t count, int32_t width, GatheredGroup* groups) {
  for (int32_t n = 0; n < count; n += kGroupPixels) {
    const int32_t inGroup = count - n < kGroupPixels ? count - n : kGroupPixels;
    const bool derived = inGroup == kGroupPixels
                             ? DeriveGatheredGroupOfEight(entries + n, width, &groups[n / kGroupPixels])
                             : DeriveGatheredGroup(entries + n, inGroup, width, &groups[n / kGroupPixels]);
    if (!derived) return false;
  }
  return true;
}

// The windows a half that the luma samples of the first half of a block's
// run need at least (a visible entry's samples lie inside the line), so that
// a narrow block is not first tried with fewer.
int32_t FewestWindowsOfFirstHalf(const MapEntry* entries, int32_t count) {
  constexpr int32_t kHalf = kWideGroupPixels / 2;
  int32_t low = kLargestWidth, high = 0;
  for (int32_t i = 0; i < count && i < kHalf; ++i) {
    low = Smaller(low, entries[i].lumaLeft >> 1);
    high = Larger(high, entries[i].lumaRight >> 1);
  }
  return high < low ? 1 : Smaller((high - low) / 16 + 1, kMostWindows + 1);
}

// The most capable program form that `form` allows, every group fits and
// `capacity` bytes hold: for AVX2 and SSSE3 the 16-pixel programs, with as
// few windows a half as hold every group, else gathered; the SSE2 form's
// own where those do not fit.
LineProgramForm DeriveGroupsInForm(FilterForm form, const MapEntry* entries, int32_t count, int32_t first,
                                   int32_t width, void* storage, size_t capacity, WideProgram* wide) {
  if (form >= FilterForm::kSsse3) {
    const int32_t groups = WideGroupsOf(count);
    const bool avx2 = form == FilterForm::kAvx2;
    // A windowed program takes the same bytes with any number of windows.
    const bool storedChroma = !avx2;  // the AVX2 form works its chroma picks out
    const int32_t room = ExactRoomIn(capacity, groups, 1, storedChroma);
    for (int32_t windows = FewestWindowsOfFirstHalf(entries, count); room >= 0 && windows <= kMostWindows;
         ++windows) {
      *wide = WideProgramIn(storage, groups, windows, storedChroma, room);
      wide->avx2 = avx2;
      if (DeriveWideProgram(entries, count, first, width, wide)) return LineProgramForm::kWideShuffled;
    }
    const int32_t gatheredRoom = ExactRoomIn(capacity, groups, 0, false);
    *wide = WideProgramIn(storage, groups, 0, false, gatheredRoom);
    wide->avx2 = avx2;
    if (gatheredRoom >= 0 && DeriveWideProgram(entries, count, first, width, wide))
      return LineProgramForm::kWideGathered;
  }
  if (WordGroupsOf(count) * sizeof(WordGroup) <= capacity &&
      DeriveWordGroups(entries, count, width, static_cast<WordGroup*>(storage)))
    return LineProgramForm::kWordGathered;
  if (GroupsOf(count) * sizeof(GatheredGroup) <= capacity &&
      DeriveGatheredGroups(entries, count, width, static_cast<GatheredGroup*>(storage)))
    return LineProgramForm::kGathered;
  return LineProgramForm::kNone;
}

inline int LoadPair(const uint8_t* p) {
  uint16_t pair;
  memcpy(&pair, p, sizeof pair);
  return pair;
}

inline __m128i GatherPairs(const uint16_t* source, const uint8_t* planes) {
  __m128i v = _mm_cvtsi32_si128(LoadPair(planes + source[0]));
  v = _mm_insert_epi16(v, LoadPair(planes + source[1]), 1);
  v = _mm_insert_epi16(v, LoadPair(planes + source[2]), 2);
  v = _mm_insert_epi16(v, LoadPair(planes + source[3]), 3);
  v = _mm_insert_epi16(v, LoadPair(planes + source[4]), 4);
  v = _mm_insert_epi16(v, LoadPair(planes + source[5]), 5);
  v = _mm_insert_epi16(v, LoadPair(planes + source[6]), 6);
  v = _mm_insert_epi16(v, LoadPair(planes + source[7]), 7);
  return v;
}

inline __m128i LoadWeights(const int16_t* weights) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(weights));
}

// Eight sums of pairs (a, b) x (left, right), shifted, as eight 16-bit values.
inline __m128i WeighPairs(__m128i pairs, __m128i weightsLow, __m128i weightsHigh) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), weightsLow);
  const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), weightsHigh);
  return _mm_packs_epi32(_mm_srli_epi32(low, kWeightShift), _mm_srli_epi32(high, kWeightShift));
}

// Luma bytes and chroma bytes, eight 16-bit values each, as eight YUY2 pixels.
inline void StorePixels(uint8_t* out, __m128i luma, __m128i chroma) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(luma, _mm_slli_epi16(chroma, 8)));
}

inline void ResampleGathered(const GatheredGroup& g, uint8_t* out, const uint8_t* planes) {
  const __m128i luma =
      WeighPairs(GatherPairs(g.lumaSource, planes), LoadWeights(g.lumaWeights), LoadWeights(g.lumaWeights + 8));
  const __m128i chroma = WeighPairs(GatherPairs(g.chromaSource, planes), LoadWeights(g.chromaWeights),
                                    LoadWeights(g.chromaWeights + 8));
  StorePixels(out, luma, chroma);
}

// The run of a program: full groups straight into the line, the last partial
// group through a small buffer so that nothing past the run is written.
void ResampleRunGathered(uint8_t* out, const GatheredGroup* group, int32_t count, const uint8_t* planes) {
  for (; count >= kGroupPixels; count -= kGroupPixels, out += 2 * kGroupPixels)
    ResampleGathered(*group++, out, planes);
  if (count > 0) {
    uint8_t tail[2 * kGroupPixels];
    ResampleGathered(*group, tail, planes);
    memcpy(out, tail, 2 * static_cast<size_t>(count));
  }
}

void SplitIntoPlanes(const uint8_t* line, int32_t width, uint8_t* planes) {
  uint8_t* y = planes + kLumaPlane;
  uint8_t* u = planes + kUPlane;
  uint8_t* v = planes + kVPlane;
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

__attribute__((target("ssse3"))) void SwapPairChroma(uint8_t* line, int32_t width) {
  const __m128i swap = _mm_setr_epi8(0, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12, 15, 14, 13);
  int32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m128i* at = reinterpret_cast<__m128i*>(line + 2 * j);
    _mm_storeu_si128(at, _mm_shuffle_epi8(_mm_loadu_si128(at), swap));
  }
  for (; j + 1 < width; j += 2) {
    const uint8_t first = line[2 * j + 1];
    line[2 * j + 1] = line[2 * j + 3];
    line[2 * j + 3] = first;
  }
}

// ---- The 16-pixel programs on processors without AVX2 (SSSE3): each group's
// two halves one after the other, 128 bits at a time, through the same
// windows, picks and weights as the AVX2 form's.

constexpr int32_t kHalfPixels = kWideGroupPixels / 2;
constexpr int32_t kWideWindowBytes = 16;

__attribute__((target("ssse3"))) inline __m128i LoadAligned(const void* p) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
}
__attribute__((target("ssse3"))) inline __m128i LoadAny(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight pairs (a low, b high) of weights summing to 1024: a + (b - a) * right >> 10
// in the low byte of each lane, b in the high one (as in the AVX2 form).
__attribute__((target("ssse3"), always_inline)) inline __m128i InterpolateHalf(__m128i pairs, __m128i rightWeights) {
  const __m128i step = _mm_maddubs_epi16(pairs, _mm_set1_epi16(0x04FC));  // bytes -4, 4
  return _mm_add_epi16(pairs, _mm_mulhi_epi16(step, rightWeights));
}

// The low bytes of eight results, as 16-bit values.
__attribute__((target("ssse3"), always_inline)) inline __m128i LowBytes(__m128i v) {
  return _mm_and_si128(v, _mm_set1_epi16(0x00FF));
}

// (a * left + b * right) >> 10 for any weights: the pairs of pixels 0-3 and
// 4-7 of a half.
__attribute__((target("ssse3"), always_inline)) inline __m128i InterpolateHalfExactly(__m128i pairs, const int16_t* low,
                                                                                      const int16_t* high) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), LoadAligned(low));
  const __m128i b = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), LoadAligned(high));
  return _mm_packs_epi32(_mm_srli_epi32(a, kWeightShift), _mm_srli_epi32(b, kWeightShift));
}

struct HalfResampled {
  __m128i luma, chroma;
};

// Picks relative to a half's first window as those of window `window` of
// kWindows, as the AVX2 form makes them (line_pass_avx2.cpp).
template <int32_t kWindows>
__attribute__((target("ssse3"), always_inline)) inline __m128i HalfPicksOfWindow(__m128i picks, int32_t window) {
  if (kWindows == 1) return picks;
  const __m128i relative = _mm_sub_epi8(picks, _mm_set1_epi8(static_cast<char>(kWideWindowBytes * window)));
  return _mm_adds_epu8(relative, _mm_set1_epi8(0x70));
}

// Half h of group n of a windowed program. The SSSE3 form's programs keep
// their chroma picks (working them out from the luma picks would cost more
// here, 128 bits at a time, than reading them). kAsPlain: taken as a plain
// group whatever it is (RunHalves does the exact ones again after).
template <int32_t kWindows, bool kLuma, bool kChroma, bool kAsPlain = false>
__attribute__((target("ssse3"), always_inline)) inline HalfResampled ResampleWindowedHalf(const WideProgram& program,
                                                                                          int32_t n, int32_t h,
                                                                                          const uint8_t* planes) {
  const WidePlace& place = program.places[n];
  const uint8_t* window = planes + place.lumaWindow[h];
  const uint8_t* group = program.groups + WindowedGroupBytes(true) * n + kWideWindowBytes * h;
  const __m128i lumaPicks = LoadAligned(group);
  const __m128i chromaPicks = LoadAligned(group + kChromaPicksAt);
  HalfResampled r = {_mm_setzero_si128(), _mm_setzero_si128()};
  __m128i lumaPairs = r.luma, chromaPairs = r.chroma;
  for (int32_t m = 0; m < kWindows; ++m) {
    if (kLuma)
      lumaPairs = _mm_or_si128(lumaPairs, _mm_shuffle_epi8(LoadAny(window + kWideWindowBytes * m),
                                                           HalfPicksOfWindow<kWindows>(lumaPicks, m)));
    if (kChroma)
      chromaPairs = _mm_or_si128(chromaPairs,
                                 _mm_shuffle_epi8(LoadAny(window + kChromaWindowAfterLuma + kWideWindowBytes * m),
                                                  HalfPicksOfWindow<kWindows>(chromaPicks, m)));
  }
  if (kAsPlain || !place.exact) {
    const __m128i rightWeights = LoadAligned(group + RightWeightsAt(true));
    if (kLuma) r.luma = InterpolateHalf(lumaPairs, rightWeights);
    if (kChroma) r.chroma = InterpolateHalf(chromaPairs, rightWeights);
  } else {
    // Pixels 0-3 and 8-11, then 4-7 and 12-15.
    const int16_t* weights = program.exactWeights[place.exact - 1].pairs;
    if (kLuma) r.luma = InterpolateHalfExactly(lumaPairs, weights + 8 * h, weights + 16 + 8 * h);
    if (kChroma) r.chroma = InterpolateHalfExactly(chromaPairs, weights + 8 * h, weights + 16 + 8 * h);
  }
  return r;
}

inline int32_t LoadPairAt(const uint8_t* p) {
  uint16_t pair;
  memcpy(&pair, p, sizeof pair);
  return pair;
}
// Chroma samples A and A + 2 of the chroma plane, as one pair.
inline int32_t LoadChromaPairAt(const uint8_t* p) { return p[0] | p[2] << 8; }

// Half h of group n of a gathered program: each pixel's pair read by itself.
template <bool kLuma, bool kChroma>
__attribute__((target("ssse3"), always_inline)) inline HalfResampled ResampleGatheredHalf(const WideProgram& program,
                                                                                          int32_t n, int32_t h,
                                                                                          const uint8_t* planes) {
  const WideGatheredGroup& g = program.gatheredGroups[n];
  const WidePlace& place = program.places[n];
  HalfResampled r = {_mm_setzero_si128(), _mm_setzero_si128()};
  __m128i lumaPairs = r.luma, chromaPairs = r.chroma;
  const uint16_t* lumaAt = g.lumaAt + kHalfPixels * h;
  const uint16_t* chromaAt = g.chromaAt + kHalfPixels * h;
  if (kLuma) {
    lumaPairs = _mm_cvtsi32_si128(LoadPairAt(planes + lumaAt[0]));
    lumaPairs = _mm_insert_epi16(lumaPairs, LoadPairAt(planes + lumaAt[1]), 1);
    lumaPairs = _mm_insert_epi16(lumaPairs, LoadPairAt(planes + lumaAt[2]), 2);
    lumaPairs = _mm_insert_epi16(lumaPairs, LoadPairAt(planes + lumaAt[3]), 3);
    lumaPairs = _mm_insert_epi16(lumaPairs, LoadPairAt(planes + lumaAt[4]), 4);
    lumaPairs = _mm_insert_epi16(lumaPairs, LoadPairAt(planes + lumaAt[5]), 5);
    lumaPairs = _mm_insert_epi16(lumaPairs, LoadPairAt(planes + lumaAt[6]), 6);
    lumaPairs = _mm_insert_epi16(lumaPairs, LoadPairAt(planes + lumaAt[7]), 7);
  }
  if (kChroma) {
    chromaPairs = _mm_cvtsi32_si128(LoadChromaPairAt(planes + chromaAt[0]));
    chromaPairs = _mm_insert_epi16(chromaPairs, LoadChromaPairAt(planes + chromaAt[1]), 1);
    chromaPairs = _mm_insert_epi16(chromaPairs, LoadChromaPairAt(planes + chromaAt[2]), 2);
    chromaPairs = _mm_insert_epi16(chromaPairs, LoadChromaPairAt(planes + chromaAt[3]), 3);
    chromaPairs = _mm_insert_epi16(chromaPairs, LoadChromaPairAt(planes + chromaAt[4]), 4);
    chromaPairs = _mm_insert_epi16(chromaPairs, LoadChromaPairAt(planes + chromaAt[5]), 5);
    chromaPairs = _mm_insert_epi16(chromaPairs, LoadChromaPairAt(planes + chromaAt[6]), 6);
    chromaPairs = _mm_insert_epi16(chromaPairs, LoadChromaPairAt(planes + chromaAt[7]), 7);
  }
  if (!place.exact) {
    if (kLuma) r.luma = InterpolateHalf(lumaPairs, LoadAligned(g.lumaRight + kHalfPixels * h));
    if (kChroma) r.chroma = InterpolateHalf(chromaPairs, LoadAligned(g.chromaRight + kHalfPixels * h));
  } else {
    const int16_t* luma = program.exactWeights[place.exact - 1].pairs;
    const int16_t* chroma = program.exactWeights[place.exact].pairs;
    if (kLuma) r.luma = InterpolateHalfExactly(lumaPairs, luma + 8 * h, luma + 16 + 8 * h);
    if (kChroma) r.chroma = InterpolateHalfExactly(chromaPairs, chroma + 8 * h, chroma + 16 + 8 * h);
  }
  return r;
}

// kWindows: a half's windows, or 0 for a gathered program.
template <int32_t kWindows, bool kLuma, bool kChroma, bool kAsPlain = false>
__attribute__((target("ssse3"), always_inline)) inline HalfResampled ResampleHalf(const WideProgram& program, int32_t n,
                                                                                  int32_t h, const uint8_t* planes) {
  return kWindows == 0 ? ResampleGatheredHalf<kLuma, kChroma>(program, n, h, planes)
                       : ResampleWindowedHalf<kWindows, kLuma, kChroma, kAsPlain>(program, n, h, planes);
}

// The output of half h of group n for a line of the kind: eight packed
// pixels (16 bytes), or eight luma or chroma bytes in the low half.
template <WideLine kKind, int32_t kWindows, bool kAsPlain = false>
__attribute__((target("ssse3"), always_inline)) inline __m128i ResampleHalfOfKind(const WideProgram& program, int32_t n,
                                                                                  int32_t h, const uint8_t* planes) {
  const HalfResampled r =
      ResampleHalf<kWindows, kKind != WideLine::kChroma, kKind != WideLine::kLuma, kAsPlain>(program, n, h, planes);
  if (kKind == WideLine::kLuma) return _mm_packus_epi16(LowBytes(r.luma), LowBytes(r.luma));
  if (kKind == WideLine::kChroma) return _mm_packus_epi16(LowBytes(r.chroma), LowBytes(r.chroma));
  if (kKind == WideLine::kUyvy) return _mm_or_si128(LowBytes(r.chroma), _mm_slli_epi16(r.luma, 8));
  return _mm_or_si128(LowBytes(r.luma), _mm_slli_epi16(r.chroma, 8));
}

// The line's luma and chroma bytes into the planes as the AVX2 form splits
// them (YVYU's chroma in the YUY2 order), eight pixels at a time.
template <WideLine kKind>
__attribute__((target("ssse3"))) void SplitForWideHalves(const uint8_t* line, int32_t width, uint8_t* planes) {
  uint8_t* luma = planes + kLumaPlane;
  uint8_t* chroma = planes + kChromaPlane;
  if (kKind == WideLine::kLuma || kKind == WideLine::kChroma) {
    memcpy(kKind == WideLine::kLuma ? luma : chroma, line, width);
    return;
  }
  const int32_t lumaByte = kKind == WideLine::kUyvy ? 1 : 0;
  const __m128i lumaThenChroma =
      kKind == WideLine::kUyvy   ? _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14)
      : kKind == WideLine::kYvyu ? _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 3, 1, 7, 5, 11, 9, 15, 13)
                                 : _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_shuffle_epi8(LoadAny(line + 2 * x), lumaThenChroma);
    const __m128i b = _mm_shuffle_epi8(LoadAny(line + 2 * x + 16), lumaThenChroma);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(luma + x), _mm_unpacklo_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + x), _mm_unpackhi_epi64(a, b));
  }
  for (; x < width; ++x) {
    luma[x] = line[2 * x + lumaByte];
    const int32_t chromaPixel = kKind == WideLine::kYvyu && (x ^ 1) < width ? x ^ 1 : x;
    chroma[x] = line[2 * chromaPixel + 1 - lumaByte];
  }
}

// A group's two halves' output into the line at `out`: 16 bytes of packed
// pixels each, or 8 of luma or chroma.
template <int32_t kHalfBytes>
__attribute__((target("ssse3"), always_inline)) inline void StoreGroupHalves(uint8_t* out, __m128i low, __m128i high) {
  if (kHalfBytes == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + kHalfBytes), high);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi64(low, high));
  }
}

template <WideLine kKind, int32_t kWindows>
__attribute__((target("ssse3"))) void RunHalves(uint8_t* line, int32_t width, const WideProgram& wide,
                                                int32_t first, int32_t end, uint8_t* planes) {
  constexpr int32_t kBytesPerPixel = (kKind == WideLine::kLuma || kKind == WideLine::kChroma) ? 1 : 2;
  constexpr int32_t kHalfBytes = kBytesPerPixel * kHalfPixels;
  const int32_t count = end - first;
  if (count > 0) {
    SplitForWideHalves<kKind>(line, width, planes);
    const WideProgram program = wide;  // a value of its own: stores into the line cannot change it
    uint8_t* out = line + kBytesPerPixel * first;
    const int32_t wholeHalves = count / kHalfPixels;
    // A windowed program's whole groups all go through as plain ones, and
    // its few exact ones again after them.
    constexpr bool kAsPlain = kWindows != 0;
    const int32_t wholeGroups = wholeHalves / 2;
    for (int32_t n = 0; n < wholeGroups; ++n, out += 2 * kHalfBytes)
      StoreGroupHalves<kHalfBytes>(out, ResampleHalfOfKind<kKind, kWindows, kAsPlain>(program, n, 0, planes),
                                   ResampleHalfOfKind<kKind, kWindows, kAsPlain>(program, n, 1, planes));
    for (int32_t e = 0, redo = kAsPlain ? ExactAmongWhole(program, wholeGroups) : 0; e < redo; ++e) {
      const int32_t n = program.exactGroups[e];
      StoreGroupHalves<kHalfBytes>(line + kBytesPerPixel * first + 2 * kHalfBytes * n,
                                   ResampleHalfOfKind<kKind, kWindows>(program, n, 0, planes),
                                   ResampleHalfOfKind<kKind, kWindows>(program, n, 1, planes));
    }
    int32_t half = 2 * wholeGroups;
    if (half < wholeHalves) {
      const __m128i pixels = ResampleHalfOfKind<kKind, kWindows>(program, half / 2, 0, planes);
      if (kHalfBytes == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels);
      else
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), pixels);
      ++half;
      out += kHalfBytes;
    }
    const int32_t rest = count - kHalfPixels * wholeHalves;
    if (rest > 0) {
      alignas(16) uint8_t tail[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(tail),
                      ResampleHalfOfKind<kKind, kWindows>(program, half / 2, half % 2, planes));
      memcpy(out, tail, kBytesPerPixel * static_cast<size_t>(rest));
    }
  }
  PaintMargins(line, width, first, end, kKind);
  if (kKind == WideLine::kYvyu && count > 0) SwapPairChroma(line, width);
}

template <int32_t kWindows>
__attribute__((target("ssse3"))) void RunLumaAndChromaHalves(uint8_t* luma, uint8_t* chroma, int32_t width,
                                                             const WideProgram& wide, int32_t first, int32_t end,
                                                             bool chromaInPlanes, uint8_t* planes) {
  const int32_t count = end - first;
  if (count > 0) {
    memcpy(planes + kLumaPlane, luma, width);
    if (!chromaInPlanes) memcpy(planes + kChromaPlane, chroma, width);
    const WideProgram program = wide;
    const int32_t wholeHalves = count / kHalfPixels;
    int32_t half = 0;
    for (; half <= wholeHalves; ++half) {
      const int32_t pixels = half < wholeHalves ? kHalfPixels : count - kHalfPixels * wholeHalves;
      if (pixels == 0) break;
      const HalfResampled r = ResampleHalf<kWindows, true, true>(program, half / 2, half % 2, planes);
      const __m128i bytes = _mm_packus_epi16(LowBytes(r.luma), LowBytes(r.chroma));  // eight luma, then eight chroma
      uint8_t* lumaOut = luma + first + kHalfPixels * half;
      uint8_t* chromaOut = chroma + first + kHalfPixels * half;
      if (pixels == kHalfPixels) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(lumaOut), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(chromaOut), _mm_srli_si128(bytes, 8));
      } else {
        alignas(16) uint8_t tail[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(tail), bytes);
        memcpy(lumaOut, tail, pixels);
        memcpy(chromaOut, tail + kHalfPixels, pixels);
      }
    }
  }
  PaintMargins(luma, width, first, end, WideLine::kLuma);
  PaintMargins(chroma, width, first, end, WideLine::kChroma);
}

template <int32_t kWindows>
void RunHalvesOfKind(uint8_t* line, int32_t width, const WideProgram& program, int32_t first, int32_t end,
                     WideLine kind, uint8_t* planes) {
  switch (kind) {
    case WideLine::kYuy2: RunHalves<WideLine::kYuy2, kWindows>(line, width, program, first, end, planes); break;
    case WideLine::kUyvy: RunHalves<WideLine::kUyvy, kWindows>(line, width, program, first, end, planes); break;
    case WideLine::kYvyu: RunHalves<WideLine::kYvyu, kWindows>(line, width, program, first, end, planes); break;
    case WideLine::kLuma: RunHalves<WideLine::kLuma, kWindows>(line, width, program, first, end, planes); break;
    case WideLine::kChroma: RunHalves<WideLine::kChroma, kWindows>(line, width, program, first, end, planes); break;
  }
}


#endif  // __SSE2__

}  // namespace

size_t ProgramCapacity(int32_t count) {
#if defined(__SSE2__)
  const int32_t groups = GroupsOf(count), wideGroups = WideGroupsOf(count);
  const size_t narrow = groups * sizeof(GatheredGroup);
  const int32_t exactUnits = ExactUnitsOfGroup(true, false) * wideGroups;  // the most of any program
  size_t wide = WideBytes(wideGroups, exactUnits, 0, false);
  for (int32_t stored = 0; stored < 2; ++stored) wide = Larger(wide, WideBytes(wideGroups, exactUnits, 1, stored));
  return Aligned(narrow > wide ? narrow : wide);
#else
  (void)count;
  return 0;
#endif
}

size_t ProgramBytes(const LineProgram& program) {
#if defined(__SSE2__)
  const int32_t count = program.end - program.first;
  switch (program.form) {
    case LineProgramForm::kNone: return 0;
    case LineProgramForm::kGathered: return GroupsOf(count) * sizeof(GatheredGroup);
    case LineProgramForm::kWordGathered: return WordGroupsOf(count) * sizeof(WordGroup);
    case LineProgramForm::kWideShuffled:
    case LineProgramForm::kWideGathered:
      return WideBytes(WideGroupsOf(count), program.wide.exactCount, program.wide.windows,
                       program.wide.storedChroma);
  }
#endif
  (void)program;
  return 0;
}

LineProgram DeriveLineProgram(const MapEntry* block, int32_t width, int32_t first, int32_t end, FilterForm form,
                              void* storage, size_t capacity) {
  LineProgram program = {};
  program.first = first;
  program.end = end;
  program.form = LineProgramForm::kNone;
#if defined(__SSE2__)
  if (form != FilterForm::kPortable) {
    program.groups = storage;
    program.form =
        DeriveGroupsInForm(form, block + first, end - first, first, width, storage, capacity, &program.wide);
  }
#else
  (void)block;
  (void)width;
  (void)form;
  (void)storage;
  (void)capacity;
#endif
  return program;
}

LineProgram MoveLineProgram(const LineProgram& program, void* storage) {
  LineProgram moved = program;
#if defined(__SSE2__)
  moved.groups = storage;
  if (IsWideForm(program.form)) {
    const int32_t groups = WideGroupsOf(program.end - program.first);
    const bool storedChroma = program.wide.storedChroma;
    moved.wide = WideProgramIn(storage, groups, program.wide.windows, storedChroma, program.wide.exactCount);
    moved.wide.exactCount = program.wide.exactCount;
    moved.wide.exactGroupCount = program.wide.exactGroupCount;
    moved.wide.avx2 = program.wide.avx2;
    if (program.wide.windows == 0) {
      memcpy(moved.wide.gatheredGroups, program.wide.gatheredGroups, groups * sizeof(WideGatheredGroup));
    } else {
      memcpy(moved.wide.groups, program.wide.groups, groups * WindowedGroupBytes(storedChroma));
    }
    memcpy(moved.wide.places, program.wide.places, groups * sizeof(WidePlace));
    memcpy(moved.wide.exactGroups, program.wide.exactGroups, program.wide.exactGroupCount * sizeof(uint16_t));
    memcpy(moved.wide.exactWeights, program.wide.exactWeights, program.wide.exactCount * sizeof(ExactWeights));
  } else if (program.form != LineProgramForm::kNone) {
    memcpy(storage, program.groups, ProgramBytes(program));
  }
#else
  (void)storage;
#endif
  return moved;
}

void CorrectLineThroughEntries(uint8_t* line, const MapEntry* block, int32_t width, bool maskOnly,
                               const LineWork& work) {
  EntriesPass(line, block, width, maskOnly, work.scratchLine);
}

void RunLineProgram(const LineProgram& program, uint8_t* line, int32_t width, bool maskOnly, const LineWork& work) {
#if defined(__SSE2__)
  if (!maskOnly && IsWideForm(program.form)) {
    RunWideProgram(&line, 1, width, program.wide, program.first, program.end, WideLine::kYuy2, work.planes);
    return;
  }
  if (!maskOnly && program.form == LineProgramForm::kWordGathered) {
    RunWordGroups(line, width, static_cast<const WordGroup*>(program.groups), program.first, program.end,
                  work.planes);
  } else if (!maskOnly && program.first < program.end) {
    SplitIntoPlanes(line, width, work.planes);
    const int32_t count = program.end - program.first;
    ResampleRunGathered(line + 2 * program.first, static_cast<const GatheredGroup*>(program.groups), count,
                        work.planes);
  }
#else
  (void)maskOnly;
  (void)work;
#endif
  PaintMasked(line, 0, program.first);
  PaintMasked(line, program.end, width);
}


void RunLineProgramOnTwoLines(const LineProgram& program, uint8_t* const lines[2], int32_t width,
                              const LineWork& work) {
#if defined(__SSE2__)
  if (program.form == LineProgramForm::kWordGathered) {
    RunWordGroupsOnTwoLines(lines, width, static_cast<const WordGroup*>(program.groups), program.first, program.end,
                            work.planes);
    for (int32_t l = 0; l < 2; ++l) {
      PaintMasked(lines[l], 0, program.first);
      PaintMasked(lines[l], program.end, width);
    }
    return;
  }
#endif
  for (int32_t l = 0; l < 2; ++l) RunLineProgram(program, lines[l], width, false, work);
}

#if defined(__SSE2__)
namespace line_programs {

namespace {

void RunWideLineSsse3(uint8_t* line, int32_t width, const WideProgram& program, int32_t first, int32_t end,
                      WideLine kind, uint8_t* planes) {
  switch (program.windows) {
    case 1: RunHalvesOfKind<1>(line, width, program, first, end, kind, planes); break;
    case 2: RunHalvesOfKind<2>(line, width, program, first, end, kind, planes); break;
    case 3: RunHalvesOfKind<3>(line, width, program, first, end, kind, planes); break;
    case 4: RunHalvesOfKind<4>(line, width, program, first, end, kind, planes); break;
    default: RunHalvesOfKind<0>(line, width, program, first, end, kind, planes); break;
  }
}

}  // namespace

// The SSSE3 form runs one line after another.
void RunWideProgramSsse3(uint8_t* const* lines, int32_t lineCount, int32_t width, const WideProgram& program,
                         int32_t first, int32_t end, WideLine kind, uint8_t* planes) {
  for (int32_t l = 0; l < lineCount; ++l) RunWideLineSsse3(lines[l], width, program, first, end, kind, planes);
}

void RunWideLumaAndChromaSsse3(uint8_t* luma, uint8_t* chroma, uint8_t* next, int32_t width,
                               const WideProgram& program, int32_t first, int32_t end, bool chromaInPlanes,
                               uint8_t* planes) {
  switch (program.windows) {
    case 1: RunLumaAndChromaHalves<1>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    case 2: RunLumaAndChromaHalves<2>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    case 3: RunLumaAndChromaHalves<3>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    case 4: RunLumaAndChromaHalves<4>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
    default: RunLumaAndChromaHalves<0>(luma, chroma, width, program, first, end, chromaInPlanes, planes); break;
  }
  if (next != nullptr) RunWideLineSsse3(next, width, program, first, end, WideLine::kLuma, planes);
}

}  // namespace line_programs

void RunWideLine(const LineProgram& program, uint8_t* line, int32_t width, WideLine kind, const LineWork& work) {
  RunWideProgram(&line, 1, width, program.wide, program.first, program.end, kind, work.planes);
}

void RunWideLumaAndChromaLines(const LineProgram& program, uint8_t* luma, uint8_t* chroma, uint8_t* next,
                               int32_t width, bool chromaInPlanes, const LineWork& work) {
  RunWideLumaAndChroma(luma, chroma, next, width, program.wide, program.first, program.end, chromaInPlanes,
                       work.planes);
}
#endif
