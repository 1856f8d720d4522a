#include "line_pass.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "line_programs.h"

namespace {

constexpr int32_t kWeightShift = 10;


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
  std::memcpy(line, scratchLine, 2 * static_cast<size_t>(width));
}

#if defined(__SSE2__)

using namespace line_programs;

// The line programs. A block's visible pixels form one run [first, end).
// The line is first split into planes; the samples of a group of output
// pixels are then picked from those planes, and each pixel's two samples are
// weighed and shifted, exactly the entries' integer arithmetic. The SSE2 and
// SSSE3 forms take eight pixels a group (the AVX2 form, line_pass_avx2.cpp,
// sixteen) and split the line into a luma, a U and a V plane:
// - shuffled (SSSE3): the group's samples lie within a 16-byte luma window and
//   8-byte U and V windows, and byte shuffles pick them (a pixel whose two
//   samples are one sample picks it twice);
// - gathered (SSE2): each pixel's two samples are neighbours in their plane
//   (the entry rule pairs luma pixels L and L + 1 and chroma pixels A and
//   A + 2 of the same kind), read as one 16-bit pair; a pixel whose two samples
//   are one reads (s, s + 1) with the weights (left + right, 0), the same sum.
// A block takes the most capable form whose every group fits, down to the
// gathered one.
constexpr int32_t kGroupPixels = 8;
constexpr int32_t kLumaWindow = 16;
constexpr int32_t kChromaWindow = 8;

struct alignas(16) GatheredGroup {
  int16_t lumaWeights[2 * kGroupPixels];  // left, right for each pixel
  int16_t chromaWeights[2 * kGroupPixels];
  uint16_t lumaSource[kGroupPixels];  // offsets in the planes
  uint16_t chromaSource[kGroupPixels];
};

struct alignas(16) ShuffledGroup {
  uint8_t lumaPick[2 * kGroupPixels];    // left, right for each pixel, in the luma window
  uint8_t chromaPick[2 * kGroupPixels];  // in the U window (0..7) then the V window (8..15)
  int16_t weights[2 * kGroupPixels];
  uint16_t lumaWindow;  // offsets in the planes
  uint16_t uWindow;
  uint16_t vWindow;
};

inline int32_t GroupsOf(int32_t count) { return (count + kGroupPixels - 1) / kGroupPixels; }

// Where derivation puts a wide program in storage of ProgramCapacity(count)
// bytes: its groups, then its places, then room for every group's exact
// weights.
constexpr size_t kStorageAlignment = 32;
inline size_t Aligned(size_t bytes) { return (bytes + kStorageAlignment - 1) & ~(kStorageAlignment - 1); }

// windows: a half's windows, or 0 for a gathered program.
inline size_t WideGroupBytes(int32_t windows) {
  return windows == 0 ? sizeof(WideGatheredGroup) : WindowedGroupBytes(windows);
}

WideProgram WideProgramIn(void* storage, int32_t groups, int32_t windows) {
  uint8_t* bytes = static_cast<uint8_t*>(storage);
  const size_t placesAt = Aligned(groups * WideGroupBytes(windows));
  const size_t exactAt = Aligned(placesAt + groups * sizeof(WidePlace));
  return WideProgram{windows == 0 ? nullptr : bytes,
                     windows == 0 ? reinterpret_cast<WideGatheredGroup*>(bytes) : nullptr,
                     reinterpret_cast<WidePlace*>(bytes + placesAt),
                     reinterpret_cast<ExactWeights*>(bytes + exactAt), 0, windows};
}

size_t WideBytes(int32_t groups, int32_t exactWeights, int32_t windows) {
  return Aligned(Aligned(groups * WideGroupBytes(windows)) + groups * sizeof(WidePlace)) +
         exactWeights * sizeof(ExactWeights);
}

// Pixel n's chroma is U n/2 for an even n, V n/2 for an odd one.
inline int32_t ChromaPlane(int32_t pixel) { return (pixel & 1) ? kVPlane : kUPlane; }

// Widens the range of the U or the V window (by the sample's kind) to hold
// chroma sample `pixel`. Pixels alternate U and V, which branches predict.
inline void WidenChroma(int32_t pixel, int32_t* uLow, int32_t* uHigh, int32_t* vLow, int32_t* vHigh) {
  if (pixel & 1)
    Widen(pixel >> 1, vLow, vHigh);
  else
    Widen(pixel >> 1, uLow, uHigh);
}

bool DeriveShuffledGroup(const MapEntry* entries, int32_t count, int32_t width, ShuffledGroup* g) {
  Samples samples[kGroupPixels];
  int32_t lumaLow = kLargestWidth, lumaHigh = -1;
  int32_t uLow = kLargestWidth, uHigh = -1, vLow = kLargestWidth, vHigh = -1;  // pixel pairs
  uint32_t unfit = 0;
  for (int32_t i = 0; i < count; ++i) {
    unfit |= Unfit(entries[i], 2 * width);
    const Samples s = samples[i] = SamplesOf(entries[i]);
    Widen(s.lumaLeft, &lumaLow, &lumaHigh);
    Widen(s.lumaRight, &lumaLow, &lumaHigh);
    WidenChroma(s.chromaLeft, &uLow, &uHigh, &vLow, &vHigh);
    WidenChroma(s.chromaRight, &uLow, &uHigh, &vLow, &vHigh);
  }
  if (unfit || lumaHigh - lumaLow >= kLumaWindow || uHigh - uLow >= kChromaWindow || vHigh - vLow >= kChromaWindow)
    return false;
  if (uHigh < 0) uLow = 0;
  if (vHigh < 0) vLow = 0;
  g->lumaWindow = static_cast<uint16_t>(kLumaPlane + lumaLow);
  g->uWindow = static_cast<uint16_t>(kUPlane + uLow);
  g->vWindow = static_cast<uint16_t>(kVPlane + vLow);
  // The U window is picked from as bytes 0..7, the V window as 8..15.
  auto chromaPick = [uLow, vLow](int32_t pixel) {
    return static_cast<uint8_t>((pixel & 1) ? kChromaWindow + (pixel >> 1) - vLow : (pixel >> 1) - uLow);
  };
  for (int32_t i = 0; i < count; ++i) {
    const Samples& s = samples[i];
    g->lumaPick[2 * i] = static_cast<uint8_t>(s.lumaLeft - lumaLow);
    g->lumaPick[2 * i + 1] = static_cast<uint8_t>(s.lumaRight - lumaLow);
    g->chromaPick[2 * i] = chromaPick(s.chromaLeft);
    g->chromaPick[2 * i + 1] = chromaPick(s.chromaRight);
    g->weights[2 * i] = static_cast<int16_t>(entries[i].weightLeft);
    g->weights[2 * i + 1] = static_cast<int16_t>(entries[i].weightRight);
  }
  for (int32_t i = count; i < kGroupPixels; ++i) {  // past the run: pick zeros, weigh nothing, store nothing
    g->lumaPick[2 * i] = g->lumaPick[2 * i + 1] = kPickZero;
    g->chromaPick[2 * i] = g->chromaPick[2 * i + 1] = kPickZero;
    g->weights[2 * i] = g->weights[2 * i + 1] = 0;
  }
  return true;
}

inline __m128i Pick(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// DeriveShuffledGroup for a whole group of eight pixels, all eight at once.
bool DeriveShuffledGroupOfEight(const MapEntry* entries, int32_t width, ShuffledGroup* g) {
  __m128i lumaSamples[4], chromaPixels[4], weights[4];
  if (!LoadEightEntries(entries, width, lumaSamples, chromaPixels, weights)) return false;
  // Luma: sixteen samples as 16-bit lanes, picked relative to the lowest.
  const __m128i luma01 = _mm_packs_epi32(lumaSamples[0], lumaSamples[1]);
  const __m128i luma23 = _mm_packs_epi32(lumaSamples[2], lumaSamples[3]);
  const __m128i lumaLow = LowestOfEight(_mm_min_epi16(luma01, luma23));
  const __m128i lumaHigh = HighestOfEight(_mm_max_epi16(luma01, luma23));
  // Chroma: each sample's pixel pair, and whether it is a V (odd pixel).
  const __m128i chroma01 = _mm_packs_epi32(chromaPixels[0], chromaPixels[1]);
  const __m128i chroma23 = _mm_packs_epi32(chromaPixels[2], chromaPixels[3]);
  const __m128i oneWord = _mm_set1_epi16(1);
  const __m128i isV01 = _mm_cmpeq_epi16(_mm_and_si128(chroma01, oneWord), oneWord);
  const __m128i isV23 = _mm_cmpeq_epi16(_mm_and_si128(chroma23, oneWord), oneWord);
  const __m128i pair01 = _mm_srai_epi16(chroma01, 1), pair23 = _mm_srai_epi16(chroma23, 1);
  const __m128i none = _mm_set1_epi16(kLargestWidth), below = _mm_set1_epi16(-1);
  const __m128i uLow = LowestOfEight(_mm_min_epi16(Pick(isV01, none, pair01), Pick(isV23, none, pair23)));
  const __m128i uHigh = HighestOfEight(_mm_max_epi16(Pick(isV01, below, pair01), Pick(isV23, below, pair23)));
  const __m128i vLow = LowestOfEight(_mm_min_epi16(Pick(isV01, pair01, none), Pick(isV23, pair23, none)));
  const __m128i vHigh = HighestOfEight(_mm_max_epi16(Pick(isV01, pair01, below), Pick(isV23, pair23, below)));
  const int32_t lumaBase = static_cast<int16_t>(_mm_cvtsi128_si32(lumaLow));
  int32_t uBase = static_cast<int16_t>(_mm_cvtsi128_si32(uLow));
  int32_t vBase = static_cast<int16_t>(_mm_cvtsi128_si32(vLow));
  const int32_t uTop = static_cast<int16_t>(_mm_cvtsi128_si32(uHigh));
  const int32_t vTop = static_cast<int16_t>(_mm_cvtsi128_si32(vHigh));
  if (static_cast<int16_t>(_mm_cvtsi128_si32(lumaHigh)) - lumaBase >= kLumaWindow || uTop - uBase >= kChromaWindow ||
      vTop - vBase >= kChromaWindow)
    return false;
  if (uTop < 0) uBase = 0;
  if (vTop < 0) vBase = 0;
  g->lumaWindow = static_cast<uint16_t>(kLumaPlane + lumaBase);
  g->uWindow = static_cast<uint16_t>(kUPlane + uBase);
  g->vWindow = static_cast<uint16_t>(kVPlane + vBase);
  const __m128i lumaBaseV = _mm_set1_epi16(static_cast<int16_t>(lumaBase));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->lumaPick),
                  _mm_packus_epi16(_mm_sub_epi16(luma01, lumaBaseV), _mm_sub_epi16(luma23, lumaBaseV)));
  // The U window is picked from as bytes 0..7, the V window as 8..15.
  const __m128i uBaseV = _mm_set1_epi16(static_cast<int16_t>(uBase));
  const __m128i vBaseV = _mm_set1_epi16(static_cast<int16_t>(vBase - kChromaWindow));
  const __m128i pick01 = Pick(isV01, _mm_sub_epi16(pair01, vBaseV), _mm_sub_epi16(pair01, uBaseV));
  const __m128i pick23 = Pick(isV23, _mm_sub_epi16(pair23, vBaseV), _mm_sub_epi16(pair23, uBaseV));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->chromaPick), _mm_packus_epi16(pick01, pick23));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->weights), _mm_packs_epi32(weights[0], weights[1]));
  _mm_store_si128(reinterpret_cast<__m128i*>(g->weights + 8), _mm_packs_epi32(weights[2], weights[3]));
  return true;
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

// The groups of an SSE2 or SSSE3 program; false when one does not fit.
bool DeriveGroups(LineProgramForm form, const MapEntry* entries, int32_t count, int32_t width, void* storage) {
  GatheredGroup* gathered = static_cast<GatheredGroup*>(storage);
  ShuffledGroup* shuffled = static_cast<ShuffledGroup*>(storage);
  for (int32_t n = 0; n < count; n += kGroupPixels) {
    const int32_t inGroup = count - n < kGroupPixels ? count - n : kGroupPixels;
    const int32_t g = n / kGroupPixels;
    bool derived;
    if (form == LineProgramForm::kGathered && inGroup == kGroupPixels)
      derived = DeriveGatheredGroupOfEight(entries + n, width, &gathered[g]);
    else if (form == LineProgramForm::kGathered)
      derived = DeriveGatheredGroup(entries + n, inGroup, width, &gathered[g]);
    else if (inGroup == kGroupPixels)
      derived = DeriveShuffledGroupOfEight(entries + n, width, &shuffled[g]);
    else
      derived = DeriveShuffledGroup(entries + n, inGroup, width, &shuffled[g]);
    if (!derived) return false;
  }
  return true;
}

// The most capable program form that `form` allows and every group fits.
LineProgramForm DeriveGroupsInForm(FilterForm form, const MapEntry* entries, int32_t count, int32_t width,
                                   void* storage, size_t capacity, WideProgram* wide) {
  if (form == FilterForm::kAvx2) {
    // As few windows as hold every group, else gathered; within the storage.
    const int32_t groups = WideGroupsOf(count);
    for (int32_t windows = 1; windows <= kMostWindows; ++windows) {
      if (WideBytes(groups, groups, windows) > capacity) break;
      *wide = WideProgramIn(storage, groups, windows);
      if (DeriveWideProgram(entries, count, width, wide)) return LineProgramForm::kWideShuffled;
    }
    *wide = WideProgramIn(storage, groups, 0);
    if (WideBytes(groups, 2 * groups, 0) <= capacity && DeriveWideProgram(entries, count, width, wide))
      return LineProgramForm::kWideGathered;
  }
  if (form >= FilterForm::kSsse3 && DeriveGroups(LineProgramForm::kShuffled, entries, count, width, storage))
    return LineProgramForm::kShuffled;
  if (DeriveGroups(LineProgramForm::kGathered, entries, count, width, storage)) return LineProgramForm::kGathered;
  return LineProgramForm::kNone;
}

inline int LoadPair(const uint8_t* p) {
  uint16_t pair;
  std::memcpy(&pair, p, sizeof pair);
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

__attribute__((target("ssse3"))) inline void ResampleShuffled(const ShuffledGroup& g, uint8_t* out,
                                                              const uint8_t* planes) {
  const __m128i lumaWindow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes + g.lumaWindow));
  const __m128i chromaWindows =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes + g.uWindow)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(planes + g.vWindow)));
  const __m128i lumaPairs =
      _mm_shuffle_epi8(lumaWindow, _mm_load_si128(reinterpret_cast<const __m128i*>(g.lumaPick)));
  const __m128i chromaPairs =
      _mm_shuffle_epi8(chromaWindows, _mm_load_si128(reinterpret_cast<const __m128i*>(g.chromaPick)));
  const __m128i weightsLow = LoadWeights(g.weights), weightsHigh = LoadWeights(g.weights + 8);
  StorePixels(out, WeighPairs(lumaPairs, weightsLow, weightsHigh), WeighPairs(chromaPairs, weightsLow, weightsHigh));
}

// The run of a program: full groups straight into the line, the last partial
// group through a small buffer so that nothing past the run is written.
void ResampleRunGathered(uint8_t* out, const GatheredGroup* group, int32_t count, const uint8_t* planes) {
  for (; count >= kGroupPixels; count -= kGroupPixels, out += 2 * kGroupPixels)
    ResampleGathered(*group++, out, planes);
  if (count > 0) {
    uint8_t tail[2 * kGroupPixels];
    ResampleGathered(*group, tail, planes);
    std::memcpy(out, tail, 2 * static_cast<size_t>(count));
  }
}

__attribute__((target("ssse3"))) void ResampleRunShuffled(uint8_t* out, const ShuffledGroup* group, int32_t count,
                                                          const uint8_t* planes) {
  for (; count >= kGroupPixels; count -= kGroupPixels, out += 2 * kGroupPixels)
    ResampleShuffled(*group++, out, planes);
  if (count > 0) {
    uint8_t tail[2 * kGroupPixels];
    ResampleShuffled(*group, tail, planes);
    std::memcpy(out, tail, 2 * static_cast<size_t>(count));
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

#endif  // __SSE2__

}  // namespace

size_t ProgramCapacity(int32_t count) {
#if defined(__SSE2__)
  const int32_t groups = GroupsOf(count), wideGroups = WideGroupsOf(count);
  const size_t narrow = groups * (sizeof(GatheredGroup) > sizeof(ShuffledGroup) ? sizeof(GatheredGroup)
                                                                                 : sizeof(ShuffledGroup));
  size_t wide = WideBytes(wideGroups, 2 * wideGroups, 0);
  for (int32_t windows = 1; windows <= kMostWindows; ++windows)
    wide = std::max(wide, WideBytes(wideGroups, wideGroups, windows));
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
    case LineProgramForm::kShuffled: return GroupsOf(count) * sizeof(ShuffledGroup);
    case LineProgramForm::kWideShuffled:
    case LineProgramForm::kWideGathered:
      return WideBytes(WideGroupsOf(count), program.wide.exactCount, program.wide.windows);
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
    program.form = DeriveGroupsInForm(form, block + first, end - first, width, storage, capacity, &program.wide);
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
    moved.wide = WideProgramIn(storage, groups, program.wide.windows);
    moved.wide.exactCount = program.wide.exactCount;
    if (program.wide.windows == 0)
      std::memcpy(moved.wide.gatheredGroups, program.wide.gatheredGroups, groups * sizeof(WideGatheredGroup));
    else
      std::memcpy(moved.wide.groups, program.wide.groups, groups * WindowedGroupBytes(program.wide.windows));
    std::memcpy(moved.wide.places, program.wide.places, groups * sizeof(WidePlace));
    std::memcpy(moved.wide.exactWeights, program.wide.exactWeights, program.wide.exactCount * sizeof(ExactWeights));
  } else if (program.form != LineProgramForm::kNone) {
    std::memcpy(storage, program.groups, ProgramBytes(program));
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
    RunWideProgram(line, width, program.wide, program.first, program.end, WideLine::kYuy2, work.planes);
    return;
  }
  if (!maskOnly && program.first < program.end) {
    SplitIntoPlanes(line, width, work.planes);
    const int32_t count = program.end - program.first;
    uint8_t* out = line + 2 * program.first;
    if (program.form == LineProgramForm::kShuffled)
      ResampleRunShuffled(out, static_cast<const ShuffledGroup*>(program.groups), count, work.planes);
    else
      ResampleRunGathered(out, static_cast<const GatheredGroup*>(program.groups), count, work.planes);
  }
#else
  (void)maskOnly;
  (void)work;
#endif
  PaintMasked(line, 0, program.first);
  PaintMasked(line, program.end, width);
}


#if defined(__SSE2__)
void RunWideLine(const LineProgram& program, uint8_t* line, int32_t width, WideLine kind, const LineWork& work) {
  RunWideProgram(line, width, program.wide, program.first, program.end, kind, work.planes);
}

void RunWideLumaAndChromaLines(const LineProgram& program, uint8_t* luma, uint8_t* chroma, int32_t width,
                               const LineWork& work) {
  RunWideLumaAndChroma(luma, chroma, width, program.wide, program.first, program.end, work.planes);
}
#endif
