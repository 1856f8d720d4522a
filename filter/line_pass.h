// The per-line correction: a line resampled through one mapping block, or only
// its masked pixels painted black; either through the block's entries or
// through the compact program derived from them, which gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "correction_tables.h"
#include "filter_forms.h"
#include "line_programs.h"

constexpr uint8_t kMaskLuma = 16;
constexpr uint8_t kMaskChroma = 128;

enum class LineProgramForm : uint8_t {
  kNone,          // the line goes through the block's entries
  kGathered,      // SSE2: pairs of neighbouring samples read one by one
  kShuffled,      // SSSE3: samples picked from small windows by byte shuffles
  kWideShuffled,  // AVX2: the same sixteen pixels at a time, multiply-high where it is exact
  kWideGathered,  // AVX2 for narrow blocks: sixteen pixels' samples gathered from anywhere in the line
};

inline bool IsWideForm(LineProgramForm form) {
  return form == LineProgramForm::kWideShuffled || form == LineProgramForm::kWideGathered;
}

// A block's program: its visible output pixels first .. end - 1 and the
// groups that resample them, in storage that its owner keeps.
struct LineProgram {
  LineProgramForm form;
  int32_t first;
  int32_t end;
  void* groups;  // the SSE2 and SSSE3 forms' groups
#if defined(__SSE2__)
  line_programs::WideProgram wide;
#endif
};

// Bytes of storage (aligned to 32) that deriving the program of `count`
// visible pixels may need in any form.
size_t ProgramCapacity(int32_t count);
// The bytes that the derived program uses of its storage.
size_t ProgramBytes(const LineProgram& program);

// The program of the visible entries block[first .. end-1] of a picture
// `width` wide, in the most capable form that `form` allows, every group fits
// and `capacity` bytes hold, into `storage`; of form kNone when none fits
// (and in the portable form). The SSE2 and SSSE3 forms fit in
// ProgramCapacity(end - first) bytes.
LineProgram DeriveLineProgram(const MapEntry* block, int32_t width, int32_t first, int32_t end, FilterForm form,
                              void* storage, size_t capacity);
// The same program moved into `storage` of ProgramBytes(program) bytes.
LineProgram MoveLineProgram(const LineProgram& program, void* storage);

// The working memory of the line passes: the planes that a line is split
// into (line_programs::kPlaneBytes, aligned to 32) and a line of 2 * width
// bytes for the entries' pass.
struct LineWork {
  uint8_t* planes;
  uint8_t* scratchLine;
};

// A YUY2 line of `width` pixels through a block's entries (block[0 ..
// width-1]), or through its program.
void CorrectLineThroughEntries(uint8_t* line, const MapEntry* block, int32_t width, bool maskOnly,
                               const LineWork& work);
void RunLineProgram(const LineProgram& program, uint8_t* line, int32_t width, bool maskOnly, const LineWork& work);

// The masked pixels of a line of any kind, every pixel outside first .. end - 1,
// painted black.
void PaintMargins(uint8_t* line, int32_t width, int32_t first, int32_t end, line_programs::WideLine kind);

#if defined(__SSE2__)
// A line of any kind through a program of an AVX2 form, its margins
// painted black.
void RunWideLine(const LineProgram& program, uint8_t* line, int32_t width, line_programs::WideLine kind,
                 const LineWork& work);
// A 4:2:0 luma line and its chroma line (U, V interleaved) through one program
// of an AVX2 form.
void RunWideLumaAndChromaLines(const LineProgram& program, uint8_t* luma, uint8_t* chroma, int32_t width,
                               const LineWork& work);
#endif
