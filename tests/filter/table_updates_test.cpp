// How the tables follow a host's changes: only the blocks whose content
// changes are built again, the tables always hold what a full rebuild gives,
// and a picture between a host's write and its callback keeps the shape of
// the tables it finds.
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "filter_state.h"
#include "test_picture.h"

namespace {

using QuadrelTableUpdatesTest = FilterStateTest;

const FilterPluginInfo* Filter() { return GetFilterPluginInfo(); }

int32_t CorrectNewPicture(int32_t width, int32_t height, uint32_t seed) {
  TestPicture picture(width, height, seed);
  return CorrectPicture(picture.info());
}

// A value that the tables never produce, in the middle of a block.
const MapEntry kSentinel = {7, 7, 7, 7, 7, 7};

// Which host actions build which blocks again, seen through a sentinel in
// block 600 (a block of the two masks) and one in block 720 (the full width,
// which the stretch shares) after a first picture of 720 x 576.
TEST_F(QuadrelTableUpdatesTest, OnlyChangesOfWidthOrOfTheStretchBuildBlocks) {
  struct Case {
    const char* name;
    FilterSettings start;
    std::function<void()> change;
    bool keepsBlock600;
    bool keepsBlock720;
  };
  const Case kCases[] = {
      {"a mask parameter", {0, 0, 10, 0, 0, 0}, [] { OnMaskParam1Change(30); }, true, true},
      {"each mask parameter of the complex mask", {0, 1, 0, 20, 0, 50},
       [] {
         OnMaskParam1Change(5);
         OnMaskParam2Change(25);
         OnMaskParam3Change(10);
         OnMaskParam4Change(70);
       },
       true, true},
      {"trapezoid to complex", {0, 0, 10, 0, 0, 0}, [] { OnMaskTypeChange(1); }, true, true},
      {"complex to an unknown type", {0, 1, 0, 20, 0, 50}, [] { OnMaskTypeChange(5); }, true, true},
      {"a new height", {0, 0, 10, 0, 0, 0}, [] { CorrectNewPicture(720, 300, 1); }, true, true},
      {"a picture too large", {0, 0, 10, 0, 0, 0}, [] { CorrectNewPicture(770, 576, 2); }, true, true},
      {"masking only", {0, 0, 10, 0, 0, 0}, [] { DoOnlyMasking = 1; CorrectNewPicture(720, 576, 3); }, true, true},
      {"a mask parameter under the stretch", {0, 2, 0, 0, 0, 0}, [] { OnMaskParam1Change(30); }, true, true},
      {"trapezoid to the stretch", {0, 0, 10, 0, 0, 0}, [] { OnMaskTypeChange(2); }, true, false},
      {"the stretch back to the trapezoid", {0, 0, 10, 0, 0, 0},
       [] {
         OnMaskTypeChange(2);
         mappingBlocks[720][300] = kSentinel;
         OnMaskTypeChange(0);
       },
       true, false},
      {"a new width", {0, 0, 10, 0, 0, 0}, [] { CorrectNewPicture(704, 576, 4); }, false, true},
      {"a new width under the stretch", {0, 2, 0, 0, 0, 0}, [] { CorrectNewPicture(704, 576, 5); }, true, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetFilterState();
    ApplySettings(Filter(), c.start);
    CorrectNewPicture(720, 576, 6);
    mappingBlocks[600][300] = kSentinel;
    mappingBlocks[720][300] = kSentinel;
    c.change();
    EXPECT_EQ(SameEntry(mappingBlocks[600][300], kSentinel), c.keepsBlock600)
        << "block 600: got " << mappingBlocks[600][300] << (c.keepsBlock600 ? ", expected it kept" : ", expected it built");
    EXPECT_EQ(SameEntry(mappingBlocks[720][300], kSentinel), c.keepsBlock720)
        << "block 720: got " << mappingBlocks[720][300] << (c.keepsBlock720 ? ", expected it kept" : ", expected it built");
  }
}

// The whole of both tables, to hold them against a full rebuild.
class TablesCopy {
 public:
  TablesCopy() : widths_(kMaxHeight), blocks_(static_cast<size_t>(kMaxWidth + 1) * kMaxWidth) {}
  void Take() {
    std::memcpy(widths_.data(), lineWidths, sizeof lineWidths);
    std::memcpy(blocks_.data(), mappingBlocks, sizeof mappingBlocks);
  }
  // Where the tables now differ from the copy, or an empty text.
  std::string Difference() const {
    for (int32_t i = 0; i < kMaxHeight; ++i)
      if (lineWidths[i] != widths_[i])
        return "line width " + std::to_string(i) + ": got " + std::to_string(widths_[i]) + ", full rebuild " +
               std::to_string(lineWidths[i]);
    if (std::memcmp(blocks_.data(), mappingBlocks, sizeof mappingBlocks) == 0) return "";
    for (int32_t k = 0; k <= kMaxWidth; ++k)
      for (int32_t j = 0; j < kMaxWidth; ++j) {
        const MapEntry& got = blocks_[static_cast<size_t>(k) * kMaxWidth + j];
        if (!SameEntry(got, mappingBlocks[k][j])) {
          std::ostringstream text;
          text << "block " << k << ", pixel " << j << ": got " << got << ", full rebuild " << mappingBlocks[k][j];
          return text.str();
        }
      }
    return "";
  }

 private:
  std::vector<int32_t> widths_;
  std::vector<MapEntry> blocks_;
};

FilterSettings TablesSettings() {
  return FilterSettings{DoOnlyMasking,      BuiltSettings().maskType, BuiltSettings().param1,
                        BuiltSettings().param2, BuiltSettings().param3, BuiltSettings().param4};
}

// Random sequences of what a host does (callbacks, values stored without
// their callback, masking on and off, pictures of other sizes, too large
// ones among them): after every step a full rebuild of the tables for their
// own size and settings changes nothing, and every picture is the
// reference's for the settings of the tables.
TEST_F(QuadrelTableUpdatesTest, RandomSequencesKeepWhatAFullRebuildGives) {
  static const int32_t kSizes[][2] = {{720, 576}, {720, 100}, {704, 100}, {768, 60}, {640, 40}, {680, 30},
                                      {352, 288}, {719, 9},   {2, 2},     {1, 3},    {770, 576}, {720, 578}};
  static const int32_t kOutOfRange[] = {-1, 3, 7, 101, 150, -40};
  std::mt19937 random(20240612);
  auto below = [&random](int32_t n) { return std::uniform_int_distribution<int32_t>(0, n - 1)(random); };
  auto settingValue = [&](int32_t setting) {
    if (below(8) == 0) return kOutOfRange[below(6)];
    return setting == 1 ? below(3) : below(101);
  };
  TablesCopy copy;
  uint32_t seed = 1;
  for (int32_t step = 0; step < 120; ++step) {
    std::ostringstream action;
    const int32_t kind = below(10);
    if (kind < 3) {
      const int32_t setting = 1 + below(5);
      const int32_t value = settingValue(setting);
      action << "callback of " << Filter()->settings[setting].key << " with " << value;
      *Filter()->settings[setting].value = value;
      Filter()->settings[setting].onChange(value);
    } else if (kind < 5) {
      const int32_t setting = 1 + below(5);
      const int32_t value = settingValue(setting);
      action << Filter()->settings[setting].key << " = " << value << " without its callback";
      *Filter()->settings[setting].value = value;
    } else if (kind == 5) {
      DoOnlyMasking = below(2);
      action << "DoOnlyMasking = " << DoOnlyMasking;
    } else {
      const int32_t* size = kSizes[below(12)];
      action << "picture of " << size[0] << " x " << size[1];
      const TestPicture original(size[0], size[1], seed++);
      TestPicture picture(original);
      const int32_t code = CorrectPicture(picture.info());
      TestPicture expected(original);
      int32_t expectedCode = 1000;
      if (BuiltWidth() == size[0] && BuiltHeight() == size[1])
        expectedCode = reference::CorrectPicture(expected.lines(), size[0], size[1], TablesSettings());
      ASSERT_EQ(code, expectedCode) << "step " << step << ", " << action.str() << ": got code " << code
                                    << ", expected " << expectedCode;
      const int32_t line = picture.FirstDifferentLine(expected);
      ASSERT_EQ(line, -1) << "step " << step << ", " << action.str() << ": line " << line
                          << " differs from the reference";
    }
    if (BuiltWidth() < 1) continue;
    copy.Take();
    // Forgets what the blocks hold, so that the full rebuild writes every
    // entry of every block it builds, then gives them back their contents.
    uint32_t contents[kMaxWidth + 1];
    std::memcpy(contents, blockContent, sizeof blockContent);
    std::memset(blockContent, 0, sizeof blockContent);
    BuildLineWidths(BuiltSettings(), BuiltHeight(), BuiltWidth(), lineWidths);
    BuildMappingBlocks(BuiltSettings().maskType, BuiltWidth());
    const std::string difference = copy.Difference();
    ASSERT_EQ(difference, "") << "step " << step << ", " << action.str();
    for (int32_t k = 0; k <= kMaxWidth; ++k)
      ASSERT_TRUE(blockContent[k] == 0 || blockContent[k] == contents[k])
          << "step " << step << ", " << action.str() << ": block " << k << " says it holds " << contents[k]
          << ", the full rebuild " << blockContent[k];
    std::memcpy(blockContent, contents, sizeof blockContent);
  }
}

// A host stores a setting's new value and then calls its callback. A picture
// between the two keeps the shape (the resampling and the code) of the tables
// it finds; after the callback it takes the new one. A picture of another
// size in between builds the tables with the values stored by then.
TEST_F(QuadrelTableUpdatesTest, PictureBetweenAWriteAndItsCallback) {
  struct Write {
    int32_t setting;  // index in the descriptor's settings
    int32_t value;
  };
  struct Case {
    const char* name;
    FilterSettings before;
    std::vector<Write> writes;
    FilterSettings after;
  };
  const Case kCases[] = {
      {"stretch to trapezoid", {0, 2, 0, 0, 0, 0}, {{1, 0}, {2, 10}}, {0, 0, 10, 0, 0, 0}},
      {"trapezoid to stretch", {0, 0, 10, 0, 0, 0}, {{1, 2}}, {0, 2, 10, 0, 0, 0}},
      {"trapezoid to stretch, masking only", {1, 0, 10, 0, 0, 0}, {{1, 2}}, {1, 2, 10, 0, 0, 0}},
      {"trapezoid to complex", {0, 0, 10, 0, 0, 0}, {{1, 1}, {3, 20}, {5, 50}}, {0, 1, 10, 20, 0, 50}},
      {"a mask parameter", {0, 1, 0, 20, 0, 50}, {{3, 40}}, {0, 1, 0, 40, 0, 50}},
      {"stretch to an unknown type", {0, 2, 0, 0, 0, 0}, {{1, 9}}, {0, 9, 0, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetFilterState();
    ApplySettings(Filter(), c.before);
    CorrectNewPicture(720, 576, 7);
    for (const Write& w : c.writes) *Filter()->settings[w.setting].value = w.value;

    const TestPicture original(720, 576, 8);
    TestPicture between(original), expectedBefore(original);
    const int32_t code = CorrectPicture(between.info());
    const int32_t codeBefore = reference::CorrectPicture(expectedBefore.lines(), 720, 576, c.before);
    EXPECT_EQ(code, codeBefore) << "between write and callback: got code " << code << ", expected " << codeBefore;
    EXPECT_EQ(between.FirstDifferentLine(expectedBefore), -1) << "between write and callback: not the old shape";

    const TestPicture otherSize(704, 400, 9);
    TestPicture rebuilt(otherSize), expectedRebuilt(otherSize);
    const int32_t rebuiltCode = CorrectPicture(rebuilt.info());
    const int32_t codeAfter = reference::CorrectPicture(expectedRebuilt.lines(), 704, 400, c.after);
    EXPECT_EQ(rebuiltCode, codeAfter) << "picture of another size: got code " << rebuiltCode << ", expected "
                                      << codeAfter;
    EXPECT_EQ(rebuilt.FirstDifferentLine(expectedRebuilt), -1) << "picture of another size: not the new shape";

    ResetFilterState();
    ApplySettings(Filter(), c.before);
    CorrectNewPicture(720, 576, 7);
    for (const Write& w : c.writes) {
      *Filter()->settings[w.setting].value = w.value;
      Filter()->settings[w.setting].onChange(w.value);
    }
    TestPicture after(original), expectedAfter(original);
    const int32_t afterCode = CorrectPicture(after.info());
    const int32_t expectedAfterCode = reference::CorrectPicture(expectedAfter.lines(), 720, 576, c.after);
    EXPECT_EQ(afterCode, expectedAfterCode) << "after the callbacks: got code " << afterCode << ", expected "
                                            << expectedAfterCode;
    EXPECT_EQ(after.FirstDifferentLine(expectedAfter), -1) << "after the callbacks: not the new shape";
  }
}

}  // namespace
