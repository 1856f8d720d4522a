// FLT_Quadrel.dll's tables: the static storage of the one correction object
// that the DLL drives, sized once for the host's largest picture, 768 x 576,
// zero when the library is loaded. They keep the host's names: every block of
// the width is built and keeps its entries beside its line program.
#pragma once

#include <stdint.h>

#include "correction_tables.h"
#include "line_pass.h"

// One block's line program as a correction object keeps it.
struct BlockProgram {
  LineProgram program;
  uint32_t content;  // the block content it was derived from; 0: none
  bool identity;     // every output pixel is its source pixel at full weight
  void* storage;     // an object's own memory for the program or kept entries
  MapEntry* entries; // an object's kept entries (when no program holds the block)
};

// What the line order keeps of each block while it is found: where its next
// line with a chroma line goes, where its next line without one goes, and
// where its pairs of the two kinds end.
constexpr int32_t kOrderEntriesPerBlock = 3;

// Room for the program of one block of the host's widths in any form, and
// for the object's own state.
constexpr size_t kHostProgramBytes = 9216;
constexpr size_t kHostStateBytes = 256;

struct HostTables {
  int32_t* lineWidths;                  // kMaxHeight lines
  int32_t* lineOrder;                   // kMaxHeight lines
  int32_t* lineOrderEntries;            // kOrderEntriesPerBlock * (kMaxWidth + 1)
  MapEntry (*mappingBlocks)[kMaxWidth];  // kMaxWidth + 1 blocks
  uint32_t* blockContent;               // kMaxWidth + 1
  BlockProgram* programs;               // kMaxWidth + 1
  uint8_t (*programStorage)[kHostProgramBytes];
  uint8_t* planes;
  uint8_t* scratchLine;  // 2 * kMaxWidth bytes
  uint8_t* neededBlocks;  // kMaxWidth + 1
  int32_t* aheadOrder;    // kMaxWidth + 1
  uint8_t* aheadSeen;     // kMaxWidth + 1
  void* state;            // kHostStateBytes, aligned to 16
};

extern int32_t lineWidths[kMaxHeight];
extern MapEntry mappingBlocks[kMaxWidth + 1][kMaxWidth];
extern uint32_t blockContent[kMaxWidth + 1];

class QuadrelCorrection;

// The DLL's one correction object, over these tables: made on the first call
// (under the filter lock, as every entry point calls it), never destroyed.
QuadrelCorrection& HostCorrection();

// The DLL's table builders over these tables, for its tests: the line widths
// of a picture of this size from the setting variables, and a full build of
// the mapping blocks (0 to width for the two masks, block width for the
// stretch) with blockContent.
void BuildLineWidths(int32_t height, int32_t width);
void BuildMappingBlocks(int32_t width);
void BuildMappingBlocks(int32_t maskType, int32_t width);

// What the DLL's object was last built for: -1 until the first picture.
int32_t BuiltWidth();
int32_t BuiltHeight();
// The mask settings that its tables were last built with.
MaskSettings BuiltSettings();

// For tests and the fuzzer: the state at load (nothing built for any size;
// with forgetBlocks also every block forgotten, so that the next build writes
// every entry of every block it builds).
void ForgetBuiltTables(bool forgetBlocks);
// For tests: derives every program of the current tables again, from the
// entries as they are, and the form of block k's program.
void DeriveLinePrograms();
LineProgramForm LineProgramFormOf(int32_t k);

// For tests and benchmarks only: runs the tables and the line pass in `form`
// from now on and derives the programs of the current tables again; false,
// and nothing changed, when this processor cannot run it. UseBestFilterForm
// goes back to the form the filter chooses itself.
bool ForceFilterForm(FilterForm form);
void UseBestFilterForm();
