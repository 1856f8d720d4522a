// A cell line's pairs several at a time, in vectors: in high quality the sums
// of its blocks kept in registers from the band's lines to the written
// pairs, in standard quality the samples picked out of the source line.
#pragma once

#include <stdint.h>

#include "block_divider.h"

namespace vitrel {

#if defined(__SSE2__)

// The fewest pairs that the vector forms write.
constexpr uint32_t kPairsAtOnce = 4;

// Writes pairs 0 to `pairs` - 1 of a cell line (at least kPairsAtOnce) into
// `out`, pair p from the blocks of `columns` pixels (1 to 10) that begin at
// source pixels 2p * columns and (2p + 1) * columns, each on the band's
// `bandLines` lines; `divide` divides by columns * bandLines, which is at
// least 2. Every block lies whole inside the lines, and none of these pairs
// is the cell line's last one: each holds the even sample's luma and U, the
// odd sample's luma and the mean of both V.
void WriteWholeBlockPairsSse2(uint8_t* out, const uint8_t* const* band, uint32_t bandLines, uint32_t columns,
                              uint32_t pairs, const BlockDivider& divide);

// The same in AVX2, eight pairs a group; only where ProcessorRunsAvx2.
void WriteWholeBlockPairsAvx2(uint8_t* out, const uint8_t* const* band, uint32_t bandLines, uint32_t columns,
                              uint32_t pairs, const BlockDivider& divide);

// Standard quality: pairs 0 to `pairs` - 1 (at least kPairsAtOnce) of a cell
// line from the source line, pair p from its pixels 2p * columns and
// (2p + 1) * columns; the 4 * columns bytes from pair p's first pixel on lie
// inside the line, and none of these pairs is the cell line's last one. The
// AVX2 form only where ProcessorRunsAvx2.
void WritePointPairsSse2(uint8_t* out, const uint8_t* line, uint32_t columns, uint32_t pairs);
void WritePointPairsAvx2(uint8_t* out, const uint8_t* line, uint32_t columns, uint32_t pairs);

// Whether the processor has AVX2 and the operating system saves the YMM
// registers.
bool ProcessorRunsAvx2();

#endif

}  // namespace vitrel
