// The correction object: every format and size held against the slow
// reference in every form, the equalities between the formats, objects that
// keep to themselves, what a change of settings builds, what an object holds,
// and when it changes nothing.
#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "filter_state.h"
#include "line_pass_sse2.h"
#include "test_frame.h"

namespace {

constexpr PictureFormat kFormats[] = {PictureFormat::kYuy2, PictureFormat::kUyvy, PictureFormat::kYvyu,
                                      PictureFormat::kI420, PictureFormat::kYv12, PictureFormat::kNv12};

CorrectionSettings ToCorrection(const FilterSettings& s) {
  return CorrectionSettings{s.doOnlyMasking, s.maskType, s.param1, s.param2, s.param3, s.param4};
}

std::string Describe(PictureFormat format, int32_t width, int32_t height, bool fields, const FilterSettings& s) {
  std::ostringstream text;
  text << PictureFormatName(format) << " " << width << " x " << height << (fields ? " in fields" : "")
       << ", masking only " << s.doOnlyMasking << ", type " << s.maskType << ", parameters " << s.param1 << ", "
       << s.param2 << ", " << s.param3 << ", " << s.param4;
  return text.str();
}

// Corrects a copy of `original` with `correction` and another with the
// reference; "" when every byte agrees.
std::string DifferenceFromReference(QuadrelCorrection& correction, const reference::Frame& original,
                                    const FilterSettings& s, bool fields) {
  reference::Frame corrected = original, expected = original;
  if (!correction.SetSettings(ToCorrection(s))) return "SetSettings failed";
  if (!correction.Correct(LayoutOf(corrected, fields), PlanesOf(corrected))) return "Correct refused the picture";
  reference::CorrectFrame(expected, s, fields);
  return FirstDifference(corrected, expected);
}

struct FrameCase {
  int32_t width;
  int32_t height;
  bool fields;
  FilterSettings settings;
};

// Sizes from one pixel to the largest, odd ones among them, every mask and
// masking only, frames and fields.
const FrameCase kFrameCases[] = {
    {720, 576, false, {0, 0, 10, 0, 0, 0}},     {720, 576, true, {0, 1, 0, 20, 0, 50}},
    {1280, 720, false, {0, 2, 0, 0, 0, 0}},     {1920, 1080, false, {0, 0, 12, 3, 0, 0}},
    {1920, 1080, true, {1, 0, 30, 0, 0, 0}},    {641, 359, false, {0, 1, 40, 5, 20, 50}},
    {641, 359, true, {0, 2, 0, 0, 0, 0}},       {7680, 6, false, {0, 0, 20, 0, 0, 0}},
    {7680, 5, true, {0, 2, 0, 0, 0, 0}},        {18, 4320, false, {0, 1, 10, 30, 5, 100}},
    {1, 7, false, {0, 2, 0, 0, 0, 0}},          {3, 5, true, {0, 0, 20, 0, 0, 0}},
    {2, 2, false, {0, 0, 25, 0, 0, 0}},         {33, 1, false, {0, 2, 0, 0, 0, 0}},
    {100, 3, true, {1, 1, 10, 20, 30, 40}},     {345, 100, false, {0, 0, 45, 0, 0, 0}},
    // Strong keystones: narrow lines whose samples lie far apart.
    {1920, 1080, false, {0, 0, 49, 30, 0, 0}},  {1279, 720, true, {0, 1, 45, 40, 49, 30}},
    {641, 359, false, {0, 0, 30, 49, 0, 0}},    {3840, 40, false, {0, 0, 38, 26, 0, 0}},
};

using QuadrelObjectFormsTest = FilterFormTest;
INSTANTIATE_FOR_EVERY_FORM(QuadrelObjectFormsTest);

// One object takes the cases one after another, so that its blocks and
// programs outlast changes of size, format and settings; the stride of each
// plane has padding that must come out untouched.
TEST_P(QuadrelObjectFormsTest, EveryFormatMatchesTheReference) {
  QuadrelCorrection correction;
  uint32_t seed = 1;
  for (const FrameCase& c : kFrameCases)
    for (PictureFormat format : kFormats) {
      SCOPED_TRACE(Describe(format, c.width, c.height, c.fields, c.settings));
      const int32_t padding = seed % 3 == 0 ? 0 : 24;
      const reference::Frame original = MakeFrame(format, c.width, c.height, seed++, padding);
      EXPECT_EQ(DifferenceFromReference(correction, original, c.settings, c.fields), "");
    }
}

// The SSE2 form runs the word programs up to the widest line that their
// planes hold and the pairs read one by one beyond it, both with the
// reference's bytes, odd widths too; and every block of a keystone's lines
// takes them.
TEST(QuadrelObjectTest, Sse2FormTakesTheWordProgramsUpToTheWidestLineTheyHold) {
  ResetFilterState();
  ASSERT_TRUE(ForceFilterForm(FilterForm::kSse2));
  const int32_t widest = line_programs::kWidestWordLine;
  const FilterSettings stretch = {0, 2, 0, 0, 0, 0};  // every line through the block of the whole width
  uint32_t seed = 70;
  for (int32_t width : {widest - 1, widest, widest + 1, widest + 2}) {
    SCOPED_TRACE(Describe(PictureFormat::kYuy2, width, 4, false, stretch));
    QuadrelCorrection correction;
    EXPECT_EQ(DifferenceFromReference(correction, MakeFrame(PictureFormat::kYuy2, width, 4, seed++), stretch, false),
              "");
    EXPECT_EQ(correction.ProgramFormOf(width),
              width <= widest ? LineProgramForm::kWordGathered : LineProgramForm::kGathered);
  }
  // Every block that a keystone's lines use, at odd widths too.
  static const FrameCase kKeystones[] = {{641, 359, false, {0, 0, 40, 5, 0, 0}},
                                         {345, 100, false, {0, 1, 10, 45, 0, 50}},
                                         {767, 50, false, {0, 0, 3, 20, 0, 0}}};
  for (const FrameCase& c : kKeystones) {
    SCOPED_TRACE(Describe(PictureFormat::kYuy2, c.width, c.height, false, c.settings));
    QuadrelCorrection correction;
    const reference::Frame original = MakeFrame(PictureFormat::kYuy2, c.width, c.height, seed++);
    EXPECT_EQ(DifferenceFromReference(correction, original, c.settings, false), "");
    int32_t built = 0;
    for (int32_t k = 0; k < c.width; ++k) {
      const LineProgramForm form = correction.ProgramFormOf(k);
      if (form == LineProgramForm::kNone) continue;
      ++built;
      EXPECT_EQ(form, LineProgramForm::kWordGathered) << "block " << k;
    }
    EXPECT_GT(built, 0);
  }
  ResetFilterState();
}

// The luma of every format is the Y of the same picture in YUY2; a packed
// picture's chroma is that of YUY2 too, and a 4:2:0 picture's chroma line c
// the YUY2 chroma of the luma line above its pair (line 2c, or that line of
// its field).
TEST(QuadrelObjectTest, FormatsAgreeWithYuy2) {
  static const FrameCase kCases[] = {
      {720, 576, false, {0, 0, 10, 0, 0, 0}},   {720, 576, true, {0, 0, 10, 0, 0, 0}},
      {1920, 1080, false, {0, 1, 5, 40, 10, 30}}, {1279, 721, false, {0, 2, 0, 0, 0, 0}},
      {1279, 721, true, {1, 1, 30, 0, 10, 60}}, {3840, 12, false, {0, 0, 0, 35, 0, 0}},
      {9, 13, true, {0, 0, 40, 0, 0, 0}},
  };
  uint32_t seed = 100;
  for (const FrameCase& c : kCases) {
    const reference::Frame original = MakeFrame(PictureFormat::kYuy2, c.width, c.height, seed++);
    reference::Frame yuy2 = original;
    QuadrelCorrection yuy2Correction;
    ASSERT_TRUE(yuy2Correction.SetSettings(ToCorrection(c.settings)));
    ASSERT_TRUE(yuy2Correction.Correct(LayoutOf(yuy2, c.fields), PlanesOf(yuy2)));
    for (PictureFormat format : kFormats) {
      SCOPED_TRACE(Describe(format, c.width, c.height, c.fields, c.settings));
      reference::Frame picture = FromYuy2(original, format, c.fields);
      QuadrelCorrection correction;
      ASSERT_TRUE(correction.SetSettings(ToCorrection(c.settings)));
      ASSERT_TRUE(correction.Correct(LayoutOf(picture, c.fields), PlanesOf(picture)));
      const reference::Frame expected = FromYuy2(yuy2, format, c.fields);
      // Bytes that do not stand for a pixel (the V of a 4:2:0 picture's last
      // incomplete pair) are not compared.
      const bool oddPlanar = IsPlanar(format) && c.width % 2 == 1;
      for (int32_t p = 0; p < PlaneCount(format); ++p)
        for (int32_t row = 0; row < PlaneRows(format, p, c.height); ++row) {
          const int32_t bytes = RowBytes(format, p, c.width);
          for (int32_t b = 0; b < bytes; ++b) {
            const bool noPixel = oddPlanar && p > 0 &&
                                 (format == PictureFormat::kNv12 ? b == bytes - 1
                                                                 : b == bytes - 1 &&
                                                                       (p == 2) != (format == PictureFormat::kYv12));
            if (noPixel) continue;
            const uint8_t got = picture.Row(p, row)[b];
            const uint8_t want = const_cast<reference::Frame&>(expected).Row(p, row)[b];
            ASSERT_EQ(got, want) << "plane " << p << ", row " << row << ", byte " << b;
          }
        }
    }
  }
}

// Objects with other settings and sizes, taking pictures in turn: each one's
// pictures are its own settings' (no object rebuilds another's tables).
TEST(QuadrelObjectTest, ObjectsKeepTheirOwnSettingsAndSizes) {
  struct Owner {
    PictureFormat format;
    int32_t width, height;
    FilterSettings settings;
  };
  static const Owner kOwners[] = {
      {PictureFormat::kYuy2, 720, 576, {0, 0, 10, 0, 0, 0}},
      {PictureFormat::kI420, 1280, 720, {0, 2, 0, 0, 0, 0}},
      {PictureFormat::kNv12, 1280, 720, {0, 1, 0, 20, 0, 50}},
      {PictureFormat::kYuy2, 720, 576, {1, 0, 30, 0, 0, 0}},
  };
  QuadrelCorrection corrections[4];
  for (int32_t round = 0; round < 3; ++round)
    for (int32_t n = 0; n < 4; ++n) {
      const Owner& o = kOwners[n];
      SCOPED_TRACE(Describe(o.format, o.width, o.height, false, o.settings));
      const reference::Frame original = MakeFrame(o.format, o.width, o.height, 10 * round + n);
      EXPECT_EQ(DifferenceFromReference(corrections[n], original, o.settings, false), "");
    }
}

// The widths that lines 1 and on use (each picture's line 0 is never
// corrected), but the full width.
std::set<int32_t> UsedWidths(const FilterSettings& s, int32_t width, int32_t height) {
  std::set<int32_t> used;
  const std::vector<int32_t> widths = reference::LineWidths(s, height, width);
  for (int32_t i = 1; i < height; ++i)
    if (widths[i] != width || s.maskType == 2) used.insert(s.maskType == 2 ? width : widths[i]);
  return used;
}

// A change of settings builds the widths its lines use; the programs of
// widths that no line uses any more stay only while the object holds no more
// than its bound (24 MB at 1920 x 1080, 64 MB at 3840 x 2160), or no more
// than a new object given the last settings where that alone is more. Going
// back to earlier settings, through programs kept from before, corrects
// pictures as the reference does. (The SSE2 form's programs are the largest:
// there the 3840 x 2160 trapezoids reach the bound.) No picture is corrected
// before the last part, so nothing is built ahead until then; what pictures
// build ahead is the next test's.
TEST_P(QuadrelObjectFormsTest, SettingChangesBuildWhatTheLinesUseWithinTheBound) {
  struct Sequence {
    int32_t width, height;
    size_t bound;
    std::vector<FilterSettings> settings;
  };
  const Sequence kSequences[] = {
      {1920, 1080, 24u << 20,
       {{0, 0, 10, 0, 0, 0}, {0, 0, 11, 0, 0, 0}, {0, 0, 40, 0, 0, 0}, {1, 0, 40, 0, 0, 0}, {0, 2, 40, 0, 0, 0},
        {0, 1, 0, 20, 0, 50}, {0, 1, 0, 20, 0, 49}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 30, 0, 0}}},
      {3840, 2160, 64u << 20,
       // Trapezoids of widths apart from one another's, more than the bound together.
       {{0, 0, 0, 10, 0, 0}, {0, 0, 20, 10, 0, 0}, {0, 0, 20, 30, 0, 0}, {0, 0, 40, 30, 0, 0},
        {0, 0, 40, 49, 0, 0}, {0, 1, 0, 10, 0, 50}, {0, 0, 0, 10, 0, 0}}},
  };
  for (const Sequence& sequence : kSequences) {
    const PictureLayout layout = {PictureFormat::kNv12, sequence.width, sequence.height, false};
    QuadrelCorrection changed;
    ASSERT_TRUE(changed.Prepare(layout));
    for (const FilterSettings& s : sequence.settings) {
      SCOPED_TRACE(Describe(layout.format, layout.width, layout.height, false, s));
      ASSERT_TRUE(changed.SetSettings(ToCorrection(s)));
      if (ActiveFilterForm() == FilterForm::kPortable) continue;
      for (int32_t k : UsedWidths(s, layout.width, layout.height))
        ASSERT_NE(changed.ProgramFormOf(k), LineProgramForm::kNone) << "block " << k << " is not built";
      QuadrelCorrection fresh;
      ASSERT_TRUE(fresh.SetSettings(ToCorrection(s)));
      ASSERT_TRUE(fresh.Prepare(layout));
      EXPECT_LE(changed.BytesHeld(), std::max(sequence.bound, fresh.BytesHeld()))
          << "holds " << changed.BytesHeld() << " bytes, a new object " << fresh.BytesHeld();
    }
  }
  // Back through the first sequence.
  const Sequence& first = kSequences[0];
  const PictureLayout layout = {PictureFormat::kNv12, first.width, first.height, false};
  QuadrelCorrection correction;
  for (const FilterSettings& s : first.settings) ASSERT_TRUE(correction.SetSettings(ToCorrection(s)));
  ASSERT_TRUE(correction.Prepare(layout));
  for (const FilterSettings& s : first.settings) ASSERT_TRUE(correction.SetSettings(ToCorrection(s)));
  uint32_t seed = 7;
  for (auto s = first.settings.rbegin(); s != first.settings.rend(); ++s) {
    SCOPED_TRACE(Describe(layout.format, layout.width, layout.height, false, *s));
    const reference::Frame original = MakeFrame(layout.format, layout.width, layout.height, seed++);
    EXPECT_EQ(DifferenceFromReference(correction, original, *s, false), "");
  }
}

// Distance of each block 0 .. width - 1 from the nearest block that the
// lines use (from block `width` when they use none).
std::vector<int32_t> DistancesFromUsed(const std::set<int32_t>& used, int32_t width) {
  std::vector<int32_t> distance(width);
  for (int32_t k = 0; k < width; ++k) {
    int32_t nearest = width - k;
    for (int32_t u : used) nearest = std::min(nearest, std::abs(u - k));
    distance[k] = nearest;
  }
  return distance;
}

// The first picture of a layout builds only what its lines use; each later
// one builds a slice of the other mask blocks, the nearest to those in use
// first, until all are built: from then on no change of a mask's parameters
// builds anything (the object holds the same), and pictures still come out
// as the reference's. The slices never take the object past its bound nor
// drop a block in use; in the portable form, whose blocks keep their
// entries, the bound ends them before every block is built.
TEST_P(QuadrelObjectFormsTest, PicturesBuildTheOtherMaskBlocksAheadWithinTheBound) {
  const PictureLayout layout = {PictureFormat::kNv12, 1280, 720, false};
  const size_t bound = 24u << 20;
  const bool programs = ActiveFilterForm() != FilterForm::kPortable;
  for (const FilterSettings& start : {FilterSettings{0, 0, 10, 0, 0, 0}, FilterSettings{0, 2, 0, 0, 0, 0}}) {
    SCOPED_TRACE(Describe(layout.format, layout.width, layout.height, false, start));
    QuadrelCorrection correction;
    ASSERT_TRUE(correction.SetSettings(ToCorrection(start)));
    reference::Frame picture = MakeFrame(layout.format, layout.width, layout.height, 5);
    ASSERT_TRUE(correction.Correct(layout, PlanesOf(picture)));
    const std::set<int32_t> used = UsedWidths(start, layout.width, layout.height);
    auto built = [&](int32_t k) { return correction.ProgramFormOf(k) != LineProgramForm::kNone; };
    if (programs) {
      for (int32_t k = 0; k < layout.width; ++k)
        ASSERT_EQ(built(k), used.count(k) == 1) << "block " << k << " after the first picture";
    }
    ASSERT_TRUE(correction.BuildingAhead());
    ASSERT_TRUE(correction.Correct(layout, PlanesOf(picture)));
    const std::vector<int32_t> distance = DistancesFromUsed(used, layout.width);
    int32_t slices = 1;
    while (correction.BuildAhead()) {
      ASSERT_LE(++slices, layout.width) << "every slice builds a block";
      if (!programs || slices > 40) continue;
      // Nearest first: no block left is nearer to those in use than one built.
      int32_t farthestBuilt = 0, nearestLeft = layout.width;
      for (int32_t k = 0; k < layout.width; ++k)
        if (built(k))
          farthestBuilt = std::max(farthestBuilt, distance[k]);
        else
          nearestLeft = std::min(nearestLeft, distance[k]);
      ASSERT_LE(farthestBuilt, nearestLeft) << "after slice " << slices;
    }
    EXPECT_FALSE(correction.BuildingAhead());
    EXPECT_LE(correction.BytesHeld(), bound);
    if (programs) {
      for (int32_t k = 0; k < layout.width; ++k) ASSERT_TRUE(built(k)) << "block " << k << " after building ahead";
    } else {
      EXPECT_GT(correction.BytesHeld(), bound / 2) << "the entries of far more blocks than the lines use";
    }
    const size_t held = correction.BytesHeld();
    uint32_t seed = 20;
    for (const FilterSettings& s : {FilterSettings{0, 0, 40, 0, 0, 0}, FilterSettings{0, 1, 0, 20, 0, 50},
                                    FilterSettings{1, 0, 0, 45, 0, 0}, start}) {
      SCOPED_TRACE(Describe(layout.format, layout.width, layout.height, false, s));
      ASSERT_TRUE(correction.SetSettings(ToCorrection(s)));
      if (programs) {
        EXPECT_EQ(correction.BytesHeld(), held) << "a change of the mask's parameters built blocks";
      }
      EXPECT_LE(correction.BytesHeld(), bound);
      const reference::Frame original = MakeFrame(layout.format, layout.width, layout.height, seed++);
      EXPECT_EQ(DifferenceFromReference(correction, original, s, false), "");
    }
  }
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER_BUILD
#endif
#endif
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(ADDRESS_SANITIZER_BUILD)
// A change of settings that runs out of memory part way leaves no block that
// seems built while it holds neither a program nor its entries: once memory
// is back, the next picture builds it and comes out as the reference's. The
// change runs in a process of its own (started afresh, so that no memory
// freed before serves it) whose address space is limited meanwhile; not
// under the address sanitizer, which reserves address space of its own.
TEST(QuadrelObjectTest, SettingsThatRunOutOfMemoryLeaveNoHalfBuiltBlock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const PictureLayout layout = {PictureFormat::kNv12, 1920, 1080, false};
  const FilterSettings before = {0, 0, 10, 0, 0, 0}, narrow = {0, 0, 40, 0, 0, 0};
  auto runOutOfMemoryThenCorrect = [&] {
    const reference::Frame original = MakeFrame(layout.format, layout.width, layout.height, 9);
    QuadrelCorrection correction;
    if (!correction.SetSettings(ToCorrection(before)) || !correction.Prepare(layout)) _exit(3);
    rlimit unlimited;
    getrlimit(RLIMIT_AS, &unlimited);
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) _exit(4);
    std::fclose(statm);
    rlimit limited = unlimited;
    limited.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (1 << 20);
    setrlimit(RLIMIT_AS, &limited);
    const bool built = correction.SetSettings(ToCorrection(narrow));
    setrlimit(RLIMIT_AS, &unlimited);
    if (built) _exit(2);  // the limit did not bite
    _exit(DifferenceFromReference(correction, original, narrow, false).empty() ? 0 : 1);
  };
  EXPECT_EXIT(runOutOfMemoryThenCorrect(), testing::ExitedWithCode(0), "");
}
#endif

// The settings of a line width that changes nothing, and others that change
// every picture: the answer holds for pictures of random content.
TEST(QuadrelObjectTest, ChangesNothingSaysWhetherPicturesComeOutAsTheyWent) {
  struct Case {
    const char* name;
    int32_t width, height;
    bool fields;
    FilterSettings settings;
    bool changesNothing;
  };
  static const Case kCases[] = {
      {"settings all 0", 1920, 1080, false, {0, 0, 0, 0, 0, 0}, true},
      {"masking only at full width", 1920, 1080, true, {1, 0, 0, 0, 0, 0}, true},
      {"trapezoid 10/0", 1920, 1080, false, {0, 0, 10, 0, 0, 0}, false},
      {"trapezoid 10/0, masking only", 1920, 1080, false, {1, 0, 10, 0, 0, 0}, false},
      {"trapezoid narrowing line 0 alone", 20, 2, false, {0, 0, 10, 0, 0, 0}, true},
      {"trapezoid narrowing each field's line 0 alone", 20, 4, true, {0, 0, 10, 0, 0, 0}, true},
      {"trapezoid narrowing the second line of a frame", 20, 4, false, {0, 0, 10, 0, 0, 0}, false},
      {"complex with its first segment empty", 1280, 720, false, {0, 1, 30, 0, 0, 0}, true},
      {"complex bending at the middle", 1280, 720, false, {0, 1, 0, 20, 0, 50}, false},
      {"a parameter too small for the width", 10, 100, false, {0, 0, 1, 1, 0, 0}, true},
      {"the stretch", 1280, 720, false, {0, 2, 0, 0, 0, 0}, false},
      {"the stretch, masking only", 1280, 720, false, {1, 2, 0, 0, 0, 0}, true},
      {"the stretch of two pixels", 2, 100, false, {0, 2, 0, 0, 0, 0}, true},
      {"the stretch of one line", 1280, 1, false, {0, 2, 0, 0, 0, 0}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (PictureFormat format : {PictureFormat::kYuy2, PictureFormat::kI420}) {
      QuadrelCorrection correction;
      ASSERT_TRUE(correction.SetSettings(ToCorrection(c.settings)));
      const PictureLayout layout = {format, c.width, c.height, c.fields};
      ASSERT_TRUE(correction.Prepare(layout));
      EXPECT_EQ(correction.ChangesNothing(), c.changesNothing);
      const reference::Frame original = MakeFrame(format, c.width, c.height, 3);
      reference::Frame picture = original;
      ASSERT_TRUE(correction.Correct(layout, PlanesOf(picture)));
      EXPECT_EQ(FirstDifference(picture, original) == "", c.changesNothing)
          << "the picture " << (c.changesNothing ? "changed" : "came out unchanged");
    }
  }
}

// What no object takes: it says so, and leaves the picture alone.
TEST(QuadrelObjectTest, RefusesLayoutsBeyondItsLimits) {
  static const PictureLayout kLayouts[] = {
      {PictureFormat::kYuy2, 7681, 2, false}, {PictureFormat::kNv12, 2, 4321, false},
      {PictureFormat::kI420, 0, 10, false},    {PictureFormat::kYuy2, 10, 0, false},
      {PictureFormat::kYuy2, -4, 10, false},   {static_cast<PictureFormat>(6), 10, 10, false},
  };
  QuadrelCorrection correction;
  ASSERT_TRUE(correction.SetSettings({0, 2, 0, 0, 0, 0}));
  uint8_t bytes[64] = {1, 2, 3};
  const PicturePlanes planes = {{bytes, bytes, bytes}, {2, 2, 2}};
  for (const PictureLayout& layout : kLayouts) {
    SCOPED_TRACE(testing::Message() << layout.width << " x " << layout.height << ", format "
                                    << static_cast<int>(layout.format));
    EXPECT_FALSE(correction.Accepts(layout));
    EXPECT_FALSE(correction.Correct(layout, planes));
    EXPECT_EQ(bytes[0], 1);
  }
  EXPECT_TRUE(correction.Accepts({PictureFormat::kNv12, 7680, 4320, true}));
}

// The tables of a worst mask for a size: the settings whose distinct line
// widths cover the most pixels, among a grid of every mask's parameters.
FilterSettings WidestTables(int32_t width, int32_t height, int32_t maskType) {
  FilterSettings best = {0, maskType, 0, 0, 0, 0};
  int64_t bestPixels = -1;
  const int32_t step = maskType == 0 ? 2 : 10;
  for (int32_t p1 = 0; p1 <= 60; p1 += step)
    for (int32_t p2 = 0; p2 <= 60; p2 += step)
      for (int32_t p3 = 0; p3 <= (maskType == 1 ? 60 : 0); p3 += step)
        for (int32_t p4 = 0; p4 <= (maskType == 1 ? 100 : 0); p4 += 20) {
          const FilterSettings s = {0, maskType, p1, p2, p3, p4};
          int64_t pixels = 0;
          for (int32_t k : UsedWidths(s, width, height)) pixels += k;
          if (pixels > bestPixels) bestPixels = pixels, best = s;
        }
  return best;
}

// An object's memory grows with the picture, within 24 MB at 1920 x 1080 and
// 64 MB at 3840 x 2160 for the worst of each mask, and once it has built
// every other mask block ahead; the figures go to the test's output.
TEST(QuadrelObjectTest, MemoryStaysWithinItsBounds) {
  struct Size {
    int32_t width, height;
    size_t limit;
  };
  static const Size kSizes[] = {{720, 576, 24u << 20}, {1920, 1080, 24u << 20}, {3840, 2160, 64u << 20}};
  for (const Size& size : kSizes)
    for (int32_t maskType : {0, 1, 2}) {
      const FilterSettings s = WidestTables(size.width, size.height, maskType);
      SCOPED_TRACE(Describe(PictureFormat::kNv12, size.width, size.height, false, s));
      QuadrelCorrection correction;
      ASSERT_TRUE(correction.SetSettings(ToCorrection(s)));
      ASSERT_TRUE(correction.Prepare({PictureFormat::kNv12, size.width, size.height, false}));
      const size_t held = correction.BytesHeld();
      // Then every other mask block, as the pictures after the first build them.
      while (correction.BuildAhead()) {
      }
      const size_t heldAfter = correction.BytesHeld();
      std::printf("%d x %d, %s (parameters %d, %d, %d, %d), %s form: %.2f MB, %.2f MB once built ahead\n",
                  size.width, size.height, maskType == 0 ? "trapezoid" : maskType == 1 ? "complex" : "stretch",
                  s.param1, s.param2, s.param3, s.param4, FilterFormName(ActiveFilterForm()), held / 1048576.0,
                  heldAfter / 1048576.0);
      if (ActiveFilterForm() != FilterForm::kPortable) {
        EXPECT_LE(held, size.limit) << "holds " << held << " bytes";
        EXPECT_LE(heldAfter, size.limit) << "holds " << heldAfter << " bytes once built ahead";
      }
    }
}

}  // namespace
