// The per-line correction: a line resampled through one mapping block, or only
// its masked pixels painted black.
#pragma once

#include <stdint.h>

#include "correction_tables.h"
#include "filter_forms.h"

constexpr uint8_t kMaskLuma = 16;
constexpr uint8_t kMaskChroma = 128;

extern uint8_t scratchLine[2 * kMaxWidth];

// Corrects the first builtWidth pixels of `line` through block k (0..768).
void CorrectLine(uint8_t* line, int32_t k);

// Derives, for every block that the current tables can send a line through
// (blocks 0 to builtWidth, or block builtWidth alone under the stretch), the
// compact program that CorrectLine runs instead of the entries. Programs give
// the same bytes as the entries, which stay the reference; a block without a
// program goes through its entries. A program is derived again only when its
// block's content has changed, so a change of the mask parameters derives
// none.
void PrepareLinePrograms();
// Derives block k's program for a picture of this width at once: for the
// table builder, as it finishes the block, which tells where its visible
// pixels lie (first .. end - 1).
void DeriveLineProgram(int32_t k, int32_t width, int32_t first, int32_t end);
// Forgets every program: lines go through the entries until the next
// PrepareLinePrograms.
void DropLinePrograms();

enum class LineProgramForm : uint8_t {
  kNone,          // the line goes through the block's entries
  kGathered,      // SSE2: pairs of neighbouring samples read one by one
  kShuffled,      // SSSE3: samples picked from small windows by byte shuffles
  kWideShuffled,  // AVX2: the same sixteen pixels at a time, multiply-high where it is exact
};

// The program CorrectLine runs for block k (for tests).
LineProgramForm LineProgramFormOf(int32_t k);

// For tests and benchmarks only: runs the tables and the line pass in `form`
// from now on and derives the programs of the current tables again; false,
// and nothing changed, when this processor cannot run it. UseBestFilterForm
// goes back to the form the filter chooses itself.
bool ForceFilterForm(FilterForm form);
void UseBestFilterForm();
