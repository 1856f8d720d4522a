// The picture pass: what CorrectPicture does to whole pictures, held against
// the slow reference, and the whole-picture checksum shared with the DLL test.
#include <atomic>
#include <climits>
#include <random>
#include <thread>

#include "filter_state.h"
#include "golden_cases.h"
#include "line_pass.h"
#include "quadrel_correction.h"
#include "test_picture.h"

namespace {

using QuadrelPicturePassTest = FilterStateTest;

const FilterPluginInfo* Filter() { return GetFilterPluginInfo(); }

std::string Describe(const FilterSettings& s, int32_t width, int32_t height) {
  std::ostringstream text;
  text << width << " x " << height << ", masking only " << s.doOnlyMasking << ", type " << s.maskType
       << ", parameters " << s.param1 << ", " << s.param2 << ", " << s.param3 << ", " << s.param4;
  return text.str();
}

// Runs the filter, set up as a host would, and the reference on copies of the
// same picture, and compares codes and every byte.
void ExpectFilterMatchesReference(const TestPicture& original, const FilterSettings& s) {
  TestPicture filtered(original);
  TestPicture expected(original);
  ApplySettings(Filter(), s);
  const int32_t code = Filter()->process(filtered.info());
  const int32_t expectedCode = reference::CorrectPicture(expected.lines(), expected.width(), expected.height(), s);
  EXPECT_EQ(code, expectedCode) << "got code " << code << ", expected " << expectedCode;
  const int32_t line = filtered.FirstDifferentLine(expected);
  EXPECT_EQ(line, -1) << "line " << line << " differs from the reference";
}

struct Pixel {
  int luma;
  int chroma;
};
Pixel PixelAt(const std::vector<uint8_t>& line, int32_t j) { return Pixel{line[2 * j], line[2 * j + 1]}; }
bool IsBlack(const std::vector<uint8_t>& line, int32_t j) {
  return line[2 * j] == kMaskLuma && line[2 * j + 1] == kMaskChroma;
}

TEST_F(QuadrelPicturePassTest, SettingsAsLoadedChangeNothing) {
  TestPicture original(720, 576, 1);
  TestPicture picture(original);
  EXPECT_EQ(CorrectPicture(picture.info()), 1000);
  EXPECT_EQ(picture.FirstDifferentLine(original), -1);
  ApplySettings(Filter(), {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(CorrectPicture(picture.info()), 1000);
  EXPECT_EQ(picture.FirstDifferentLine(original), -1);
}

TEST_F(QuadrelPicturePassTest, NoPictureDoesNothing) {
  ApplySettings(Filter(), {0, 2, 0, 0, 0, 0});
  TestPicture picture(720, 576, 1);
  picture.info()->picture = nullptr;
  EXPECT_EQ(CorrectPicture(picture.info()), 1000);
  EXPECT_EQ(BuiltWidth(), -1);
  EXPECT_EQ(BuiltHeight(), -1);
}

// The host may give a picture no lines at all, again and again: nothing is
// built ahead for it (the memory bound of such a picture is no number).
TEST_F(QuadrelPicturePassTest, PicturesWithoutLinesChangeNothing) {
  ApplySettings(Filter(), {0, 0, 10, 0, 0, 0});
  for (int32_t height : {0, -3, INT_MIN}) {
    SCOPED_TRACE("height " + std::to_string(height));
    const TestPicture original(720, 2, 5);
    TestPicture picture(original);
    picture.info()->height = height;
    for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(CorrectPicture(picture.info()), 1000);
    EXPECT_EQ(picture.FirstDifferentLine(original), -1);
  }
}

TEST_F(QuadrelPicturePassTest, PicturesBeyondTheLimitsPassUnchanged) {
  struct Case {
    int32_t width;
    int32_t height;
    int32_t code;
    bool changed;
  };
  static const Case kCases[] = {
      {768, 576, 1333, true},
      {770, 576, 1000, false},
      {720, 578, 1000, false},
  };
  ApplySettings(Filter(), {0, 2, 0, 0, 0, 0});
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    TestPicture small(352, 288, 2);
    CorrectPicture(small.info());
    TestPicture original(c.width, c.height, 3);
    TestPicture picture(original);
    const int32_t code = CorrectPicture(picture.info());
    EXPECT_EQ(code, c.code) << "got " << code << ", expected " << c.code;
    EXPECT_EQ(picture.FirstDifferentLine(original) != -1, c.changed);
    const int32_t expectedWidth = c.changed ? c.width : 352;
    const int32_t expectedHeight = c.changed ? c.height : 288;
    EXPECT_EQ(BuiltWidth(), expectedWidth) << "the tables are for " << BuiltWidth() << " pixels";
    EXPECT_EQ(BuiltHeight(), expectedHeight) << "the tables are for " << BuiltHeight() << " lines";
  }
}

TEST_F(QuadrelPicturePassTest, LineZeroIsNeverChanged) {
  static const FilterSettings kSettings[] = {
      {0, 0, 50, 0, 0, 0}, {0, 0, 75, 0, 0, 0}, {1, 0, 50, 0, 0, 0}, {0, 1, 60, 0, 0, 10}, {0, 2, 0, 0, 0, 0},
  };
  for (const FilterSettings& s : kSettings) {
    SCOPED_TRACE(Describe(s, 720, 576));
    TestPicture original(720, 576, 4);
    TestPicture picture(original);
    ApplySettings(Filter(), s);
    CorrectPicture(picture.info());
    EXPECT_EQ(picture.line(0), original.line(0)) << "line 0 was changed";
    EXPECT_NE(picture.line(1), original.line(1)) << "line 1 was not corrected";
  }
}

TEST_F(QuadrelPicturePassTest, StretchResamplesEveryLineButTheFirst) {
  TestPicture original(720, 576, 5);
  TestPicture picture(original);
  ApplySettings(Filter(), {0, 2, 0, 0, 0, 0});
  EXPECT_EQ(CorrectPicture(picture.info()), 1333);
  for (int32_t i = 1; i < 576; ++i) ASSERT_NE(picture.line(i), original.line(i)) << "line " << i;
  ExpectFilterMatchesReference(original, {0, 2, 0, 0, 0, 0});
}

TEST_F(QuadrelPicturePassTest, StretchWithMaskingOnlyPaintsNothing) {
  TestPicture original(720, 576, 6);
  TestPicture picture(original);
  ApplySettings(Filter(), {1, 2, 0, 0, 0, 0});
  EXPECT_EQ(CorrectPicture(picture.info()), 1333);
  EXPECT_EQ(picture.FirstDifferentLine(original), -1);
}

TEST_F(QuadrelPicturePassTest, TrapezoidSqueezesLineOneBetweenBlackMargins) {
  TestPicture original(720, 576, 7);
  TestPicture picture(original);
  ApplySettings(Filter(), {0, 0, 10, 0, 0, 0});
  EXPECT_EQ(CorrectPicture(picture.info()), 1000);
  const std::vector<uint8_t>& line = picture.line(1);
  for (int32_t j = 0; j < 720; ++j)
    ASSERT_EQ(IsBlack(line, j), j < 72 || j > 647) << "output pixel " << j;
  // The squeezed content starts with the source's first pixel, unweighted.
  const Pixel first = PixelAt(line, 72), source = PixelAt(original.line(1), 0);
  EXPECT_EQ(first.luma, source.luma);
  EXPECT_EQ(first.chroma, source.chroma);
  EXPECT_EQ(picture.line(575), original.line(575)) << "the full-width last line was changed";
  ExpectFilterMatchesReference(original, {0, 0, 10, 0, 0, 0});
}

TEST_F(QuadrelPicturePassTest, TrapezoidMaskingOnlyBlackensTheMarginsInPlace) {
  TestPicture original(720, 576, 8);
  TestPicture picture(original);
  ApplySettings(Filter(), {1, 0, 10, 0, 0, 0});
  EXPECT_EQ(CorrectPicture(picture.info()), 1000);
  const std::vector<uint8_t>& line = picture.line(1);
  for (int32_t j = 0; j < 720; ++j) {
    if (j < 72 || j > 647) {
      ASSERT_TRUE(IsBlack(line, j)) << "output pixel " << j << " is not black";
    } else {
      ASSERT_EQ(line[2 * j], original.line(1)[2 * j]) << "pixel " << j << " moved";
      ASSERT_EQ(line[2 * j + 1], original.line(1)[2 * j + 1]) << "pixel " << j << " moved";
    }
  }
  ExpectFilterMatchesReference(original, {1, 0, 10, 0, 0, 0});
}

TEST_F(QuadrelPicturePassTest, WorkedPixelOfTheStretch) {
  TestPicture picture(720, 2, 9);
  picture.lines()[1][0] = 100;  // luma of source pixel 0
  picture.lines()[1][2] = 200;  // luma of source pixel 1
  ApplySettings(Filter(), {0, 2, 0, 0, 0, 0});
  CorrectPicture(picture.info());
  // Output pixel 1 lies between source pixels 0 and 1, weights 340 and 684.
  EXPECT_EQ(picture.line(1)[2], 166);
}

TEST_F(QuadrelPicturePassTest, NewSizeRebuildsAndReturningRebuildsAgain) {
  const FilterSettings s = {0, 0, 10, 0, 0, 0};
  static const int32_t kSizes[][2] = {{720, 576}, {640, 480}, {720, 576}};
  uint32_t seed = 10;
  for (const auto& size : kSizes) {
    SCOPED_TRACE(testing::Message() << size[0] << " x " << size[1]);
    ExpectFilterMatchesReference(TestPicture(size[0], size[1], seed++), s);
    EXPECT_EQ(BuiltWidth(), size[0]);
    EXPECT_EQ(BuiltHeight(), size[1]);
  }
}

TEST_F(QuadrelPicturePassTest, CallbackBeforeTheFirstPictureBuildsNothing) {
  for (int32_t& w : lineWidths) w = -7;
  const MapEntry sentinel = {7, 7, 7, 7, 7, 7};
  mappingBlocks[576][100] = sentinel;
  mappingBlocks[720][0] = sentinel;
  const FilterSetting& setting = Filter()->settings[2];
  *setting.value = 10;
  EXPECT_EQ(setting.onChange(10), 0);
  EXPECT_EQ(MaskParam1, 10);
  EXPECT_EQ(BuiltWidth(), -1);
  for (int32_t i = 0; i < kMaxHeight; ++i) ASSERT_EQ(lineWidths[i], -7) << "line width " << i << " was built";
  EXPECT_TRUE(SameEntry(mappingBlocks[576][100], sentinel)) << "block 576 was built";
  EXPECT_TRUE(SameEntry(mappingBlocks[720][0], sentinel)) << "block 720 was built";
  // The first picture builds with the value stored by then.
  TestPicture original(720, 576, 11);
  TestPicture picture(original);
  CorrectPicture(picture.info());
  TestPicture expected(original);
  reference::CorrectPicture(expected.lines(), 720, 576, {0, 0, 10, 0, 0, 0});
  EXPECT_EQ(picture.FirstDifferentLine(expected), -1);
}

TEST_F(QuadrelPicturePassTest, MaskingOnlyTakesEffectWithoutACallback) {
  ApplySettings(Filter(), {0, 0, 10, 0, 0, 0});
  TestPicture original(720, 576, 12);
  TestPicture picture(original);
  CorrectPicture(picture.info());
  *Filter()->settings[0].value = 1;  // as the host does: it has no callback
  TestPicture masked(original);
  CorrectPicture(masked.info());
  TestPicture expected(original);
  reference::CorrectPicture(expected.lines(), 720, 576, {1, 0, 10, 0, 0, 0});
  EXPECT_EQ(masked.FirstDifferentLine(expected), -1);
  EXPECT_NE(picture.FirstDifferentLine(masked), -1);
}

// Sizes and settings that the fixed tests do not reach: odd widths, one
// line, the bend on the last line, values out of their ranges.
TEST_F(QuadrelPicturePassTest, EdgeCasesMatchTheReference) {
  struct Case {
    int32_t width;
    int32_t height;
    FilterSettings settings;
  };
  static const Case kCases[] = {
      {720, 1, {0, 0, 10, 0, 0, 0}},        {720, 1, {0, 1, 10, 20, 30, 40}},
      {720, 1, {0, 2, 0, 0, 0, 0}},         {640, 480, {0, 1, 10, 30, 5, 100}},
      {640, 480, {1, 1, 10, 30, 5, 100}},   {719, 576, {0, 2, 0, 0, 0, 0}},
      {719, 576, {0, 0, 10, 3, 0, 0}},      {719, 9, {0, 1, 40, 5, 20, 50}},
      {1, 5, {0, 2, 0, 0, 0, 0}},           {1, 5, {0, 0, 0, 10, 0, 0}},
      {3, 4, {0, 0, 20, 0, 0, 0}},          {3, 4, {0, 2, 0, 0, 0, 0}},
      {2, 2, {0, 0, 25, 0, 0, 0}},          {768, 576, {0, 1, 0, 50, 0, 50}},
      {720, 576, {0, 0, -50, 150, 0, 0}},   {720, 576, {0, 1, INT_MIN, 20, INT_MAX, 70}},
      {720, 576, {0, 1, 10, 20, 30, -10}},  {720, 576, {1, 1, 10, 20, 30, 200}},
      {720, 576, {0, 0, INT_MAX, INT_MIN, 0, 0}},
  };
  uint32_t seed = 20;
  for (const Case& c : kCases) {
    SCOPED_TRACE(Describe(c.settings, c.width, c.height));
    ExpectFilterMatchesReference(TestPicture(c.width, c.height, seed++), c.settings);
  }
}

TEST_F(QuadrelPicturePassTest, OneLinePictureIsLeftAloneWithTheCodeOfItsMask) {
  static const struct {
    FilterSettings settings;
    int32_t code;
  } kCases[] = {{{0, 0, 10, 0, 0, 0}, 1000}, {{0, 1, 10, 20, 30, 100}, 1000}, {{0, 2, 0, 0, 0, 0}, 1333}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(Describe(c.settings, 720, 1));
    TestPicture original(720, 1, 30);
    TestPicture picture(original);
    ApplySettings(Filter(), c.settings);
    const int32_t code = CorrectPicture(picture.info());
    EXPECT_EQ(code, c.code) << "got " << code << ", expected " << c.code;
    EXPECT_EQ(picture.FirstDifferentLine(original), -1);
    EXPECT_GE(lineWidths[0], 0);
    EXPECT_LE(lineWidths[0], 720);
  }
}

// An unknown MaskType (one that only a host ignoring the declared range
// stores) gets what the tables give it: every line at full width, so no line
// is changed and the code is the ordinary one, also with masking only and
// also when it replaces the stretch.
TEST_F(QuadrelPicturePassTest, UnknownMaskTypeLeavesPicturesUnchanged) {
  static const int32_t kTypes[] = {-1, 3, 99, INT_MIN, INT_MAX};
  for (int32_t type : kTypes)
    for (int32_t masking : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "MaskType " << type << ", masking only " << masking);
      ResetFilterState();
      ApplySettings(Filter(), {0, 2, 0, 0, 0, 0});
      TestPicture stretched(720, 576, 31);
      CorrectPicture(stretched.info());
      TestPicture original(720, 576, 32);
      TestPicture picture(original);
      ApplySettings(Filter(), {masking, type, 10, 20, 30, 40});
      const int32_t code = CorrectPicture(picture.info());
      EXPECT_EQ(code, 1000) << "got " << code << ", expected 1000";
      EXPECT_EQ(picture.FirstDifferentLine(original), -1) << "a line was changed";
      for (int32_t i = 0; i < 576; ++i)
        ASSERT_EQ(lineWidths[i], 720) << "line " << i << ": got " << lineWidths[i] << ", expected 720";
      ExpectFilterMatchesReference(original, {masking, type, 10, 20, 30, 40});
    }
}

TEST_F(QuadrelPicturePassTest, RandomSizesAndSettingsMatchTheReference) {
  std::mt19937 random(20240611);
  auto between = [&random](int32_t low, int32_t high) {
    return std::uniform_int_distribution<int32_t>(low, high)(random);
  };
  for (int32_t n = 0; n < 24; ++n) {
    const int32_t width = between(1, 768);
    const int32_t height = between(1, 576);
    const FilterSettings s = {between(0, 3) == 0, between(0, 2), between(0, 100), between(0, 100),
                              between(0, 100), between(0, 100)};
    SCOPED_TRACE(Describe(s, width, height));
    ExpectFilterMatchesReference(TestPicture(width, height, 100 + n), s);
  }
}

using QuadrelFormsTest = FilterFormTest;
INSTANTIATE_FOR_EVERY_FORM(QuadrelFormsTest);

// How far line 1's block steps through the source: within one window a half
// of the 16-pixel programs, within their few windows a half, or beyond.
enum Step { kWithinOneWindow, kWithinFewWindows, kBeyondWindows };

// The program that a line takes in each form: in the AVX2 and SSSE3 forms
// the 16-pixel programs, windowed where the windows hold every group and
// gathered beyond; the SSE2 form's own; none in the portable form.
LineProgramForm ExpectedProgramForm(FilterForm form, Step step) {
  switch (form) {
    case FilterForm::kPortable: return LineProgramForm::kNone;
    case FilterForm::kSse2: return LineProgramForm::kWordGathered;
    case FilterForm::kSsse3:
    case FilterForm::kAvx2:
      return step == kBeyondWindows ? LineProgramForm::kWideGathered : LineProgramForm::kWideShuffled;
  }
  return LineProgramForm::kNone;
}

// Every form gives the reference's pictures. The cases follow one another,
// some at one size, so that programs and blocks that outlast a rebuild are
// used too.
TEST_P(QuadrelFormsTest, PicturesMatchTheReference) {
  struct Case {
    int32_t width;
    int32_t height;
    FilterSettings settings;
    Step lineOne;
  };
  static const Case kCases[] = {
      {720, 576, {0, 0, 10, 0, 0, 0}, kWithinOneWindow},  {720, 576, {0, 1, 0, 20, 0, 50}, kWithinOneWindow},
      {720, 576, {0, 2, 0, 0, 0, 0}, kWithinOneWindow},   {720, 576, {1, 0, 10, 0, 0, 0}, kWithinOneWindow},
      {720, 576, {0, 0, 45, 0, 0, 0}, kBeyondWindows},    {720, 480, {0, 0, 12, 3, 0, 0}, kWithinOneWindow},
      {345, 100, {0, 0, 30, 5, 0, 0}, kWithinFewWindows}, {345, 100, {0, 2, 0, 0, 0, 0}, kWithinOneWindow},
      {767, 50, {0, 1, 45, 0, 45, 50}, kWithinFewWindows}, {719, 300, {0, 0, 5, 20, 0, 0}, kWithinOneWindow},
      {768, 576, {0, 2, 0, 0, 0, 0}, kWithinOneWindow},   {768, 576, {0, 1, 15, 22, 8, 64}, kWithinOneWindow},
      {24, 9, {0, 0, 10, 0, 0, 0}, kWithinOneWindow},     {17, 9, {0, 2, 0, 0, 0, 0}, kWithinOneWindow},
      {720, 576, {0, 0, 40, 0, 0, 0}, kWithinFewWindows},
  };
  uint32_t seed = 40;
  for (const Case& c : kCases) {
    SCOPED_TRACE(Describe(c.settings, c.width, c.height));
    const TestPicture original(c.width, c.height, seed++);
    ExpectFilterMatchesReference(original, c.settings);
    ASSERT_EQ(BuiltWidth(), c.width);
    const LineProgramForm form = LineProgramFormOf(lineWidths[1]);
    const LineProgramForm expected = ExpectedProgramForm(GetParam(), c.lineOne);
    EXPECT_EQ(form, expected) << "line 1 went through program form " << static_cast<int>(form) << ", expected "
                              << static_cast<int>(expected);
  }
}

// A new width derives at once only the programs of the blocks its lines go
// through; the pictures after it derive the others ahead, so that within a
// few pictures every block has its program and a change of a mask parameter
// finds them there. A change made before then derives what its lines need.
TEST_P(QuadrelFormsTest, BlocksNoLineUsesGetTheirProgramsOverTheNextPictures) {
  if (GetParam() == FilterForm::kPortable) GTEST_SKIP() << "the portable form has no programs";
  const LineProgramForm wide = ExpectedProgramForm(GetParam(), kWithinOneWindow);
  const auto derived = [](int32_t k) { return LineProgramFormOf(k) != LineProgramForm::kNone; };
  const TestPicture original(720, 576, 31);
  ExpectFilterMatchesReference(original, {0, 0, 10, 0, 0, 0});  // lines 576 to 720 pixels wide
  EXPECT_EQ(LineProgramFormOf(lineWidths[1]), wide);
  EXPECT_FALSE(derived(300)) << "a block that no line uses was derived with the first picture";
  // A change before the others are derived: its lines' blocks at once.
  ApplySettings(Filter(), {0, 0, 20, 0, 0, 0});
  EXPECT_EQ(LineProgramFormOf(lineWidths[1]), wide);
  EXPECT_FALSE(derived(300));
  ExpectFilterMatchesReference(original, {0, 0, 20, 0, 0, 0});
  int32_t pictures = 1;
  for (TestPicture picture(original); HostCorrection().BuildingAhead() && pictures < 100; ++pictures)
    CorrectPicture(picture.info());
  EXPECT_LE(pictures, 20) << "pictures until every program was derived";
  for (int32_t k = 2; k < 720; ++k) ASSERT_TRUE(derived(k)) << "block " << k << " has no program";
  ExpectFilterMatchesReference(original, {0, 0, 40, 0, 0, 0});
}

// Strong keystones, every first parameter from 25 to 49 of the trapezoid and
// of the complex mask, at both the host's widths: the reference's pictures in
// every form, and every corrected line through a 16-pixel program in the
// AVX2 and SSSE3 forms, through a word program in the SSE2 form.
TEST_P(QuadrelFormsTest, StrongKeystonesMatchTheReference) {
  uint32_t seed = 900;
  for (int32_t width : {720, 768})
    for (int32_t strength = 25; strength <= 49; ++strength) {
      const FilterSettings cases[] = {{0, 0, strength, 0, 0, 0},
                                      {0, 0, 10, strength, 0, 0},
                                      {0, 1, strength, 49 - strength / 2, strength - 20, 60},
                                      {1, 0, strength, 3, 0, 0}};
      for (const FilterSettings& s : cases) {
        SCOPED_TRACE(Describe(s, width, 160));
        const TestPicture original(width, 160, seed++);
        ExpectFilterMatchesReference(original, s);
        if (GetParam() == FilterForm::kPortable) continue;
        for (int32_t i = 1; i < 160; ++i) {
          if (lineWidths[i] == width) continue;
          const LineProgramForm form = LineProgramFormOf(lineWidths[i]);
          const bool fastest =
              GetParam() == FilterForm::kSse2 ? form == LineProgramForm::kWordGathered : IsWideForm(form);
          ASSERT_TRUE(fastest) << "line " << i << " (width " << lineWidths[i] << ") went through program form "
                               << static_cast<int>(form);
        }
      }
    }
}

// Block 648 of a 720 x 40 picture of strong contrasts (MaskParam1 =
// MaskParam2 = 5: every line is 648 pixels wide), its visible entries changed
// by `change` (entry, its number in the run), its programs derived again:
// the program form that it takes must be `expected`, and the pictures of the
// tested form those of the entries.
template <typename Change>
void ExpectChangedBlockMatchesItsEntries(FilterForm tested, LineProgramForm expected, Change change) {
  const int32_t kBlock = 648;
  ApplySettings(Filter(), {0, 0, 5, 5, 0, 0});
  TestPicture original(720, 40, 60);
  for (int32_t i = 0; i < 40; ++i)
    for (int32_t b = 0; b < 1440; ++b)
      if ((original.line(i)[b] ^ b) & 1) original.lines()[i][b] = (b & 2) ? 255 : 0;
  TestPicture warmUp(original);
  CorrectPicture(warmUp.info());
  ASSERT_EQ(lineWidths[1], kBlock);
  MapEntry* block = mappingBlocks[kBlock];
  for (int32_t j = 0, n = 0; j < 720; ++j)
    if (!IsMasked(block[j])) change(block[j], n++);
  DeriveLinePrograms();
  const LineProgramForm form = LineProgramFormOf(kBlock);
  EXPECT_EQ(form, expected) << "got program form " << static_cast<int>(form) << ", expected "
                            << static_cast<int>(expected);
  TestPicture throughForm(original);
  CorrectPicture(throughForm.info());
  ASSERT_TRUE(ForceFilterForm(FilterForm::kPortable));
  TestPicture throughEntries(original);
  CorrectPicture(throughEntries.info());
  ASSERT_TRUE(ForceFilterForm(tested));
  EXPECT_EQ(throughForm.FirstDifferentLine(throughEntries), -1) << "differs from the entries";
  ResetFilterState();
  ASSERT_TRUE(ForceFilterForm(tested));
}

// Blocks whose weights do not sum to 1024 (the entries' separate rounding
// gives 1023 and 1025 now and then; these are made by hand, many of them,
// on a picture of strong contrasts) keep the entries' exact result in every
// form; a block that no program can hold goes through its entries.
TEST_P(QuadrelFormsTest, WeightsThatDoNotSumTo1024AreWeighedExactly) {
  struct Case {
    const char* name;
    int32_t leftChange;  // added to the left weight of every third and every fifth visible entry
    int32_t rightChange;
    bool programmable;
  };
  static const Case kCases[] = {
      {"sums of 1023", -1, 0, true},
      {"sums of 1025", 0, 1, true},
      {"sums of 1023 and 1025", -1, 1, true},
      {"a sum of 1026 leaves the block to its entries", 1, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const LineProgramForm expected =
        c.programmable ? ExpectedProgramForm(GetParam(), kWithinOneWindow) : LineProgramForm::kNone;
    ExpectChangedBlockMatchesItsEntries(GetParam(), expected, [&c](MapEntry& e, int32_t n) {
      if (n % 3 == 0 && e.weightLeft > 0) e.weightLeft += c.leftChange;
      if (n % 5 == 0 && e.weightRight < 1024) e.weightRight += c.rightChange;
    });
  }
}

// The 16-pixel programs work a pixel's chroma picks out from its luma picks
// where they follow the entry rule, and a pixel whose two luma samples are
// one weighs its right samples with 0. Entries that break either (made by
// hand: no builder makes them inside a line) keep the entries' result in
// every form: chroma of the next pixel pair of the same kind in an exact
// group of its windowed program; chroma between two pairs under one luma
// sample through the gathered program. The SSE2 form's word programs read
// the chroma of the luma's pixel pair, so such a block leaves them for the
// pairs read one by one.
TEST_P(QuadrelFormsTest, ChromaThatDoesNotFollowTheLumaKeepsTheEntriesResult) {
  const FilterForm tested = GetParam();
  const bool sse2 = tested == FilterForm::kSse2;
  {
    SCOPED_TRACE("chroma of the next pair of the same kind, every seventh entry");
    ExpectChangedBlockMatchesItsEntries(tested,
                                        sse2 ? LineProgramForm::kGathered : ExpectedProgramForm(tested, kWithinOneWindow),
                                        [](MapEntry& e, int32_t n) {
                                          if (n % 7 == 3 && e.chromaRight + 4 < 1440) {
                                            e.chromaLeft += 4;
                                            e.chromaRight += 4;
                                          }
                                        });
  }
  {
    SCOPED_TRACE("one luma sample, chroma between two pairs, every entry between two pairs");
    const LineProgramForm expected = tested >= FilterForm::kSsse3 ? LineProgramForm::kWideGathered
                                     : sse2                         ? LineProgramForm::kGathered
                                                                    : ExpectedProgramForm(tested, kWithinOneWindow);
    ExpectChangedBlockMatchesItsEntries(tested, expected, [](MapEntry& e, int32_t) {
      if (e.chromaRight == e.chromaLeft + 4 && e.weightRight > 0) e.lumaRight = e.lumaLeft;
    });
  }
}

// A block's program keeps to the room that it is given: derived with less
// than it needs it takes a smaller form, or none, and writes nothing past
// that room; whatever form it takes gives the line of the block's entries.
TEST_P(QuadrelFormsTest, ProgramsKeepToTheRoomTheyAreGiven) {
  const FilterForm form = GetParam();
  const int32_t kWidth = 720;
  struct Case {
    const char* name;
    int32_t block;
    bool sumsOf1023;  // on every third visible entry, which makes nearly every group exact
  };
  static const Case kCases[] = {
      {"block 648", 648, false}, {"block 648, sums of 1023", 648, true}, {"strong keystone, block 150", 150, false}};
  constexpr size_t kCanary = 64;
  std::vector<MapEntry> block(kWidth);
  std::vector<uint8_t> planes(line_programs::kPlaneBytes + 32), scratch(2 * kWidth);
  uint8_t* alignedPlanes = planes.data() + (32 - reinterpret_cast<uintptr_t>(planes.data()) % 32) % 32;
  const LineWork work = {alignedPlanes, scratch.data()};
  const TestPicture source(kWidth, 1, 77);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const VisibleRun run = BuildMaskBlock(c.block, kWidth, 0, form, block.data());
    for (int32_t j = run.first; c.sumsOf1023 && j < run.end; j += 3)
      if (block[j].weightLeft > 0) --block[j].weightLeft;
    std::vector<uint8_t> expected = source.line(0);
    CorrectLineThroughEntries(expected.data(), block.data(), kWidth, false, work);
    const size_t most = ProgramCapacity(run.end - run.first);
    for (size_t room : {size_t{0}, size_t{512}, size_t{2048}, size_t{4096}, size_t{6144}, size_t{9216}, most}) {
      SCOPED_TRACE("room " + std::to_string(room));
      std::vector<uint8_t> storage(room + kCanary + 32);
      uint8_t* at = storage.data() + (32 - reinterpret_cast<uintptr_t>(storage.data()) % 32) % 32;
      memset(at, 0xA5, room + kCanary);
      const LineProgram program = DeriveLineProgram(block.data(), kWidth, run.first, run.end, form, at, room);
      EXPECT_LE(ProgramBytes(program), room);
      for (size_t i = room; i < room + kCanary; ++i) ASSERT_EQ(at[i], 0xA5) << "byte " << i << " written";
      if (room == most && form >= FilterForm::kSsse3) {
        EXPECT_TRUE(IsWideForm(program.form));
      }
      if (program.form == LineProgramForm::kNone) continue;
      std::vector<uint8_t> line = source.line(0);
      RunLineProgram(program, line.data(), kWidth, false, work);
      EXPECT_EQ(line, expected) << "program form " << static_cast<int>(program.form);
    }
  }
}

// A host may change a setting on one thread while another corrects pictures:
// each picture must come out whole in one shape or the other, never torn
// between two builds of the tables. The changes are a mask parameter (only
// the line widths are built again) and the stretch and back (a block too).
TEST_F(QuadrelPicturePassTest, CallbacksNeverRunDuringAPicture) {
  struct Case {
    const char* name;
    FilterSettingChangeFunction callback;
    int32_t values[2];
    FilterSettings settings[2];
  };
  const Case kCases[] = {
      {"MaskParam1 10 and 30", OnMaskParam1Change, {10, 30}, {{0, 0, 10, 0, 0, 0}, {0, 0, 30, 0, 0, 0}}},
      {"MaskType trapezoid and stretch", OnMaskTypeChange, {0, 2}, {{0, 0, 10, 0, 0, 0}, {0, 2, 10, 0, 0, 0}}},
  };
  const int32_t kPictures = 60;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ResetFilterState();
    TestPicture original(720, 576, 50);
    TestPicture shapes[2] = {TestPicture(original), TestPicture(original)};
    for (int32_t n = 0; n < 2; ++n) reference::CorrectPicture(shapes[n].lines(), 720, 576, c.settings[n]);
    ApplySettings(Filter(), c.settings[0]);
    TestPicture picture(original);
    CorrectPicture(picture.info());
    std::atomic<bool> picturesDone{false};
    std::thread changer([&] {
      for (int32_t n = 0; n < 20 * kPictures && !picturesDone; ++n) c.callback(c.values[(n + 1) % 2]);
    });
    int32_t torn = 0;
    for (int32_t n = 0; n < kPictures; ++n) {
      for (int32_t i = 0; i < 576; ++i) picture.lines()[i] = original.line(i);
      CorrectPicture(picture.info());
      if (picture.FirstDifferentLine(shapes[0]) != -1 && picture.FirstDifferentLine(shapes[1]) != -1) ++torn;
    }
    picturesDone = true;
    changer.join();
    EXPECT_EQ(torn, 0) << torn << " of " << kPictures << " pictures mixed two builds of the tables";
  }
}

TEST_F(QuadrelPicturePassTest, GoldenChecksumOfWholePictures) {
  const uint32_t checksum = RunGoldenCases(Filter());
  EXPECT_EQ(checksum, kGoldenChecksum) << std::hex << "got 0x" << checksum << ", expected 0x" << kGoldenChecksum;
}

TEST(QuadrelGoldenCases, ReferenceGivesTheGoldenChecksum) {
  const uint32_t checksum = ReferenceGoldenChecksum();
  EXPECT_EQ(checksum, kGoldenChecksum) << std::hex << "got 0x" << checksum << ", expected 0x" << kGoldenChecksum;
}

}  // namespace
