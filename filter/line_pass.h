// The per-line correction: a line resampled through one mapping block, or only
// its masked pixels painted black.
#pragma once

#include <cstdint>

#include "correction_tables.h"

constexpr uint8_t kMaskLuma = 16;
constexpr uint8_t kMaskChroma = 128;

extern uint8_t scratchLine[2 * kMaxWidth];

// Corrects the first builtWidth pixels of `line` through block k (0..768).
void CorrectLine(uint8_t* line, int32_t k);

// Derives, from the blocks that lines 1 to builtHeight - 1 use, the compact
// programs that CorrectLine runs instead of the entries. They give the same
// bytes as the entries, which stay the reference; a block without a program,
// or whose content has changed since, goes through its entries. A program is
// derived again only when its block's content has changed.
void PrepareLinePrograms();
// Forgets every program: lines go through the entries until the next
// PrepareLinePrograms (for tests that compare the two).
void DropLinePrograms();

enum class LineProgramForm : uint8_t {
  kNone,      // the line goes through the block's entries
  kGathered,  // SSE2: pairs of neighbouring samples read one by one
  kShuffled,  // SSSE3: samples picked from small windows by byte shuffles
};

// The program CorrectLine runs for block k, and whether this processor can
// run shuffled programs (for tests).
LineProgramForm LineProgramFormOf(int32_t k);
bool LineProgramsCanShuffle();
