// The filter's module-wide state as the tests set it up: every test starts as
// the library does when it is loaded (all settings 0, no table built).
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "correction_tables.h"
#include "host_tables.h"
#include "line_pass.h"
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

// Also forgets what every block holds, so that no test finds blocks, or
// programs, that an earlier test made, and goes back to the filter's own form.
inline void ResetFilterState() {
  SetFilterVariables(FilterSettings{0, 0, 0, 0, 0, 0});
  ForgetBuiltTables(true);
  UseBestFilterForm();
}

class FilterStateTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetFilterState(); }
  void TearDown() override { ResetFilterState(); }
};

// A test run once for each form of the tables and the line pass, skipped for
// the forms that this processor cannot run.
class FilterFormTest : public ::testing::TestWithParam<FilterForm> {
 protected:
  void SetUp() override {
    ResetFilterState();
    if (!ForceFilterForm(GetParam()))
      GTEST_SKIP() << "this processor cannot run the " << FilterFormName(GetParam()) << " form";
  }
  void TearDown() override { ResetFilterState(); }
};

inline void PrintTo(FilterForm form, std::ostream* out) { *out << FilterFormName(form); }

inline std::string FormTestName(const ::testing::TestParamInfo<FilterForm>& info) {
  return FilterFormName(info.param);
}

#define INSTANTIATE_FOR_EVERY_FORM(suite) \
  INSTANTIATE_TEST_SUITE_P(Forms, suite, ::testing::ValuesIn(kFilterForms), FormTestName)

inline bool SameEntry(const MapEntry& a, const MapEntry& b) {
  return a.lumaLeft == b.lumaLeft && a.lumaRight == b.lumaRight && a.chromaLeft == b.chromaLeft &&
         a.chromaRight == b.chromaRight && a.weightLeft == b.weightLeft && a.weightRight == b.weightRight;
}

inline std::ostream& operator<<(std::ostream& out, const MapEntry& e) {
  return out << "{luma " << e.lumaLeft << ", " << e.lumaRight << "; chroma " << e.chromaLeft << ", "
             << e.chromaRight << "; weights " << e.weightLeft << ", " << e.weightRight << "}";
}
