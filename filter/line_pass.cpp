#include "line_pass.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__)
#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>
#endif

#include "quadrel_filter.h"

uint8_t scratchLine[2 * kMaxWidth];

namespace {

constexpr int32_t kWeightShift = 10;

void PaintMasked(uint8_t* line, int32_t from, int32_t to) {
  int32_t j = from;
#if defined(__SSE2__)
  const __m128i black = _mm_set1_epi16(static_cast<int16_t>(kMaskLuma | kMaskChroma << 8));
  for (; j + 8 <= to; j += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(line + 2 * j), black);
#endif
  for (; j < to; ++j) {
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

// The line programs. A block's visible pixels form one run [first, end). The
// line is first split into a luma, a U and a V plane; the samples of a group
// of eight output pixels are then picked from those planes, and each pixel's
// two samples are multiply-added with its two weights and shifted, exactly the
// entries' integer arithmetic. Two forms:
// - shuffled (SSSE3): the group's samples lie within a 16-byte luma window and
//   8-byte U and V windows, and byte shuffles pick them (a pixel whose two
//   samples are one sample picks it twice);
// - gathered (SSE2): each pixel's two samples are neighbours in their plane
//   (the entry rule pairs luma pixels L and L + 1 and chroma pixels A and
//   A + 2 of the same kind), read as one 16-bit pair; a pixel whose two samples
//   are one reads (s, s + 1) with the weights (left + right, 0), the same sum.
// A block takes the shuffled form when every group fits, else the gathered.
constexpr int32_t kGroupPixels = 8;
constexpr int32_t kPlanePadding = 16;  // room for a window reaching past a plane's last sample
constexpr int32_t kLumaPlane = 0;
constexpr int32_t kUPlane = kLumaPlane + kMaxWidth + kPlanePadding;
constexpr int32_t kVPlane = kUPlane + kMaxWidth / 2 + kPlanePadding;
constexpr int32_t kPlaneBytes = kVPlane + kMaxWidth / 2 + kPlanePadding;
constexpr int32_t kLumaWindow = 16;
constexpr int32_t kChromaWindow = 8;
constexpr uint8_t kPickZero = 0x80;  // a byte shuffle's "zero" pick
// A sum of weights above this could give more than 255 from 255 and differ
// from the entries' byte store; such an entry, which the builders never make,
// leaves its block without a program.
constexpr int32_t kMaxWeightSum = kWeightOne + 1;

struct alignas(16) GatheredGroup {
  int16_t lumaWeights[2 * kGroupPixels];  // left, right for each pixel
  int16_t chromaWeights[2 * kGroupPixels];
  uint16_t lumaSource[kGroupPixels];  // offsets in sourcePlanes
  uint16_t chromaSource[kGroupPixels];
};

struct alignas(16) ShuffledGroup {
  uint8_t lumaPick[2 * kGroupPixels];    // left, right for each pixel, in the luma window
  uint8_t chromaPick[2 * kGroupPixels];  // in the U window (0..7) then the V window (8..15)
  int16_t weights[2 * kGroupPixels];
  uint16_t lumaWindow;  // offsets in sourcePlanes
  uint16_t uWindow;
  uint16_t vWindow;
};

union ProgramGroup {
  GatheredGroup gathered;
  ShuffledGroup shuffled;
};

// Block k's program; its groups are programGroups[k].
struct LineProgram {
  uint32_t content;  // the blockContent it was derived from; 0: none
  int32_t width;
  int32_t first;  // visible output pixels: first .. end - 1
  int32_t end;
  LineProgramForm form;
};

constexpr int32_t kMaxGroupsPerBlock = kMaxWidth / kGroupPixels;

LineProgram linePrograms[kMaxWidth + 1];
ProgramGroup programGroups[kMaxWidth + 1][kMaxGroupsPerBlock];
alignas(16) uint8_t sourcePlanes[kPlaneBytes];
int cpuShuffles = -1;  // unknown until the first derivation

// A program stays good while its block holds what it was derived from: a
// rebuild for the same width and kind leaves it as it is.
bool ProgramIsCurrent(int32_t k) {
  const LineProgram& program = linePrograms[k];
  return program.content != 0 && program.content == blockContent[k] && program.width == builtWidth;
}

bool CpuCanShuffle() {
  if (cpuShuffles < 0) {
    unsigned a, b, c, d;
    cpuShuffles = (__get_cpuid(1, &a, &b, &c, &d) && (c & bit_SSSE3)) ? 1 : 0;
  }
  return cpuShuffles != 0;
}

// The samples of a visible entry, as pixel numbers: luma L, R and chroma A, B.
struct Samples {
  int32_t lumaLeft, lumaRight, chromaLeft, chromaRight;
};

// Whether the entry is one that a program can hold: visible, its offsets
// inside the line and of the right kinds, its weights summing to at most
// kMaxWeightSum. Nonzero when it is not (unsigned comparisons catch the
// masked -1 too); cheap enough to run on every entry of a derivation.
inline uint32_t Unfit(const MapEntry& e, uint32_t lineBytes) {
  const uint32_t ll = e.lumaLeft, lr = e.lumaRight, cl = e.chromaLeft, cr = e.chromaRight;
  const uint32_t wl = e.weightLeft, wr = e.weightRight;
  return (ll >= lineBytes) | (lr >= lineBytes) | (cl >= lineBytes) | (cr >= lineBytes) | ((ll | lr) & 1) |
         (~(cl & cr) & 1) | (wl > kMaxWeightSum) | (wr > kMaxWeightSum) | (wl + wr > kMaxWeightSum);
}

inline Samples SamplesOf(const MapEntry& e) {
  return Samples{e.lumaLeft >> 1, e.lumaRight >> 1, e.chromaLeft >> 1, e.chromaRight >> 1};
}

// Pixel n's chroma is U n/2 for an even n, V n/2 for an odd one.
inline int32_t ChromaPlane(int32_t pixel) { return (pixel & 1) ? kVPlane : kUPlane; }

inline void Widen(int32_t value, int32_t* low, int32_t* high) {
  *low = value < *low ? value : *low;
  *high = value > *high ? value : *high;
}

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
  int32_t lumaLow = kMaxWidth, lumaHigh = -1;
  int32_t uLow = kMaxWidth, uHigh = -1, vLow = kMaxWidth, vHigh = -1;  // pixel pairs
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

// The smallest (largest) of eight 16-bit lanes, in lane 0.
inline __m128i LowestOfEight(__m128i v) {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_min_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
}
inline __m128i HighestOfEight(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_max_epi16(v, _mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)));
}

inline __m128i Pick(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// Lanes outside [low, high], or whose lowest bit differs from `parity` (0 or 1).
inline __m128i OutsideOrOfWrongKind(__m128i v, __m128i low, __m128i high, __m128i parity) {
  const __m128i one = _mm_set1_epi32(1);
  return _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(v, low), _mm_cmpgt_epi32(v, high)),
                      _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(v, one), parity), _mm_set1_epi32(-1)));
}

// DeriveShuffledGroup for a whole group of eight pixels, all eight at once.
// Two entries are three 16-byte rows; they give the two pixels' luma offsets,
// chroma offsets and weights as three 4-lane rows.
bool DeriveShuffledGroupOfEight(const MapEntry* entries, int32_t width, ShuffledGroup* g) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i lastByte = _mm_set1_epi32(2 * width - 1);
  const __m128i maxWeight = _mm_set1_epi32(kMaxWeightSum);
  const __m128* rows = reinterpret_cast<const __m128*>(entries);
  __m128i lumaSamples[4], chromaPixels[4], weights[4];
  __m128i unfit = zero;
  for (int32_t m = 0; m < 4; ++m) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(rows + 3 * m));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(rows + 3 * m + 1));
    const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(rows + 3 * m + 2));
    const __m128i luma = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0)));
    const __m128i chroma = _mm_castps_si128(_mm_shuffle_ps(a, c, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i w = _mm_castps_si128(_mm_shuffle_ps(b, c, _MM_SHUFFLE(3, 2, 1, 0)));
    const __m128i sums = _mm_add_epi32(w, _mm_shuffle_epi32(w, _MM_SHUFFLE(2, 3, 0, 1)));
    unfit = _mm_or_si128(unfit, OutsideOrOfWrongKind(luma, zero, lastByte, zero));
    unfit = _mm_or_si128(unfit, OutsideOrOfWrongKind(chroma, one, lastByte, one));
    unfit = _mm_or_si128(unfit, _mm_or_si128(_mm_cmplt_epi32(w, zero), _mm_cmpgt_epi32(w, maxWeight)));
    unfit = _mm_or_si128(unfit, _mm_cmpgt_epi32(sums, maxWeight));
    lumaSamples[m] = _mm_srai_epi32(luma, 1);
    chromaPixels[m] = _mm_srai_epi32(chroma, 1);
    weights[m] = w;
  }
  if (_mm_movemask_epi8(unfit) != 0) return false;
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
  const __m128i none = _mm_set1_epi16(kMaxWidth), below = _mm_set1_epi16(-1);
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

bool DeriveGroups(LineProgramForm form, const MapEntry* entries, int32_t count, int32_t width,
                  ProgramGroup* groups) {
  for (int32_t n = 0; n < count; n += kGroupPixels) {
    const int32_t inGroup = count - n < kGroupPixels ? count - n : kGroupPixels;
    ProgramGroup& group = groups[n / kGroupPixels];
    bool derived;
    if (form == LineProgramForm::kGathered)
      derived = DeriveGatheredGroup(entries + n, inGroup, width, &group.gathered);
    else if (inGroup == kGroupPixels)
      derived = DeriveShuffledGroupOfEight(entries + n, width, &group.shuffled);
    else
      derived = DeriveShuffledGroup(entries + n, inGroup, width, &group.shuffled);
    if (!derived) return false;
  }
  return true;
}

void DeriveProgram(int32_t k, int32_t width) {
  linePrograms[k].content = 0;
  const MapEntry* block = mappingBlocks[k];
  int32_t first = 0;
  while (first < width && IsMasked(block[first])) ++first;
  int32_t end = width;
  while (end > first && IsMasked(block[end - 1])) --end;
  const int32_t count = end - first;
  ProgramGroup* groups = programGroups[k];
  LineProgramForm form = LineProgramForm::kGathered;
  if (CpuCanShuffle() && DeriveGroups(LineProgramForm::kShuffled, block + first, count, width, groups))
    form = LineProgramForm::kShuffled;
  else if (!DeriveGroups(LineProgramForm::kGathered, block + first, count, width, groups))
    return;
  linePrograms[k] = LineProgram{blockContent[k], width, first, end, form};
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

inline void ResampleGathered(const GatheredGroup& g, uint8_t* out) {
  const __m128i luma = WeighPairs(GatherPairs(g.lumaSource), LoadWeights(g.lumaWeights), LoadWeights(g.lumaWeights + 8));
  const __m128i chroma =
      WeighPairs(GatherPairs(g.chromaSource), LoadWeights(g.chromaWeights), LoadWeights(g.chromaWeights + 8));
  StorePixels(out, luma, chroma);
}

__attribute__((target("ssse3"))) inline void ResampleShuffled(const ShuffledGroup& g, uint8_t* out) {
  const __m128i lumaWindow = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sourcePlanes + g.lumaWindow));
  const __m128i chromaWindows =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sourcePlanes + g.uWindow)),
                         _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sourcePlanes + g.vWindow)));
  const __m128i lumaPairs =
      _mm_shuffle_epi8(lumaWindow, _mm_load_si128(reinterpret_cast<const __m128i*>(g.lumaPick)));
  const __m128i chromaPairs =
      _mm_shuffle_epi8(chromaWindows, _mm_load_si128(reinterpret_cast<const __m128i*>(g.chromaPick)));
  const __m128i weightsLow = LoadWeights(g.weights), weightsHigh = LoadWeights(g.weights + 8);
  StorePixels(out, WeighPairs(lumaPairs, weightsLow, weightsHigh), WeighPairs(chromaPairs, weightsLow, weightsHigh));
}

// The run of a program: full groups straight into the line, the last partial
// group through a small buffer so that nothing past the run is written.
void ResampleRunGathered(uint8_t* out, const ProgramGroup* group, int32_t count) {
  for (; count >= kGroupPixels; count -= kGroupPixels, out += 2 * kGroupPixels) ResampleGathered((group++)->gathered, out);
  if (count > 0) {
    uint8_t tail[2 * kGroupPixels];
    ResampleGathered(group->gathered, tail);
    std::memcpy(out, tail, 2 * static_cast<size_t>(count));
  }
}

__attribute__((target("ssse3"))) void ResampleRunShuffled(uint8_t* out, const ProgramGroup* group, int32_t count) {
  for (; count >= kGroupPixels; count -= kGroupPixels, out += 2 * kGroupPixels) ResampleShuffled((group++)->shuffled, out);
  if (count > 0) {
    uint8_t tail[2 * kGroupPixels];
    ResampleShuffled(group->shuffled, tail);
    std::memcpy(out, tail, 2 * static_cast<size_t>(count));
  }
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

void RunLineProgram(uint8_t* line, int32_t k, int32_t width) {
  const LineProgram& program = linePrograms[k];
  if (DoOnlyMasking == 0 && program.first < program.end) {
    SplitIntoPlanes(line, width);
    uint8_t* out = line + 2 * program.first;
    const ProgramGroup* groups = programGroups[k];
    const int32_t count = program.end - program.first;
    if (program.form == LineProgramForm::kShuffled)
      ResampleRunShuffled(out, groups, count);
    else
      ResampleRunGathered(out, groups, count);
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
  if (ProgramIsCurrent(k)) {
    RunLineProgram(line, k, width);
    return;
  }
#endif
  CorrectLineThroughEntries(line, mappingBlocks[k], width);
}

void PrepareLinePrograms() {
#if defined(__SSE2__)
  const int32_t width = builtWidth;
  const int32_t height = builtHeight;
  if (width < 1 || width > kMaxWidth || height > kMaxHeight) return;
  for (int32_t i = 1; i < height; ++i) {
    const int32_t k = lineWidths[i];
    if (k >= 0 && k <= width && !ProgramIsCurrent(k)) DeriveProgram(k, width);
  }
#endif
}

void DropLinePrograms() {
#if defined(__SSE2__)
  for (LineProgram& program : linePrograms) program.content = 0;
#endif
}

LineProgramForm LineProgramFormOf(int32_t k) {
#if defined(__SSE2__)
  return ProgramIsCurrent(k) ? linePrograms[k].form : LineProgramForm::kNone;
#else
  (void)k;
  return LineProgramForm::kNone;
#endif
}

bool LineProgramsCanShuffle() {
#if defined(__SSE2__)
  return CpuCanShuffle();
#else
  return false;
#endif
}
