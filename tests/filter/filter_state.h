// The filter's module-wide state as the tests set it up: every test starts as
// the library does when it is loaded (all settings 0, no table built).
#pragma once

#include <gtest/gtest.h>

#include "correction_tables.h"
#include "quadrel_filter.h"
#include "reference_filter.h"

inline void SetFilterVariables(const FilterSettings& s) {
  DoOnlyMasking = s.doOnlyMasking;
  MaskType = s.maskType;
  MaskParam1 = s.param1;
  MaskParam2 = s.param2;
  MaskParam3 = s.param3;
  MaskParam4 = s.param4;
}

inline void ResetFilterState() {
  SetFilterVariables(FilterSettings{0, 0, 0, 0, 0, 0});
  builtWidth = -1;
  builtHeight = -1;
}

class FilterStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFilterState(); }
  void TearDown() override { ResetFilterState(); }
};

inline bool SameEntry(const MapEntry& a, const MapEntry& b) {
  return a.lumaLeft == b.lumaLeft && a.lumaRight == b.lumaRight && a.chromaLeft == b.chromaLeft &&
         a.chromaRight == b.chromaRight && a.weightLeft == b.weightLeft && a.weightRight == b.weightRight;
}

inline std::ostream& operator<<(std::ostream& out, const MapEntry& e) {
  return out << "{luma " << e.lumaLeft << ", " << e.lumaRight << "; chroma " << e.chromaLeft << ", "
             << e.chromaRight << "; weights " << e.weightLeft << ", " << e.weightRight << "}";
}
