// A slow, plain model of FLT_Quadrel: every entry worked out from its source
// position with the library's floor and ceil, every picture corrected pixel by
// pixel from the original line. The tests hold the filter's tables and
// pictures against it.
#pragma once

#include <cstdint>
#include <vector>

#include "correction_tables.h"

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
int32_t CorrectPicture(std::vector<std::vector<uint8_t>>& lines, int32_t width, int32_t height,
                       const FilterSettings& settings);

}  // namespace reference
