// The correction tables: worked figures, the entries of the blocks and of the
// stretch, and the tables held against the slow reference.
#include <climits>

#include "filter_state.h"

namespace {

using QuadrelTablesTest = FilterStateTest;

struct WidthCase {
  const char* name;
  FilterSettings settings;  // doOnlyMasking, maskType, param1 .. param4
  int32_t width;
  int32_t height;
  int32_t line;
  int32_t expected;
};

static const WidthCase kWidthCases[] = {
    {"trapezoid 10/0, top", {0, 0, 10, 0, 0, 0}, 720, 576, 0, 576},
    {"trapezoid 10/0, middle", {0, 0, 10, 0, 0, 0}, 720, 576, 287, 648},
    {"trapezoid 10/0, bottom", {0, 0, 10, 0, 0, 0}, 720, 576, 575, 720},
    {"trapezoid 50/0, top masked whole", {0, 0, 50, 0, 0, 0}, 720, 576, 0, 0},
    {"trapezoid 75/0, last line of width 0", {0, 0, 75, 0, 0, 0}, 720, 576, 191, 0},
    {"trapezoid 75/0, first line of width 1", {0, 0, 75, 0, 0, 0}, 720, 576, 192, 1},
    {"complex 0,20,0,50, top", {0, 1, 0, 20, 0, 50}, 720, 576, 0, 720},
    {"complex 0,20,0,50, split line 287", {0, 1, 0, 20, 0, 50}, 720, 576, 287, 432},
    {"complex 0,20,0,50, bottom", {0, 1, 0, 20, 0, 50}, 720, 576, 575, 720},
    {"complex bent on the last line ends at the middle width", {0, 1, 0, 20, 0, 100}, 720, 576, 575, 432},
    {"complex bent on the last line, two lines", {0, 1, 0, 20, 60, 100}, 720, 2, 1, 432},
    {"trapezoid of one line has the top width", {0, 0, 10, 0, 0, 0}, 720, 1, 0, 576},
    {"complex of one line has the middle width", {0, 1, 10, 20, 30, 40}, 720, 1, 0, 432},
};

TEST_F(QuadrelTablesTest, LineWidthsOfTheWorkedFigures) {
  for (const WidthCase& c : kWidthCases) {
    SCOPED_TRACE(c.name);
    SetFilterVariables(c.settings);
    // Height comes before width here, the reverse of their order in WidthCase. Swapped arguments
    // would still compile, as both are plain integers.
    BuildLineWidths(c.height, c.width);
    EXPECT_EQ(lineWidths[c.line], c.expected)
        << "line " << c.line << ": got " << lineWidths[c.line] << ", expected " << c.expected;
  }
}

// There is no SetFilterVariables call, so the build runs on the settings the fixture starts with.
TEST_F(QuadrelTablesTest, SettingsAsLoadedGiveFullWidthEverywhere) {
  BuildLineWidths(576, 720);
  for (int32_t i = 0; i < 576; ++i)
    ASSERT_EQ(lineWidths[i], 720) << "line " << i << ": got " << lineWidths[i] << ", expected 720";
}

TEST_F(QuadrelTablesTest, TrapezoidBeyondHalfMasksTheTopLinesWhole) {
  SetFilterVariables({0, 0, 75, 0, 0, 0});
  BuildLineWidths(576, 720);
  for (int32_t i = 0; i <= 191; ++i)
    ASSERT_EQ(lineWidths[i], 0) << "line " << i << ": got " << lineWidths[i] << ", expected 0";
}

TEST_F(QuadrelTablesTest, ComplexFallsToTheSplitLineAndRisesAgain) {
  SetFilterVariables({0, 1, 0, 20, 0, 50});
  BuildLineWidths(576, 720);
  for (int32_t i = 1; i <= 287; ++i)
    ASSERT_LT(lineWidths[i], lineWidths[i - 1] + 1) << "line " << i << " is wider than the line above";
  for (int32_t i = 288; i < 576; ++i)
    ASSERT_GT(lineWidths[i], lineWidths[i - 1] - 1) << "line " << i << " is narrower than the line above";
  // Widths that never change would pass both loops. These strict checks on either side of the
  // split prove that the width does fall before it and rise after it.
  EXPECT_LT(lineWidths[286], 720);
  EXPECT_GT(lineWidths[288], 432);
}

TEST_F(QuadrelTablesTest, MaskParametersHaveNoEffectUnderTheStretch) {
  // All four parameters are set to cuts that would narrow the lines under mask type 1, so a build
  // that still read them under type 2 would miss 720.
  SetFilterVariables({0, 2, 10, 40, 70, 30});
  BuildLineWidths(576, 720);
  for (int32_t i = 0; i < 576; ++i)
    ASSERT_EQ(lineWidths[i], 720) << "line " << i << ": got " << lineWidths[i] << ", expected 720";
}

TEST_F(QuadrelTablesTest, LineWidthsWriteOnlyTheLinesOfThePicture) {
  static const int32_t kHeights[] = {0, 1, 100, 575};
  for (int32_t height : kHeights) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    // Widths are never negative, so -7 marks an entry that was not written. The fill is repeated
    // for each height because the heights rise: lines written in an earlier round would otherwise
    // pass as written in this one.
    for (int32_t& w : lineWidths) w = -7;
    SetFilterVariables({0, 1, 10, 20, 30, 40});
    BuildLineWidths(height, 720);
    for (int32_t i = 0; i < kMaxHeight; ++i) {
      const bool written = lineWidths[i] != -7;
      // The comparison works both ways: a line of the picture left unwritten fails, and so does a
      // write at or past height. Height 0 must therefore write nothing.
      ASSERT_EQ(written, i < height) << "line " << i;
    }
  }
}

TEST_F(QuadrelTablesTest, LineWidthsMatchTheReference) {
  static const FilterSettings kSettings[] = {
      {0, 0, 10, 0, 0, 0},  {0, 0, 0, 33, 0, 0},  {0, 0, 49, 51, 0, 0},  {0, 0, 100, 100, 0, 0},
      {0, 1, 0, 20, 0, 50}, {0, 1, 5, 45, 15, 0}, {0, 1, 80, 10, 60, 1}, {0, 1, 30, 30, 30, 99},
      {0, 1, 10, 20, 30, 100},
  };
  // Pairs of width and height. The small ones are edge cases: two lines have no line between top
  // and bottom, and one line has no slope at all.
  static const int32_t kSizes[][2] = {{720, 576}, {768, 576}, {352, 288}, {719, 3}, {2, 2}, {640, 1}};
  for (const FilterSettings& s : kSettings)
    for (const auto& size : kSizes) {
      SCOPED_TRACE(testing::Message() << "type " << s.maskType << " parameters " << s.param1 << ", " << s.param2
                                      << ", " << s.param3 << ", " << s.param4 << " on " << size[0] << " x "
                                      << size[1]);
      SetFilterVariables(s);
      BuildLineWidths(size[1], size[0]);
      const std::vector<int32_t> expected = reference::LineWidths(s, size[1], size[0]);
      for (int32_t i = 0; i < size[1]; ++i)
        ASSERT_EQ(lineWidths[i], expected[i]) << "line " << i << ": got " << lineWidths[i] << ", expected "
                                              << expected[i];
    }
}

// Values a host should not write: the widths still stay within 0..W, and an
// unknown MaskType gives full-width lines.
TEST_F(QuadrelTablesTest, SettingsOutOfRangeKeepWidthsWithinTheLine) {
  // The extreme values would overflow 32-bit arithmetic as soon as a percentage is doubled or
  // multiplied by the width.
  static const FilterSettings kSettings[] = {
      {0, 0, -50, 150, 0, 0},          {0, 0, INT_MIN, INT_MAX, 0, 0}, {0, 0, INT_MAX, INT_MIN, 0, 0},
      {0, 1, -50, 150, -20, 50},       {0, 1, 10, 20, 30, -10},        {0, 1, 10, 20, 30, 200},
      {0, 1, INT_MIN, 0, INT_MAX, INT_MIN}, {0, 1, 0, INT_MAX, 0, INT_MAX}, {0, -1, 10, 10, 10, 10},
      {0, 3, 10, 10, 10, 10},          {0, 99, -50, 200, 0, 0},
  };
  static const int32_t kHeights[] = {1, 2, 576};
  for (const FilterSettings& s : kSettings)
    for (int32_t height : kHeights) {
      SCOPED_TRACE(testing::Message() << "type " << s.maskType << " parameters " << s.param1 << ", " << s.param2
                                      << ", " << s.param3 << ", " << s.param4 << ", height " << height);
      SetFilterVariables(s);
      BuildLineWidths(height, 720);
      const std::vector<int32_t> expected = reference::LineWidths(s, height, 720);
      for (int32_t i = 0; i < height; ++i) {
        // The bounds are checked apart from the reference, so a width outside the line fails even
        // if the builder and the reference agree on it.
        ASSERT_GE(lineWidths[i], 0) << "line " << i;
        ASSERT_LE(lineWidths[i], 720) << "line " << i;
        ASSERT_EQ(lineWidths[i], expected[i]) << "line " << i << ": got " << lineWidths[i] << ", expected "
                                              << expected[i];
      }
    }
}

TEST_F(QuadrelTablesTest, BlocksOfHalfWidthShowTheMiddleHalf) {
  BuildMappingBlocks(720);
  // A block's index is the visible width it is built for. 361 pixels cannot be centred in 720 on
  // whole pixels, so block 361 shows the same 360 pixels as block 360, with 180 masked on each
  // side.
  for (int32_t k : {360, 361}) {
    SCOPED_TRACE(testing::Message() << "block " << k);
    for (int32_t j = 0; j < 720; ++j) {
      const bool visible = !IsMasked(mappingBlocks[k][j]);
      ASSERT_EQ(visible, j >= 180 && j <= 539) << "output pixel " << j;
    }
  }
  // Output pixel 180 + n of block 360 shows source pixel 2n: every sample
  // with a weight is that pixel's luma, or its chroma of the output's kind.
  for (int32_t n = 0; n < 360; ++n) {
    // A line holds two samples per pixel in the order Y U Y V, so luma of pixel x is at 2x. The
    // source is even and starts a pixel pair, whose U is at 2 * source + 1 and V at 2 * source +
    // 3. Output pixel 181 has n = 1 and source 2: luma 4 and, being odd, V at 7.
    const int32_t j = 180 + n, source = 2 * n;
    const int32_t luma = 2 * source, chroma = 2 * (source + j % 2) + 1;
    const MapEntry& e = mappingBlocks[360][j];
    // A side with weight 0 adds nothing to the result, so its offsets are free to differ.
    const bool leftFits = e.weightLeft == 0 || (e.lumaLeft == luma && e.chromaLeft == chroma);
    const bool rightFits = e.weightRight == 0 || (e.lumaRight == luma && e.chromaRight == chroma);
    ASSERT_TRUE(leftFits && rightFits) << "output pixel " << j << ": got " << e << ", expected only luma " << luma
                                       << " and chroma " << chroma;
  }
}

struct EntryCase {
  const char* name;
  // Source position in pixels. Its fraction sets the weight of the right sample out of 1024: 24.25
  // gives 768 left and 256 right. A whole position uses the same sample twice at 512 each.
  double h;
  // The parity of the output pixel picks the chroma kind, U for even and V for odd.
  int32_t j;
  int32_t width;
  MapEntry expected;
};

TEST_F(QuadrelTablesTest, EntryRule) {
  // Expected entries list luma left and right, chroma left and right, then the two weights. At
  // 25.5 the neighbours are pixels 25 and 26, in different pairs, so U comes from 49 and 53. In
  // the odd width 719, pixel 718 has no partner: its V would be at 1439, past the last offset
  // 1437, so the V of the pair before it, 1435, is used.
  static const EntryCase kCases[] = {
      {"whole position, U", 26.0, 12, 720, {52, 52, 53, 53, 512, 512}},
      {"whole position, V", 26.0, 13, 720, {52, 52, 55, 55, 512, 512}},
      {"inside a pixel pair: one chroma sample", 24.25, 13, 720, {48, 50, 51, 51, 768, 256}},
      {"between pixel pairs: chroma of both pairs", 25.5, 12, 720, {50, 52, 49, 53, 512, 512}},
      {"past the last pixel: the last luma and V", 719.5, 1, 720, {1438, 1438, 1439, 1439, 512, 512}},
      {"odd width: the last V, not the one past the line", 718.0, 1, 719, {1436, 1436, 1435, 1435, 512, 512}},
  };
  for (const EntryCase& c : kCases) {
    const MapEntry got = MakeMapEntry(c.h, c.j, c.width);
    EXPECT_TRUE(SameEntry(got, c.expected)) << c.name << ": got " << got << ", expected " << c.expected;
  }
}

TEST_F(QuadrelTablesTest, NarrowestBlocks) {
  struct Case {
    int32_t width;
    int32_t k;
    int32_t visiblePixel;  // -1: none
  };
  // A single pixel can be centred only in an odd width: block 1 of width 719 shows pixel 359,
  // while block 1 of width 720 shows nothing.
  static const Case kCases[] = {{720, 0, -1}, {720, 1, -1}, {719, 0, -1}, {719, 1, 359}, {1, 1, 0}, {1, 0, -1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "block " << c.k << " of width " << c.width);
    BuildMappingBlocks(c.width);
    for (int32_t j = 0; j < c.width; ++j)
      ASSERT_EQ(!IsMasked(mappingBlocks[c.k][j]), j == c.visiblePixel) << "output pixel " << j;
    if (c.visiblePixel >= 0) {
      const MapEntry& e = mappingBlocks[c.k][c.visiblePixel];
      EXPECT_EQ(e.lumaLeft, 2 * c.visiblePixel) << "the one pixel shows the middle of the line";
    }
  }
}

struct StretchCase {
  int32_t j;
  MapEntry expected;
};

TEST_F(QuadrelTablesTest, StretchEntriesOfTheWorkedPixels) {
  // Pixel 1 has a right weight of 684 / 1024, so it shows source position 0.668, while pixel 360
  // shows its own position unchanged.
  static const StretchCase kCases[] = {
      {0, {0, 0, 1, 1, 512, 512}},
      {1, {0, 2, 3, 3, 340, 684}},
      {360, {720, 720, 721, 721, 512, 512}},
      // The last pixel lies past the last source pixel: its right samples are
      // the line's last luma and last V.
      {719, {1438, 1438, 1439, 1439, 684, 340}},
  };
  SetFilterVariables({0, 2, 0, 0, 0, 0});
  BuildMappingBlocks(720);
  for (const StretchCase& c : kCases) {
    // The stretch is stored in the block whose index is the full width, in place of the
    // unstretched full-width line.
    const MapEntry& got = mappingBlocks[720][c.j];
    EXPECT_TRUE(SameEntry(got, c.expected)) << "output pixel " << c.j << ": got " << got << ", expected "
                                            << c.expected;
  }
}

TEST_F(QuadrelTablesTest, StretchBuildsOnlyItsBlock) {
  BuildMappingBlocks(720);
  // The entries are copied by value before the second build; references would follow any change
  // and the comparisons could not fail.
  const MapEntry before = mappingBlocks[500][300];
  MapEntry previousWidthBlock[2] = {mappingBlocks[719][0], mappingBlocks[719][718]};
  SetFilterVariables({0, 2, 0, 0, 0, 0});
  BuildMappingBlocks(720);
  EXPECT_TRUE(SameEntry(mappingBlocks[500][300], before));
  EXPECT_TRUE(SameEntry(mappingBlocks[719][0], previousWidthBlock[0]));
  EXPECT_TRUE(SameEntry(mappingBlocks[719][718], previousWidthBlock[1]));
  // Without this check a second build that did nothing would pass the test.
  EXPECT_TRUE(SameEntry(mappingBlocks[720][1], (MapEntry{0, 2, 3, 3, 340, 684})));
}

static const int32_t kBlockWidths[] = {1, 2, 3, 4, 5, 7, 16, 33, 100, 345, 352, 719, 720, 767, 768};

using QuadrelTableFormsTest = FilterFormTest;
INSTANTIATE_FOR_EVERY_FORM(QuadrelTableFormsTest);

// Every form of the builder gives the reference's blocks, also where a block
// is built over one of another width (its masked entries are then written
// only where the earlier ones were not masked): the widths go up and down.
TEST_P(QuadrelTableFormsTest, BlocksMatchTheReference) {
  static const int32_t kWidths[] = {768, 640, 680, 720, 345, 767, 1, 2, 352, 719, 3, 100, 33, 720, 16, 5, 7, 4};
  for (int32_t width : kWidths) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    // The round before left MaskType at 2, under which just one block is built, so it has to go
    // back to 0 before the full set is built.
    MaskType = 0;
    BuildMappingBlocks(width);
    // Indices run from 0 to width inclusive, which makes width + 1 blocks.
    for (int32_t k = 0; k <= width; ++k)
      for (int32_t j = 0; j < width; ++j) {
        const MapEntry expected = reference::BlockEntry(width, k, j);
        ASSERT_TRUE(SameEntry(mappingBlocks[k][j], expected))
            << "block " << k << ", pixel " << j << ": got " << mappingBlocks[k][j] << ", expected " << expected;
      }
    // The stretch overwrites block width, so it is built after the plain blocks have been
    // compared.
    MaskType = 2;
    BuildMappingBlocks(width);
    for (int32_t j = 0; j < width; ++j) {
      const MapEntry expected = reference::StretchEntry(width, j);
      ASSERT_TRUE(SameEntry(mappingBlocks[width][j], expected))
          << "stretch pixel " << j << ": got " << mappingBlocks[width][j] << ", expected " << expected;
    }
  }
}

// Every sample lies inside the line, of the right kind, for even and odd
// widths, in every block and in the stretch.
TEST_F(QuadrelTablesTest, EverySampleLiesInsideTheLine) {
  for (int32_t width : kBlockWidths) {
    SCOPED_TRACE(testing::Message() << "width " << width);
    // The check returns a bool because a fatal assertion inside it would leave just the lambda,
    // and needs a void return. The caller's ASSERT_TRUE then ends the test at the first bad entry.
    // Chroma kind is read from (offset - 1) / 2: offset 5 gives 2, even, a U; offset 7 gives 3,
    // odd, a V.
    auto check = [width](const MapEntry& e, int32_t k, int32_t j) {
      const int32_t end = 2 * width;
      const int32_t offsets[4] = {e.lumaLeft, e.lumaRight, e.chromaLeft, e.chromaRight};
      for (int32_t n = 0; n < 4; ++n) {
        if (offsets[n] < 0 || offsets[n] >= end) {
          ADD_FAILURE() << "block " << k << ", pixel " << j << ": offset " << offsets[n] << " outside 0.." << end - 1;
          return false;
        }
      }
      // Luma offsets are even; chroma ones odd and of output pixel j's kind (U or V).
      if ((e.lumaLeft | e.lumaRight) & 1 || (((e.chromaLeft - 1) / 2) & 1) != (j & 1) ||
          (((e.chromaRight - 1) / 2) & 1) != (j & 1) || !(e.chromaLeft & 1) || !(e.chromaRight & 1)) {
        ADD_FAILURE() << "block " << k << ", pixel " << j << ": samples of the wrong kind " << e;
        return false;
      }
      // Rounded separately, the two weights add up to 1024 give or take one.
      const int32_t sum = e.weightLeft + e.weightRight;
      if (sum < 1023 || sum > 1025) {
        ADD_FAILURE() << "block " << k << ", pixel " << j << ": weights add up to " << sum;
        return false;
      }
      return true;
    };
    MaskType = 0;
    BuildMappingBlocks(width);
    for (int32_t k = 0; k <= width; ++k)
      for (int32_t j = 0; j < width; ++j)
        if (!IsMasked(mappingBlocks[k][j])) {
          ASSERT_TRUE(check(mappingBlocks[k][j], k, j));
        }
    MaskType = 2;
    BuildMappingBlocks(width);
    // Masked entries are not skipped here, since the stretch has to fill the line from end to end.
    for (int32_t j = 0; j < width; ++j) ASSERT_TRUE(check(mappingBlocks[width][j], width, j));
  }
}

}  // namespace
