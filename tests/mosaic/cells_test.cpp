// The pixel core of the mosaic: cell geometry, clearing, sampling, pair
// writing, and the fast shrink against the pixel-by-pixel procedure.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/block_divider.h"
#include "core/cells.h"
#include "yuy2_picture.h"

namespace {

using vitrel::kPlaneLineBytes;
using vitrel::kPlaneLines;
using vitrel::ShrinkFormName;

// Two planes' worth of bytes: one plane and a guard behind it that no write
// may reach.
constexpr size_t kPlaneBytes = static_cast<size_t>(kPlaneLines) * kPlaneLineBytes;
constexpr size_t kGuardBytes = 2 * kPlaneLineBytes;
constexpr uint8_t kUntouched = 0xA5;

class Plane {
 public:
  explicit Plane(uint8_t fill = kUntouched) : bytes(kPlaneBytes + kGuardBytes, fill) {}
  uint8_t* Data() { return bytes.data(); }
  uint8_t* Line(int32_t y) { return bytes.data() + static_cast<size_t>(y) * kPlaneLineBytes; }
  bool GuardIntact() const {
    return std::all_of(bytes.begin() + kPlaneBytes, bytes.end(), [](uint8_t b) { return b == kUntouched; });
  }
  const std::vector<uint8_t>& Bytes() const { return bytes; }

 private:
  std::vector<uint8_t> bytes;
};

std::string Describe(const vitrel::CellGeometry& cell) {
  std::ostringstream text;
  text << "left " << cell.left << ", top " << cell.top << ", " << cell.pixels << " pixels, " << cell.lines
       << " lines";
  return text.str();
}

// The first differing byte of two planes, as "line L byte B: got X, expected Y".
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& expected) {
  auto at = std::mismatch(got.begin(), got.end(), expected.begin());
  if (at.first == got.end()) return "";
  size_t offset = static_cast<size_t>(at.first - got.begin());
  std::ostringstream text;
  text << "line " << offset / kPlaneLineBytes << " byte " << offset % kPlaneLineBytes << ": got "
       << int(*at.first) << ", expected " << int(*at.second);
  return text.str();
}

// The forms of the fast shrink that this build and processor run.
std::vector<vitrel::ShrinkForm> AvailableForms() {
  std::vector<vitrel::ShrinkForm> forms;
  for (auto form : {vitrel::ShrinkForm::kPortable, vitrel::ShrinkForm::kSse2, vitrel::ShrinkForm::kAvx2})
    if (vitrel::ShrinkFormAvailable(form)) forms.push_back(form);
  return forms;
}

TEST(CellGeometry, PlacesEachCellAsTheProcedureSays) {
  static const struct {
    int32_t width, lines;
    uint32_t rows, columns, cell;
    vitrel::CellGeometry expected;
  } cases[] = {
      // 720 x 288 in 2 x 3: pitch 238, every cell 239 pixels and 144 lines.
      {720, 288, 2, 3, 0, {0, 0, 239, 144}},
      {720, 288, 2, 3, 1, {238, 0, 239, 144}},
      {720, 288, 2, 3, 2, {476, 0, 239, 144}},
      {720, 288, 2, 3, 3, {0, 144, 239, 144}},
      {720, 288, 2, 3, 5, {476, 144, 239, 144}},
      // 10 x 10: pitch 71, odd products lowered to an even pixel.
      {720, 288, 10, 10, 0, {0, 0, 72, 29}},
      {720, 288, 10, 10, 1, {70, 0, 72, 29}},
      {720, 288, 10, 10, 2, {142, 0, 72, 29}},
      {720, 288, 10, 10, 3, {212, 0, 72, 29}},
      {720, 288, 10, 10, 4, {284, 0, 72, 29}},
      {720, 288, 10, 10, 5, {354, 0, 72, 29}},
      {720, 288, 10, 10, 6, {426, 0, 72, 29}},
      {720, 288, 10, 10, 7, {496, 0, 72, 29}},
      {720, 288, 10, 10, 8, {568, 0, 72, 29}},
      {720, 288, 10, 10, 9, {638, 0, 72, 29}},
      {720, 288, 10, 10, 90, {0, 252, 72, 29}},
      {720, 288, 10, 10, 99, {638, 252, 72, 29}},
      // Nothing is drawn from a width of 4 or less or without lines.
      {4, 288, 2, 3, 0, {0, 0, 0, 0}},
      {5, 288, 1, 1, 0, {0, 0, 1, 288}},
      {720, 0, 2, 3, 0, {0, 0, 0, 0}},
      {720, -2, 2, 3, 0, {0, 0, 0, 0}},
      // Larger pictures are composed from their top-left 1024 x 600 pixels.
      {1920, 1080, 2, 3, 5, {680, 300, 340, 300}},
      {1024, 600, 2, 3, 5, {680, 300, 340, 300}},
      // A cell below the grid (the grid made smaller while it is drawn) is cut
      // at the bottom of the picture.
      {720, 288, 2, 3, 9, {0, 0, 239, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.lines << ", " << c.rows << " x " << c.columns
                                    << ", cell " << c.cell);
    vitrel::CellGeometry got = vitrel::CellOf(c.width, c.lines, c.rows, c.columns, c.cell);
    EXPECT_EQ(Describe(got), Describe(c.expected));
  }
}

// Every cell's writes cover pixels left to left + pixels (the last sample
// also writes its neighbour) on lines top to top + lines - 1, and nothing else.
TEST(CellGeometry, CellWritesStayInTheirRectangle) {
  static const struct {
    int32_t width, lines;
    uint32_t rows, columns, cell;
    int32_t firstPixel, lastPixel, firstLine, lastLine;
  } cases[] = {
      {720, 288, 2, 3, 0, 0, 239, 0, 143},  // cells 0 and 1 both write pixels 238 and 239
      {720, 288, 2, 3, 1, 238, 477, 0, 143},
      {720, 288, 2, 3, 5, 476, 715, 144, 287},
      {720, 288, 10, 10, 99, 638, 710, 252, 280},
      {719, 287, 2, 3, 4, 238, 477, 143, 286},
      {719, 287, 10, 10, 99, 638, 710, 252, 280},
  };
  Yuy2Picture picture(1024, 600);
  picture.Fill(0x40);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.lines << ", " << c.rows << " x " << c.columns
                                    << ", cell " << c.cell);
    Plane plane;
    vitrel::ShrinkIntoCell({picture.Lines(), plane.Data(), c.width, c.lines, c.rows, c.columns, c.cell, false});
    int32_t firstPixel = INT32_MAX, lastPixel = -1, firstLine = INT32_MAX, lastLine = -1;
    for (int32_t y = 0; y < kPlaneLines; ++y) {
      for (int32_t i = 0; i < kPlaneLineBytes; ++i) {
        if (plane.Line(y)[i] == kUntouched) continue;
        firstPixel = std::min(firstPixel, i / 2);
        lastPixel = std::max(lastPixel, i / 2);
        firstLine = std::min(firstLine, y);
        lastLine = std::max(lastLine, y);
      }
    }
    EXPECT_EQ(firstPixel, c.firstPixel) << "first pixel written";
    EXPECT_EQ(lastPixel, c.lastPixel) << "last pixel written";
    EXPECT_EQ(firstLine, c.firstLine) << "first line written";
    EXPECT_EQ(lastLine, c.lastLine) << "last line written";
  }
}

TEST(ClearPlane, FillsTheUsedAreaWithDarkGrey) {
  static const struct {
    int32_t width, lines;
    int32_t clearedBytes, clearedLines;
  } cases[] = {
      {720, 288, 1440, 288},
      {719, 288, 1438, 288},  // the last pixel of the line is 0x30 0x80
      {1, 3, 2, 3},
      {0, 288, 0, 0},
      {-6, 288, 0, 0},
      {720, 0, 0, 0},
      {1500, 700, 2048, 600},  // bounded by the plane
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "width " << c.width << ", " << c.lines << " lines");
    Plane plane;
    vitrel::ClearPlaneLines(plane.Data(), c.width, c.lines);
    for (int32_t y = 0; y < kPlaneLines; ++y) {
      for (int32_t i = 0; i < kPlaneLineBytes; ++i) {
        const bool cleared = y < c.clearedLines && i < c.clearedBytes;
        const int expected = cleared ? (i % 2 ? 0x80 : 0x30) : kUntouched;
        if (plane.Line(y)[i] != expected) {
          FAIL() << "line " << y << " byte " << i << ": got " << int(plane.Line(y)[i]) << ", expected " << expected;
        }
      }
    }
    EXPECT_TRUE(plane.GuardIntact());
  }
}

TEST(SamplePixel, ReadsTheLumaOfThePixelAndTheChromaOfItsPair) {
  static const struct {
    uint32_t x;
    int luma, u, v;  // byte positions in the line
  } cases[] = {
      {0, 0, 1, 3}, {1, 2, 1, 3}, {2, 4, 5, 7}, {3, 6, 5, 7}, {4, 8, 9, 11}, {5, 10, 9, 11}, {101, 202, 201, 203},
  };
  Yuy2Picture picture(128, 2);
  picture.FillWithBytePositions();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "x " << c.x);
    vitrel::Sample got = vitrel::SamplePixel(picture.Lines(), c.x, 1);
    EXPECT_EQ(int(got.luma), c.luma) << "luma byte";
    EXPECT_EQ(int(got.u), c.u) << "U byte";
    EXPECT_EQ(int(got.v), c.v) << "V byte";
  }
}

TEST(SampleBlock, IsTheMeanOfTheBlockRoundedDown) {
  // 3 x 2 block: lumas 16, 16, 17 / 17, 17, 17 (100 / 6); U 60, 60, 100 /
  // 100, 100, 100 (520 / 6); V 30, 30, 200 / 200, 200, 200 (860 / 6).
  Yuy2Picture picture(16, 4);
  picture.Fill(100);
  static const int lumas[2][3] = {{16, 16, 17}, {17, 17, 17}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 3; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(lumas[y][x]), 100, 200);
  picture.SetPixel(0, 0, 16, 60, 30);
  vitrel::Sample got = vitrel::SampleBlock(picture.Lines(), 0, 0, 2, 3, 16, 4);
  EXPECT_EQ(int(got.luma), 16);
  EXPECT_EQ(int(got.u), 86);
  EXPECT_EQ(int(got.v), 143);
}

TEST(SampleBlock, AtTheEdgesAveragesOnlyThePixelsInsideThePicture) {
  // A 26 x 5 picture whose pixels have luma 16 + (x + y) mod 2 and chroma 100
  // and 200, in a buffer of pixels of 250 that a block must not see.
  Yuy2Picture picture(32, 8);
  picture.Fill(250);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 26; ++x) picture.SetPixel(x, y, static_cast<uint8_t>(16 + (x + y) % 2), 100, 200);

  static const struct {
    const char* name;
    uint32_t x, y, rows, columns;
    int luma;
  } cases[] = {
      {"inside: 17, 16 / 16, 17", 0, 1, 2, 2, 16},
      {"past the right edge: pixels 20 to 25 of 10 (99 / 6)", 20, 1, 1, 10, 16},
      {"below the last line: lines 3 and 4 of 3 (33 / 2)", 4, 3, 3, 1, 16},
      {"both: pixels 24 and 25 of line 4 (33 / 2)", 24, 4, 10, 10, 16},
      {"both: pixel 25 of line 4 alone", 25, 4, 2, 2, 17},
      {"one pixel", 2, 1, 1, 1, 17},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vitrel::Sample got = vitrel::SampleBlock(picture.Lines(), c.x, c.y, c.rows, c.columns, 26, 5);
    EXPECT_EQ(int(got.luma), c.luma) << "luma";
    EXPECT_EQ(int(got.u), 100) << "U";
    EXPECT_EQ(int(got.v), 200) << "V";
  }
}

TEST(PutPixel, WritesPairsAsTheSequenceOfSamplesArrives) {
  struct Write {
    int32_t x;
    uint8_t luma, v, u;
  };
  static const struct {
    const char* name;
    int32_t width;
    std::vector<Write> writes;
    std::vector<int> expected;  // bytes 0 to 9 of the line afterwards; the line starts as 1, 2, 3, ...
  } cases[] = {
      {"even pixel: both lumas, then U and V", 8, {{0, 10, 20, 30}}, {10, 30, 10, 20, 5, 6, 7, 8, 9, 10}},
      {"even then odd: the pair, and two bytes in the next pair",
       8,
       {{0, 10, 20, 30}, {1, 40, 51, 61}},
       {10, 30, 40, 35, 10, 45, 7, 8, 9, 10}},
      {"the next even pixel overwrites those two bytes",
       8,
       {{0, 10, 20, 30}, {1, 40, 51, 61}, {2, 70, 80, 90}},
       {10, 30, 40, 35, 70, 90, 70, 80, 9, 10}},
      {"odd pixel at width - 1 writes nothing", 4, {{2, 10, 20, 30}, {3, 40, 50, 60}}, {1, 2, 3, 4, 10, 30, 10, 20, 9, 10}},
      {"odd pixel past the width writes nothing", 4, {{3, 40, 50, 60}}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"odd pixel at width - 2 writes", 5, {{3, 40, 50, 60}}, {1, 2, 3, 4, 5, 6, 40, 29, 7, 33}},
      {"even pixel at width - 1 still writes four bytes", 5, {{4, 10, 20, 30}}, {1, 2, 3, 4, 5, 6, 7, 8, 10, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t line[16];
    for (int i = 0; i < 16; ++i) line[i] = static_cast<uint8_t>(i + 1);
    for (const Write& w : c.writes) vitrel::PutPixel(line, w.x, c.width, w.luma, w.v, w.u);
    for (size_t i = 0; i < c.expected.size(); ++i)
      EXPECT_EQ(int(line[i]), c.expected[i]) << "byte " << i << ": got " << int(line[i]) << ", expected "
                                             << c.expected[i];
  }
}

// The fast shrink writes whole pairs; in every form its output must be the
// pixel-by-pixel procedure's, byte for byte, whatever the picture size, grid
// and cell. Each form's plane and the reference plane start alike and stay
// alike, so each case compares the whole plane.
TEST(ShrinkIntoCell, MatchesThePixelByPixelProcedure) {
  static const struct {
    int32_t width, lines;
  } sizes[] = {{6, 1}, {7, 3}, {9, 5}, {10, 11}, {64, 17}, {101, 30}, {719, 287}, {720, 288}, {1024, 600}};
  const std::vector<vitrel::ShrinkForm> forms = AvailableForms();
  std::vector<Plane> fast(forms.size(), Plane(0x5A));
  Plane reference(0x5A);
  for (const auto& size : sizes) {
    Yuy2Picture picture(size.width, size.lines);
    picture.FillRandom(static_cast<uint32_t>(size.width * 31 + size.lines));
    for (uint32_t rows = 1; rows <= 10; ++rows) {
      for (uint32_t columns = 1; columns <= 10; ++columns) {
        const uint32_t cells = rows * columns;
        for (uint32_t cell : {0u, cells / 2, cells - 1}) {
          for (bool high : {false, true}) {
            // High quality reads the whole picture for every cell: one cell
            // a grid of the large sizes.
            if (high && size.width * size.lines > 100000 && cell != cells - 1) continue;
            const vitrel::ShrinkJob job{picture.Lines(), nullptr, size.width, size.lines, rows, columns, cell, high};
            vitrel::ShrinkJob onReference = job;
            onReference.plane = reference.Data();
            vitrel::ShrinkIntoCellReference(onReference);
            for (size_t f = 0; f < forms.size(); ++f) {
              SCOPED_TRACE(testing::Message() << size.width << " x " << size.lines << ", " << rows << " x " << columns
                                              << ", cell " << cell << (high ? ", high, " : ", standard, ")
                                              << ShrinkFormName(forms[f]));
              vitrel::ShrinkJob onFast = job;
              onFast.plane = fast[f].Data();
              vitrel::ShrinkIntoCellAs(forms[f], onFast);
              if (memcmp(fast[f].Data(), reference.Data(), reference.Bytes().size()) != 0)
                FAIL() << FirstDifference(fast[f].Bytes(), reference.Bytes());
            }
          }
        }
      }
    }
  }
}

// The largest sums: every byte 255, and blocks cut at the edges, divided by
// every count that occurs.
TEST(ShrinkIntoCell, HighQualityMatchesTheProcedureAtFullScale) {
  Yuy2Picture picture(64, 29);
  picture.Fill(255);
  for (vitrel::ShrinkForm form : AvailableForms()) {
    Plane fast, reference;
    for (uint32_t rows = 1; rows <= 10; ++rows) {
      for (uint32_t columns = 1; columns <= 10; ++columns) {
        SCOPED_TRACE(testing::Message() << rows << " x " << columns << ", " << ShrinkFormName(form));
        for (uint32_t cell = 0; cell < rows * columns; ++cell) {
          vitrel::ShrinkIntoCellAs(form, {picture.Lines(), fast.Data(), 64, 29, rows, columns, cell, true});
          vitrel::ShrinkIntoCellReference({picture.Lines(), reference.Data(), 64, 29, rows, columns, cell, true});
        }
        if (memcmp(fast.Data(), reference.Data(), fast.Bytes().size()) != 0)
          FAIL() << FirstDifference(fast.Bytes(), reference.Bytes());
      }
    }
  }
}

// The vector forms take four or eight output pairs at a time where a pair's
// samples (both blocks in high quality) lie whole in the picture, the last
// group overlapping the one before, and leave the rest of a line to plain
// code: every grid in both qualities on widths around those boundaries, odd
// widths among them, and bands cut short at the bottom, against the
// portable form. Contents: random bytes, every byte 255 (the largest sums),
// and bytes alternating between 0 and 255 from pixel to pixel and line to
// line (means that round down hardest). The planes receive the same cells in
// the same order, so they stay alike; each case compares the lines of its
// cell.
TEST(ShrinkIntoCell, VectorFormsMatchThePortableFormOnEveryGrid) {
  static const struct {
    int32_t width, lines;
  } sizes[] = {{21, 4}, {37, 7}, {69, 3}, {86, 9}, {133, 11}, {166, 21}, {327, 19}, {360, 10}, {641, 13},
               {703, 17}, {719, 23}, {720, 5}, {721, 12}, {1023, 9}, {1024, 31}};
  enum Content { kRandom, kFullScale, kAlternating };
  std::vector<vitrel::ShrinkForm> forms = AvailableForms();
  forms.erase(forms.begin());  // the portable form itself
  if (forms.empty()) GTEST_SKIP() << "this build has no vector form";
  Plane portable;
  std::vector<Plane> vector(forms.size());
  for (const auto& size : sizes) {
    for (Content content : {kRandom, kFullScale, kAlternating}) {
      Yuy2Picture picture(size.width, size.lines);
      if (content == kRandom) picture.FillRandom(static_cast<uint32_t>(size.width + 7 * size.lines));
      if (content == kFullScale) picture.Fill(255);
      if (content == kAlternating) {
        for (int32_t y = 0; y < size.lines; ++y)
          for (int32_t i = 0; i < 2 * size.width; ++i) picture.Line(y)[i] = ((i / 2 + y) % 2) ? 255 : 0;
      }
      for (uint32_t rows = 1; rows <= 10; ++rows) {
        for (uint32_t columns = 1; columns <= 10; ++columns) {
          for (bool high : {false, true}) {
            const uint32_t cell = rows * columns - 1;
            const vitrel::CellGeometry geometry = vitrel::CellOf(size.width, size.lines, rows, columns, cell);
            const size_t from = static_cast<size_t>(geometry.top) * kPlaneLineBytes;
            const size_t bytes = static_cast<size_t>(geometry.lines) * kPlaneLineBytes;
            const vitrel::ShrinkJob job{picture.Lines(), nullptr, size.width, size.lines, rows, columns, cell, high};
            vitrel::ShrinkJob onPortable = job;
            onPortable.plane = portable.Data();
            vitrel::ShrinkIntoCellAs(vitrel::ShrinkForm::kPortable, onPortable);
            for (size_t f = 0; f < forms.size(); ++f) {
              SCOPED_TRACE(testing::Message() << size.width << " x " << size.lines << ", " << rows << " x "
                                              << columns << (high ? ", high" : ", standard") << ", content "
                                              << content << ", " << ShrinkFormName(forms[f]));
              vitrel::ShrinkJob onVector = job;
              onVector.plane = vector[f].Data();
              vitrel::ShrinkIntoCellAs(forms[f], onVector);
              if (memcmp(vector[f].Data() + from, portable.Data() + from, bytes) != 0)
                FAIL() << FirstDifference(vector[f].Bytes(), portable.Bytes());
            }
          }
        }
      }
    }
  }
  EXPECT_TRUE(portable.Bytes() == vector.front().Bytes()) << FirstDifference(vector.front().Bytes(), portable.Bytes());
}

#ifdef _WIN32
// X_Vitrel.dll's own build (clang in Microsoft's object model, the DLL's
// flags) compiles the same core: vitrel_render_msvc.dll beside this program
// holds its render, with each form selectable, and must give this build's
// bytes on every grid, in both qualities.
TEST(ShrinkIntoCell, TheDllsOwnBuildGivesTheSameBytesInEveryForm) {
  typedef void(__cdecl * DllShrink)(int form, const vitrel::ShrinkJob* job);
  HMODULE module = LoadLibraryA("vitrel_render_msvc.dll");
  ASSERT_NE(module, nullptr) << "vitrel_render_msvc.dll beside this program: error " << GetLastError();
  const DllShrink shrink =
      reinterpret_cast<DllShrink>(reinterpret_cast<void*>(GetProcAddress(module, "ShrinkIntoCellAsTheDllBuildsIt")));
  ASSERT_NE(shrink, nullptr) << "ShrinkIntoCellAsTheDllBuildsIt";
  static const struct {
    int32_t width, lines;
  } sizes[] = {{133, 11}, {719, 23}, {1024, 31}};
  Plane expected, got;
  for (const auto& size : sizes) {
    Yuy2Picture picture(size.width, size.lines);
    picture.FillRandom(static_cast<uint32_t>(size.width));
    for (uint32_t rows = 1; rows <= 10; ++rows) {
      for (uint32_t columns = 1; columns <= 10; ++columns) {
        for (bool high : {false, true}) {
          const vitrel::ShrinkJob job{picture.Lines(), nullptr, size.width, size.lines, rows, columns,
                                      rows * columns - 1, high};
          vitrel::ShrinkJob onExpected = job;
          onExpected.plane = expected.Data();
          vitrel::ShrinkIntoCellReference(onExpected);
          for (vitrel::ShrinkForm form : AvailableForms()) {
            SCOPED_TRACE(testing::Message() << size.width << " x " << size.lines << ", " << rows << " x "
                                            << columns << (high ? ", high, " : ", standard, ") << ShrinkFormName(form));
            vitrel::ShrinkJob onGot = job;
            onGot.plane = got.Data();
            shrink(static_cast<int>(form), &onGot);
            if (got.Bytes() != expected.Bytes()) FAIL() << FirstDifference(got.Bytes(), expected.Bytes());
          }
        }
      }
    }
  }
  FreeLibrary(module);
}
#endif

// Every sum that a block of 1 to 100 pixels can have, divided without a
// division: the quotient rounded down, as the procedure divides.
TEST(BlockDivider, IsExactForEverySumOfEveryBlock) {
  for (uint32_t count = 1; count <= 100; ++count) {
    const vitrel::BlockDivider divide(count);
    for (uint32_t sum = 0; sum <= 255 * count; ++sum) {
      if (divide(sum) != sum / count)
        FAIL() << sum << " / " << count << ": got " << int(divide(sum)) << ", expected " << sum / count;
    }
  }
}

// The settings allow grids of up to 10 x 10; a larger one, which only a
// caller of the core can ask for, is still drawn as the procedure draws it.
// With 20 rows of 10 columns a block has 200 pixels: all 255 but one of 254
// sum to 50999, whose mean 254.995 must round down to 254.
TEST(ShrinkIntoCell, GridsBeyondTenByTenGiveTheProcedureBytes) {
  static const struct {
    uint32_t rows, columns;
  } grids[] = {{20, 10}, {10, 20}, {13, 13}};
  Yuy2Picture picture(400, 60);
  picture.Fill(255);
  for (int32_t y = 0; y < 60; y += 20)
    for (int32_t x = 0; x < 400; x += 20) picture.SetPixel(x + 3, y + 5, 254, 254, 254);
  for (const auto& grid : grids) {
    for (vitrel::ShrinkForm form : AvailableForms()) {
      SCOPED_TRACE(testing::Message() << grid.rows << " x " << grid.columns << ", " << ShrinkFormName(form));
      Plane got, expected;
      const vitrel::ShrinkJob job{picture.Lines(), got.Data(), 400, 60, grid.rows, grid.columns, 0, true};
      vitrel::ShrinkIntoCellAs(form, job);
      vitrel::ShrinkJob onExpected = job;
      onExpected.plane = expected.Data();
      vitrel::ShrinkIntoCellReference(onExpected);
      EXPECT_EQ(FirstDifference(got.Bytes(), expected.Bytes()), "");
    }
  }
}

// In a line of odd width the last pixel has no whole pair inside the line's
// 2 x width bytes: a high-quality block averages the pixels before it only.
TEST(ShrinkIntoCell, HighQualityLeavesOutTheHalfPairOfAnOddWidth) {
  // 11 pixels, 6 columns: samples 0 and 6; the block of sample 6 would reach
  // pixel 10, whose V lies past the line.
  Yuy2Picture picture(11, 1, 250);
  picture.Fill(20);
  picture.SetPixel(10, 0, 120, 20, 20);
  for (auto shrink : {vitrel::ShrinkIntoCell, vitrel::ShrinkIntoCellReference}) {
    Plane plane;
    shrink({picture.Lines(), plane.Data(), 11, 1, 1, 6, 0, true});
    // Sample 6 is pixel 1 of the cell: the luma of the pair's odd pixel.
    EXPECT_EQ(int(plane.Bytes()[2]), 20) << "got the mean of pixels 6 to 9 mixed with pixel 10 or the padding";
    EXPECT_EQ(int(plane.Bytes()[3]), 20) << "V";
  }
}

// A picture wider than 1024 pixels or with more than 600 lines is composed
// from its top-left 1024 x 600 part: the same bytes as that part alone, and
// nothing written past the plane or read past the host's 600-line table.
TEST(ShrinkIntoCell, LargePicturesAreBoundedByThePlane) {
  static const struct {
    int32_t width, lines;
  } sizes[] = {{1025, 600}, {1920, 600}, {1024, 601}, {1920, 1080}};
  Yuy2Picture large(1920, 600);
  large.FillRandom(3);
  Yuy2Picture part(1024, 600);
  for (int32_t y = 0; y < 600; ++y) memcpy(part.Line(y), large.Line(y), 2 * 1024 + 8);
  for (const auto& size : sizes) {
    for (uint32_t cell : {0u, 5u}) {
      for (bool high : {false, true}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.lines << ", cell " << cell
                                        << (high ? ", high" : ", standard"));
        Plane got, expected;
        vitrel::ShrinkIntoCell({large.Lines(), got.Data(), size.width, size.lines, 2, 3, cell, high});
        vitrel::ShrinkIntoCellReference({part.Lines(), expected.Data(), 1024, 600, 2, 3, cell, high});
        EXPECT_EQ(FirstDifference(got.Bytes(), expected.Bytes()), "");
        EXPECT_TRUE(got.GuardIntact());
      }
    }
  }
}

}  // namespace
