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
// bytes as the entries, which stay the reference; a block without a program
// (or built since) goes through its entries.
void PrepareLinePrograms();

// Whether CorrectLine has a program for block k (for tests and benchmarks).
bool HasLineProgram(int32_t k);
