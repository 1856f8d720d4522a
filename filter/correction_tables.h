// The correction tables: each line's target width and, for every target
// width, how each output pixel of a line is taken from the source line. They
// are built when the picture size or a mask setting changes and only read by
// the line pass.
#pragma once

#include <stdint.h>

constexpr int32_t kMaxWidth = 768;   // pixels; wider pictures pass unchanged
constexpr int32_t kMaxHeight = 576;  // lines; higher pictures pass unchanged

// MaskType values. Any other value (which only a host that ignores the
// declared range stores) gets full-width lines and the blocks of the two
// masks: no line is changed.
enum MaskShape : int32_t {
  kMaskTrapezoid = 0,
  kMaskComplex = 1,
  kMaskStretch = 2,
};

inline bool IsStretch(int32_t maskType) { return maskType == kMaskStretch; }

// How output pixel j of a line is made: byte offsets in the source line of
// its two luma and two chroma samples, and the weights of the left and right
// samples in 1/1024. A masked pixel has every offset -1 and weights 0.
struct MapEntry {
  int32_t lumaLeft;
  int32_t lumaRight;
  int32_t chromaLeft;
  int32_t chromaRight;
  int32_t weightLeft;
  int32_t weightRight;
};

constexpr int32_t kMaskedOffset = -1;
constexpr int32_t kWeightOne = 1024;

inline bool IsMasked(const MapEntry& entry) { return entry.lumaLeft == kMaskedOffset; }

extern int32_t lineWidths[kMaxHeight];
extern MapEntry mappingBlocks[kMaxWidth + 1][kMaxWidth];
extern int32_t builtWidth;   // -1 until the first picture is accepted
extern int32_t builtHeight;  // -1 until the first picture is accepted
// What each mapping block holds, so that anything derived from a block knows
// whether it still fits: 0 until built, then a value naming the width it was
// built for and whether it is the stretch. A block's entries follow from these
// alone, so building it again for the same width and kind gives the same key.
extern uint32_t blockContent[kMaxWidth + 1];
inline uint32_t MaskBlockContent(int32_t width) { return 2 * static_cast<uint32_t>(width) + 1; }
inline uint32_t StretchBlockContent(int32_t width) { return 2 * static_cast<uint32_t>(width) + 2; }

// The mask settings as one reading of the setting variables, so that the two
// tables of one rebuild agree even while a host writes a variable meanwhile.
struct MaskSettings {
  int32_t maskType;
  int32_t param1;
  int32_t param2;
  int32_t param3;
  int32_t param4;
};
MaskSettings CurrentMaskSettings();

// The settings that the tables were last built with. A host stores a new
// value before it calls the callback; until the callback has rebuilt the
// tables, the picture pass follows these, not the variables.
extern MaskSettings builtSettings;

// Fill lineWidths[0 .. height-1] with widths between 0 and width.
void BuildLineWidths(int32_t height, int32_t width);
void BuildLineWidths(const MaskSettings& settings, int32_t height, int32_t width);

// Blocks 0 to width for the two masks, or block `width` for the stretch.
void BuildMappingBlocks(int32_t width);
void BuildMappingBlocks(int32_t maskType, int32_t width);
void BuildStretchBlock(int32_t width);
// The same blocks, but only those that do not already hold what a build
// would give them (blockContent says so): the blocks depend on the width and
// on the choice of the stretch alone, never on the mask parameters. Calls
// blockBuilt(k, width, first, end), where given, after each block that it
// builds, while the block is still in the processor's caches: the block's
// visible pixels are first .. end - 1, every other one of the width masked.
typedef void (*BlockBuiltFunction)(int32_t k, int32_t width, int32_t first, int32_t end);
void UpdateMappingBlocks(int32_t maskType, int32_t width, BlockBuiltFunction blockBuilt = nullptr);

// The entry of output pixel j from source position h (0 <= h < width).
MapEntry MakeMapEntry(double h, int32_t j, int32_t width);

// Both tables for a picture of this size with the settings as they stand,
// then builtWidth, builtHeight and builtSettings. The line widths are always
// built again, the blocks only where their content changes (blockBuilt as in
// UpdateMappingBlocks).
void RebuildTables(int32_t height, int32_t width, BlockBuiltFunction blockBuilt = nullptr);
