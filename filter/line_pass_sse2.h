// The SSE2 form's line programs (line_pass_sse2.cpp), for processors without
// SSSE3's byte shuffles. A line is first split into two word planes, one for
// each chroma kind: the 16-bit word of source pixel i holds its luma and the
// U (or V) of its pixel pair, so the 32-bit word at pixel L holds luma L and
// L + 1 and the chroma of the pairs of L and L + 1, every sample an output
// pixel at L takes. Each pixel of a group of eight is then one 32-bit read.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "correction_tables.h"

#if defined(__SSE2__)

#include "line_programs.h"

namespace line_programs {

constexpr int32_t kWordGroupPixels = 8;

// Where the V plane lies, after the U plane at 0; both hold a word a pixel
// and room for one pair past the last.
inline int32_t WordVPlane(int32_t width) { return ((2 * width + 15) & ~15) + 16; }

// The widest line whose two planes fit in the planes' storage.
constexpr int32_t kWidestWordLine = ((kPlaneBytes / 2 - 16) / 2) & ~7;

// What the pass reads of a group: each pixel's word, then the weights of its
// two luma samples (bytes 0 and 2 of the word), which its two chroma samples
// (bytes 1 and 3) take too, in the order of the multiply-adds.
struct alignas(16) WordGroup {
  uint16_t at[kWordGroupPixels];  // offsets in the planes
  int16_t weights[2 * kWordGroupPixels];
};

inline int32_t WordGroupsOf(int32_t count) { return (count + kWordGroupPixels - 1) / kWordGroupPixels; }

// The groups of `count` visible entries of a line `width` wide (at most
// kWidestWordLine); false when an entry takes samples that its word does not
// hold.
bool DeriveWordGroups(const MapEntry* entries, int32_t count, int32_t width, WordGroup* groups);

// Splits the YUY2 line into the word planes and resamples its visible
// pixels first .. end - 1 straight into it; the margins are the caller's.
void RunWordGroups(uint8_t* line, int32_t width, const WordGroup* groups, int32_t first, int32_t end, uint8_t* planes);
// The same for two lines that use the same groups: where kMostLinesAtOnce
// is 2 together, the second split into planes kPlaneBytes after the first's,
// each group's offsets and weights read once for both; else one after the
// other.
void RunWordGroupsOnTwoLines(uint8_t* const lines[2], int32_t width, const WordGroup* groups, int32_t first,
                             int32_t end, uint8_t* planes);

}  // namespace line_programs

#endif  // __SSE2__
