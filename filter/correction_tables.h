// The correction tables: each line's target width and, for every target
// width, how each output pixel of a line is taken from the source line. They
// are built when the picture size or a mask setting changes and only read by
// the line pass.
#pragma once

#include <stdint.h>

#include "filter_forms.h"

// The host's largest picture: FLT_Quadrel.dll passes larger ones unchanged.
constexpr int32_t kMaxWidth = 768;   // pixels
constexpr int32_t kMaxHeight = 576;  // lines
// The largest picture that any correction object takes.
constexpr int32_t kLargestWidth = 7680;   // pixels
constexpr int32_t kLargestHeight = 4320;  // lines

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

// What a mapping block holds, so that anything derived from a block knows
// whether it still fits: 0 until built, then a value naming the width it was
// built for and whether it is the stretch. A block's entries follow from these
// alone, so building it again for the same width and kind gives the same key.
inline uint32_t MaskBlockContent(int32_t width) { return 2 * static_cast<uint32_t>(width) + 1; }
inline uint32_t StretchBlockContent(int32_t width) { return 2 * static_cast<uint32_t>(width) + 2; }

// The mask settings, as the tables were built with them.
struct MaskSettings {
  int32_t maskType;
  int32_t param1;
  int32_t param2;
  int32_t param3;
  int32_t param4;
};

inline bool SameMaskSettings(const MaskSettings& a, const MaskSettings& b) {
  return a.maskType == b.maskType && a.param1 == b.param1 && a.param2 == b.param2 && a.param3 == b.param3 &&
         a.param4 == b.param4;
}

// Fills widths[0 .. height-1] with widths between 0 and width.
void BuildLineWidths(const MaskSettings& settings, int32_t height, int32_t width, int32_t* widths);

// The visible output pixels of block k for a picture `width` wide, first ..
// end - 1; every other pixel of the block is masked.
struct VisibleRun {
  int32_t first, end;
};
VisibleRun VisibleRunOf(int32_t k, int32_t width);

// Block k (0 to width) of the two masks into block[0 .. width-1]. When the
// block already holds the content `before` (MaskBlockContent of another
// width, or 0 for anything else), masked entries that it has masked already
// are not written again: the bytes come out the same.
VisibleRun BuildMaskBlock(int32_t k, int32_t width, uint32_t before, FilterForm form, MapEntry* block);
// Only the visible entries of block k, block[first .. end-1]: for a user that
// keeps no entries past the derivation of the block's program.
VisibleRun BuildVisibleEntries(int32_t k, int32_t width, FilterForm form, MapEntry* block);
// The non-linear stretch, block[0 .. width-1]; no entry is masked.
void BuildStretchBlock(int32_t width, MapEntry* block);

// The entry of output pixel j from source position h (0 <= h < width).
MapEntry MakeMapEntry(double h, int32_t j, int32_t width);
