// The descriptor and its settings as the host reads them, and the callbacks.
#include <cstring>
#include <string>

#include "filter_state.h"

namespace {

using QuadrelDescriptorTest = FilterStateTest;

// Compares addresses rather than contents, so a record built afresh for each call would fail even
// with equal fields. The null check comes first and stops the test, because two null results would
// also compare equal.
TEST_F(QuadrelDescriptorTest, SameRecordOnEveryCall) {
  const FilterPluginInfo* first = GetFilterPluginInfo();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetFilterPluginInfo(), first);
}

TEST_F(QuadrelDescriptorTest, FieldsHoldTheirValues) {
  const FilterPluginInfo& info = *GetFilterPluginInfo();
  EXPECT_EQ(info.size, sizeof(FilterPluginInfo));
  EXPECT_STREQ(info.name, "Quadrel Filter");
  EXPECT_STREQ(info.menuText, "&Quadrel (experimental)");
  EXPECT_EQ(info.process, &CorrectPicture);
  EXPECT_EQ(info.settingCount, 6);
  // Each row carries the field's name so that a failure says which one differs; the loop below
  // goes on after a mismatch, so one run reports them all.
  const struct {
    const char* field;
    int32_t got;
    int32_t expected;
  } kUnnamed[] = {
      {"field1", info.field1, 350}, {"field2", info.field2, 450}, {"field5", info.field5, 0},
      {"field6", info.field6, 1},   {"field8", info.field8, 0},   {"field9", info.field9, 1},
      {"field10", info.field10, 0}, {"field11", info.field11, 0}, {"field12", info.field12, 0},
      {"field15", info.field15, 24}, {"field16", info.field16, 1}, {"field17", info.field17, 1},
      {"field18", info.field18, 0x20009},
  };
  for (const auto& f : kUnnamed) EXPECT_EQ(f.got, f.expected) << f.field << ": got " << f.got << ", expected " << f.expected;
}

TEST_F(QuadrelDescriptorTest, SixSettingsInTableOrder) {
  // Row n describes settings[n], and the order matters: the picture tests reach DoOnlyMasking as
  // settings[0] and MaskParam1 as settings[2].
  const struct {
    const char* displayName;
    int32_t kind;
    int32_t* variable;
    int32_t maximum;
    const char* key;
    FilterSettingChangeFunction onChange;
  } kExpected[] = {
      {"Do Only Masking", 1, &DoOnlyMasking, 1, "DoOnlyMasking", nullptr},
      {"Mask Type", 3, &MaskType, 2, "MaskType", &OnMaskTypeChange},
      {"Mask Parameter 1", 4, &MaskParam1, 100, "MaskParam1", &OnMaskParam1Change},
      {"Mask Parameter 2", 4, &MaskParam2, 100, "MaskParam2", &OnMaskParam2Change},
      {"Mask Parameter 3", 4, &MaskParam3, 100, "MaskParam3", &OnMaskParam3Change},
      {"Mask Parameter 4", 4, &MaskParam4, 100, "MaskParam4", &OnMaskParam4Change},
  };
  const FilterSetting* settings = GetFilterPluginInfo()->settings;
  for (int32_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(kExpected[n].key);
    const FilterSetting& s = settings[n];
    EXPECT_STREQ(s.displayName, kExpected[n].displayName);
    EXPECT_EQ(s.kind, kExpected[n].kind);
    // The address must be that of the filter's own variable, since a host changes a setting by
    // writing through this pointer.
    EXPECT_EQ(s.value, kExpected[n].variable);
    EXPECT_EQ(s.minimum, 0);
    EXPECT_EQ(s.maximum, kExpected[n].maximum);
    EXPECT_STREQ(s.section, "QuadrelFilter");
    EXPECT_STREQ(s.key, kExpected[n].key);
    EXPECT_EQ(s.onChange, kExpected[n].onChange);
    EXPECT_EQ(s.field2, 0);
    EXPECT_EQ(s.field4, 0);
    EXPECT_EQ(s.field7, 1);
    EXPECT_EQ(s.field8, 1);
    // Both sides are false for n = 1, where texts are required, and true for the other rows, where
    // the pointer must be null.
    EXPECT_EQ(s.choices == nullptr, n != 1) << "only the choice has texts";
  }
  // The texts are indexed by the value of MaskType, so three texts go with its range of 0 to 2.
  const char* const* choices = settings[1].choices;
  EXPECT_STREQ(choices[0], "Trapeziod");
  EXPECT_STREQ(choices[1], "Complex");
  EXPECT_STREQ(choices[2], "Non Linear Stretch");
}

// The fields of a setting whose meaning is the host's may be written by the
// host: the records lie in writable memory, and the filter never reads those
// fields.
TEST_F(QuadrelDescriptorTest, HostMayWriteTheFieldsOfItsOwn) {
  FilterSetting* settings = GetFilterPluginInfo()->settings;
  for (int32_t n = 0; n < 6; ++n) {
    SCOPED_TRACE(settings[n].key);
    FilterSetting& s = settings[n];
    // The records outlive this test and ResetFilterState does not restore them, so the whole
    // record is copied here and put back at the end of each round.
    const FilterSetting before = s;
    s.field2 = 1000 + n;
    s.field4 = 2000 + n;
    s.field7 = 3000 + n;
    s.field8 = 4000 + n;
    EXPECT_EQ(s.field2, 1000 + n);
    EXPECT_EQ(s.field8, 4000 + n);
    s = before;
  }
  EXPECT_EQ(settings[2].field7, 1) << "the values were not put back";
}

TEST_F(QuadrelDescriptorTest, CallbacksStoreTheirValueAndReturnZero) {
  const FilterSetting* settings = GetFilterPluginInfo()->settings;
  // Starts at 1 because settings[0] has no callback to call.
  for (int32_t n = 1; n < 6; ++n) {
    SCOPED_TRACE(settings[n].key);
    // Gives 10, 20, 30, 40 and 50: none is the 0 that SetUp leaves, so a callback that stores
    // nothing, or stores elsewhere, is caught. The 10 for MaskType lies above its maximum of 2 and
    // must still be stored as given.
    const int32_t value = 10 * n;
    EXPECT_EQ(settings[n].onChange(value), 0);
    EXPECT_EQ(*settings[n].value, value) << "the callback did not store its value";
  }
  EXPECT_EQ(DoOnlyMasking, 0) << "a callback wrote DoOnlyMasking";
}

}  // namespace
