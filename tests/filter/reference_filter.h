// A slow, plain model of FLT_Quadrel: every entry worked out from its source
// position with the library's floor and ceil, every picture corrected pixel by
// pixel from the original line. The tests hold the filter's tables and
// pictures against it.
#pragma once

#include <cstdint>
#include <vector>

#include "correction_tables.h"
#include "quadrel_correction.h"

struct FilterSettings {
  int32_t doOnlyMasking;
  int32_t maskType;
  int32_t param1;
  int32_t param2;
  int32_t param3;
  int32_t param4;
};

namespace reference {

std::vector<int32_t> LineWidths(const FilterSettings& settings, int32_t height, int32_t width);

// The entry of output pixel j in block k (two masks) or in the stretch block.
MapEntry BlockEntry(int32_t width, int32_t k, int32_t j);
MapEntry StretchEntry(int32_t width, int32_t j);

// The line pass over a picture given as its lines; returns the filter's code.
// Pictures larger than the host's 768 x 576 pass unchanged, as in the DLL.
int32_t CorrectPicture(std::vector<std::vector<uint8_t>>& lines, int32_t width, int32_t height,
                       const FilterSettings& settings);

// A picture of any size and format, each plane a row after row of `stride`
// bytes (rows of the chroma planes of 4:2:0: (height + 1) / 2).
struct Frame {
  PictureFormat format;
  int32_t width;
  int32_t height;
  std::vector<uint8_t> planes[3];
  int32_t strides[3];
  uint8_t* Row(int32_t plane, int32_t row) { return planes[plane].data() + static_cast<size_t>(strides[plane]) * row; }
};

// The correction of any picture, line by line from the original lines: the
// luma of line i through the block of its width; a packed line's chroma with
// it, each pixel's chroma from the pixels of its kind (U for the even ones,
// V for the odd ones, whatever the order of the bytes); the chroma line c of a
// 4:2:0 picture through the block of luma line 2c (of its field, with
// fields). Line 0 of each picture (or field) stays as it is.
void CorrectFrame(Frame& frame, const FilterSettings& settings, bool fields);

}  // namespace reference
