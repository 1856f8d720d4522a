// What the forms of the line programs share: the source planes into which a
// line is split before it is resampled, the test of whether an entry can be
// held by a program, and the 16-pixel programs that the AVX2 form derives and
// runs (line_pass_avx2.cpp) and the SSSE3 form runs half a group at a time
// (line_pass.cpp, beside the SSE2 form's own). Every correction object has
// planes of its own (kWorkPlaneBytes, aligned to 32).
#pragma once

#include <stdint.h>

#include "correction_tables.h"

namespace line_programs {

// Where a line's bytes lie: the three packed orders, a luma line alone and a
// chroma line alone (its U, V pairs interleaved, output pixel j's chroma at
// byte j).
enum class WideLine : uint8_t { kYuy2, kUyvy, kYvyu, kLuma, kChroma };

}  // namespace line_programs

#if defined(__SSE2__)

#include <emmintrin.h>

namespace line_programs {

// The planes: luma, U and V for the SSE2 form, luma and the line's chroma
// bytes in their own order (U, V, U, V ...) for the 16-pixel programs. Each
// has room for the windows of a half (up to kMostWindows of 16 bytes) that
// reach past its last sample.
constexpr int32_t kPlanePadding = 64;
constexpr int32_t kLumaPlane = 0;
constexpr int32_t kUPlane = kLumaPlane + kLargestWidth + kPlanePadding;
constexpr int32_t kVPlane = kUPlane + kLargestWidth / 2 + kPlanePadding;
constexpr int32_t kChromaPlane = kVPlane + kLargestWidth / 2 + kPlanePadding;
constexpr int32_t kPlaneBytes = kChromaPlane + kLargestWidth + kPlanePadding;
static_assert(kPlaneBytes <= 65536, "group offsets into the planes are 16 bits");
// Where the 16-pixel programs put a group's bytes that end past the line
// before they are copied in: the U plane, which they leave alone (a buffer on
// the stack would make 32-bit code realign its stack, which takes a register
// from the loops).
constexpr int32_t kTailPlane = kUPlane;
// Two lines that use the same block one after the other run through its
// program together where the vector registers hold both lines' samples
// beside the program's (x86-64's sixteen), the second in planes of its own
// kPlaneBytes after the first's: the working planes hold kWorkPlaneBytes.
// With eight registers (32-bit x86) the second line's pointers and samples
// go to the stack for every group, which costs more than it saves.
#if defined(__x86_64__) || defined(_M_X64)
constexpr int32_t kMostLinesAtOnce = 2;
#else
constexpr int32_t kMostLinesAtOnce = 1;
#endif
constexpr int32_t kWorkPlaneBytes = kMostLinesAtOnce * kPlaneBytes;
static_assert(kPlaneBytes % 32 == 0, "the second line's planes are aligned as the first's");

// A sum of weights above this could give more than 255 from 255 and differ
// from the entries' byte store; such an entry, which the builders never make,
// leaves its block without a program.
constexpr int32_t kMaxWeightSum = kWeightOne + 1;
constexpr uint8_t kPickZero = 0x80;  // a byte shuffle's "zero" pick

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

// The samples of a visible entry, as pixel numbers: luma L, R and chroma A, B.
struct Samples {
  int32_t lumaLeft, lumaRight, chromaLeft, chromaRight;
};

inline Samples SamplesOf(const MapEntry& e) {
  return Samples{e.lumaLeft >> 1, e.lumaRight >> 1, e.chromaLeft >> 1, e.chromaRight >> 1};
}

inline void Widen(int32_t value, int32_t* low, int32_t* high) {
  *low = value < *low ? value : *low;
  *high = value > *high ? value : *high;
}

// The lowest and the highest of the sixteen 16-bit lanes of two pairs of
// vectors, all four found in one reduction (a highest as the lowest of the
// negated lanes).
struct SampleRanges {
  int32_t lumaLow, lumaHigh, chromaLow, chromaHigh;
};
inline SampleRanges RangesOf(__m128i luma01, __m128i luma23, __m128i chroma01, __m128i chroma23) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_min_epi16(luma01, luma23), b = _mm_min_epi16(chroma01, chroma23);
  const __m128i c = _mm_sub_epi16(zero, _mm_max_epi16(luma01, luma23));
  const __m128i d = _mm_sub_epi16(zero, _mm_max_epi16(chroma01, chroma23));
  // Eight lanes of each to four, to two (of a, b in one vector, of c, d in the other), to one.
  __m128i ab = _mm_min_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b));
  __m128i cd = _mm_min_epi16(_mm_unpacklo_epi64(c, d), _mm_unpackhi_epi64(c, d));
  ab = _mm_min_epi16(ab, _mm_shuffle_epi32(ab, _MM_SHUFFLE(2, 3, 0, 1)));
  cd = _mm_min_epi16(cd, _mm_shuffle_epi32(cd, _MM_SHUFFLE(2, 3, 0, 1)));
  __m128i all = _mm_unpacklo_epi64(_mm_shuffle_epi32(ab, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm_shuffle_epi32(cd, _MM_SHUFFLE(2, 0, 2, 0)));
  all = _mm_min_epi16(all, _mm_srli_epi32(all, 16));
  return SampleRanges{static_cast<int16_t>(_mm_extract_epi16(all, 0)), -static_cast<int16_t>(_mm_extract_epi16(all, 4)),
                      static_cast<int16_t>(_mm_extract_epi16(all, 2)), -static_cast<int16_t>(_mm_extract_epi16(all, 6))};
}

// Lanes outside [low, high], or whose lowest bit differs from `parity` (0 or 1).
inline __m128i OutsideOrOfWrongKind(__m128i v, __m128i low, __m128i high, __m128i parity) {
  const __m128i one = _mm_set1_epi32(1);
  return _mm_or_si128(_mm_or_si128(_mm_cmplt_epi32(v, low), _mm_cmpgt_epi32(v, high)),
                      _mm_xor_si128(_mm_cmpeq_epi32(_mm_and_si128(v, one), parity), _mm_set1_epi32(-1)));
}

// Eight entries at once, two to a row of four 32-bit lanes: row m holds
// entries 2m and 2m + 1 as their luma samples (L, R, L, R as pixel numbers),
// their chroma samples (A, B, A, B) and their weights (left, right, left,
// right). Two entries are three 16-byte rows in memory. False when one of
// the eight cannot be held by a program (Unfit).
inline bool LoadEightEntries(const MapEntry* entries, int32_t width, __m128i luma[4], __m128i chroma[4],
                             __m128i weights[4]) {
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi32(1);
  const __m128i lastByte = _mm_set1_epi32(2 * width - 1);
  const __m128i maxWeight = _mm_set1_epi32(kMaxWeightSum);
  const __m128* rows = reinterpret_cast<const __m128*>(entries);
  __m128i unfit = zero;
  for (int32_t m = 0; m < 4; ++m) {
    const __m128 a = _mm_loadu_ps(reinterpret_cast<const float*>(rows + 3 * m));
    const __m128 b = _mm_loadu_ps(reinterpret_cast<const float*>(rows + 3 * m + 1));
    const __m128 c = _mm_loadu_ps(reinterpret_cast<const float*>(rows + 3 * m + 2));
    const __m128i lumaOffsets = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0)));
    const __m128i chromaOffsets = _mm_castps_si128(_mm_shuffle_ps(a, c, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i w = _mm_castps_si128(_mm_shuffle_ps(b, c, _MM_SHUFFLE(3, 2, 1, 0)));
    const __m128i sums = _mm_add_epi32(w, _mm_shuffle_epi32(w, _MM_SHUFFLE(2, 3, 0, 1)));
    unfit = _mm_or_si128(unfit, OutsideOrOfWrongKind(lumaOffsets, zero, lastByte, zero));
    unfit = _mm_or_si128(unfit, OutsideOrOfWrongKind(chromaOffsets, one, lastByte, one));
    unfit = _mm_or_si128(unfit, _mm_or_si128(_mm_cmplt_epi32(w, zero), _mm_cmpgt_epi32(w, maxWeight)));
    unfit = _mm_or_si128(unfit, _mm_cmpgt_epi32(sums, maxWeight));
    luma[m] = _mm_srai_epi32(lumaOffsets, 1);
    chroma[m] = _mm_srai_epi32(chromaOffsets, 1);
    weights[m] = w;
  }
  return _mm_movemask_epi8(unfit) == 0;
}

// The AVX2 form: sixteen output pixels a group, in two halves of eight, each
// half with a 16-byte window of the luma plane and one of the chroma plane
// at the same pixel, an even one. Every pixel's two samples are picked into
// one 16-bit lane (left sample in the low byte). Where all sixteen pixels'
// weights sum to 1024, the result is
// a + (((b - a) << 2) * (right << 4) >> 16), a multiply-high equal to the
// entries' (a * left + b * right) >> 10; otherwise the group is exact and
// multiply-adds both weights as the entries do.
//
// A group's luma picks are the left sample L of each pixel in its half's
// window and always L + 1 (a pixel whose two samples are one, L = R, weighs
// the right one with 0). The entry rule then makes the chroma picks of
// output pixel j the U or V byte of the pixel pairs that hold L and L + 1,
// (L & ~1) | (j & 1) and ((L + 1) & ~1) | (j & 1): the AVX2 form works them
// out from the luma picks by an and and an or, and so reads 70 bytes a group
// (picks, weights and place) where it would read 102 with its chroma picks;
// a mask whose programs reach beyond the L2 cache (the complex mask, whose
// lines use some 290 blocks at 720 pixels) gains more from the fewer bytes
// than the two instructions cost, in 32-bit code too. A group whose chroma
// picks do not follow so (a line end of an odd width) keeps them, with its
// weights, among the exact groups'. The SSSE3 form keeps every group's chroma
// picks: working 128 bits at a time, it would pay the derivation twice a
// group.
constexpr int32_t kWideGroupPixels = 16;
constexpr int32_t kChromaWindowAfterLuma = kChromaPlane - kLumaPlane;

// A block that steps through the source faster than one window a half can
// hold (a strong keystone) takes up to four windows a half, one after
// another, picked from by the same picks (a sample in another window picks
// zero), the picks of all its windows or'ed.
constexpr int32_t kMostWindows = 4;

// A windowed group: its luma picks (L, L + 1 for pixels 0-7, then 8-15),
// its chroma picks where the program keeps them, and its right weights << 4
// (unused where the group is exact), 32 bytes each.
constexpr int32_t kPicksBytes = 2 * kWideGroupPixels;
constexpr int32_t kChromaPicksAt = kPicksBytes;
inline constexpr int32_t WindowedGroupBytes(bool storedChroma) { return (storedChroma ? 3 : 2) * kPicksBytes; }
inline constexpr int32_t RightWeightsAt(bool storedChroma) { return WindowedGroupBytes(storedChroma) - kPicksBytes; }

// Where a group's windows lie: the first luma window's offset in the planes,
// one per half (its other windows follow it; the chroma windows lie
// kChromaWindowAfterLuma further on), and for an exact group 1 + the index of
// its weights, else 0.
struct WidePlace {
  uint16_t lumaWindow[2];
  uint16_t exact;
};

// The (left, right) weights of an exact group, in the order of the multiply-
// adds: pixels 0-3 and 8-11, then 4-7 and 12-15. A windowed group's weights
// are followed by its chroma picks (ExactChromaPicks) where the program does
// not keep them, a gathered group's luma weights by its chroma weights.
struct alignas(32) ExactWeights {
  int16_t pairs[2 * kWideGroupPixels];
};

// The chroma picks of an exact windowed group, left and right for each pixel
// in its half's first window (kPickZero past the run), in the unit after its
// weights.
inline const uint8_t* ExactChromaPicks(const ExactWeights* weights) {
  return reinterpret_cast<const uint8_t*>(weights[1].pairs);
}

// A narrow block (a strong keystone) steps through the source faster than
// its groups' windows can hold: its groups gather each pixel's two samples
// from anywhere in the planes instead, as 32-bit reads at the left sample
// (luma L and L + 1 are its bytes 0 and 1, chroma A and A + 2 its bytes 0
// and 2). Luma and chroma have weights of their own, since a pixel whose two
// samples are one (a whole position, or chroma of one pixel pair) reads the
// next sample with the right weight 0 and the left weight the sum.
struct alignas(32) WideGatheredGroup {
  uint16_t lumaAt[kWideGroupPixels];  // offsets in the planes
  uint16_t chromaAt[kWideGroupPixels];
  int16_t lumaRight[kWideGroupPixels];  // << 4; unused when the group is exact
  int16_t chromaRight[kWideGroupPixels];
};

// A block's AVX2 program: a group and a place for every sixteen pixels, and
// the weights of its exact groups only, in the order of those groups (a
// gathered group's luma weights, then its chroma weights), with the list of
// those groups. Of a gathered program the places give only where the weights
// of an exact group are.
struct WideProgram {
  uint8_t* groups;  // WindowedGroupBytes(storedChroma) each; null in a gathered program
  WideGatheredGroup* gatheredGroups;  // null in a windowed one
  WidePlace* places;
  uint16_t* exactGroups;  // the index of each exact group, in order (room for every group)
  ExactWeights* exactWeights;
  int32_t exactGroupCount;
  int32_t exactCount;     // units of ExactWeights used
  int32_t exactRoom;      // units that the storage holds
  int32_t windows;  // a half's windows, 1 to kMostWindows; 0 in a gathered program
  bool storedChroma;  // its groups keep their chroma picks (the SSSE3 form)
  bool avx2;          // run 256 bits at a time (else the SSSE3 form's 128)
};

// The units of ExactWeights that an exact group of the program takes.
inline int32_t ExactUnitsOfGroup(bool gathered, bool storedChroma) {
  return gathered || !storedChroma ? 2 : 1;
}

inline int32_t WideGroupsOf(int32_t count) { return (count + kWideGroupPixels - 1) / kWideGroupPixels; }

// How many of the program's exact groups lie among its first `wholeGroups`:
// the runners take those groups as plain ones, then do these again, exactly.
inline int32_t ExactAmongWhole(const WideProgram& program, int32_t wholeGroups) {
  int32_t e = 0;
  while (e < program.exactGroupCount && program.exactGroups[e] < wholeGroups) ++e;  // listed in order
  return e;
}

// The program of `count` visible entries, the first of them output pixel
// `first`, into program's arrays (room for WideGroupsOf(count) groups and
// exactRoom units of exact weights): windowed with program->windows windows
// a half, or gathered; false when a group does not fit.
bool DeriveWideProgram(const MapEntry* entries, int32_t count, int32_t first, int32_t width, WideProgram* program);

// Splits each of the `lineCount` lines (1 or 2, all using this program)
// into planes, resamples their visible pixels first .. end - 1 straight into
// them and paints the others black: with AVX2 (line_pass_avx2.cpp) or SSSE3
// (line_pass.cpp), as the program was derived. Where kMostLinesAtOnce is 2
// the AVX2 form runs two lines together, each in planes of its own (line l's
// kPlaneBytes * l after the first's), and they share the reading of the
// program's groups; otherwise the lines go one after another.
void RunWideProgramAvx2(uint8_t* const* lines, int32_t lineCount, int32_t width, const WideProgram& program,
                        int32_t first, int32_t end, WideLine kind, uint8_t* planes);
void RunWideProgramSsse3(uint8_t* const* lines, int32_t lineCount, int32_t width, const WideProgram& program,
                         int32_t first, int32_t end, WideLine kind, uint8_t* planes);
inline void RunWideProgram(uint8_t* const* lines, int32_t lineCount, int32_t width, const WideProgram& program,
                           int32_t first, int32_t end, WideLine kind, uint8_t* planes) {
  if (program.avx2)
    RunWideProgramAvx2(lines, lineCount, width, program, first, end, kind, planes);
  else
    RunWideProgramSsse3(lines, lineCount, width, program, first, end, kind, planes);
}
// The same for a 4:2:0 luma line and the chroma line (kChroma) that follows
// it, both through the one program in one pass, and the luma line `next`
// after it where not null (it uses the same block and has no chroma line):
// with the line in one pass where lines run together, else after it. With
// chromaInPlanes the caller has put the chroma line's source into the chroma
// plane already, and `chroma` only takes the result.
void RunWideLumaAndChromaAvx2(uint8_t* luma, uint8_t* chroma, uint8_t* next, int32_t width,
                              const WideProgram& program, int32_t first, int32_t end, bool chromaInPlanes,
                              uint8_t* planes);
void RunWideLumaAndChromaSsse3(uint8_t* luma, uint8_t* chroma, uint8_t* next, int32_t width,
                               const WideProgram& program, int32_t first, int32_t end, bool chromaInPlanes,
                               uint8_t* planes);
inline void RunWideLumaAndChroma(uint8_t* luma, uint8_t* chroma, uint8_t* next, int32_t width,
                                 const WideProgram& program, int32_t first, int32_t end, bool chromaInPlanes,
                                 uint8_t* planes) {
  if (program.avx2)
    RunWideLumaAndChromaAvx2(luma, chroma, next, width, program, first, end, chromaInPlanes, planes);
  else
    RunWideLumaAndChromaSsse3(luma, chroma, next, width, program, first, end, chromaInPlanes, planes);
}

}  // namespace line_programs

#endif  // __SSE2__
