// The stand-in host with the real X_Vitrel.dll and FLT_Quadrel.dll, in
// scripted runs: what the snapshots show and what the log records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "channel_pictures.h"
#include "host_run.h"
#include "yuy2.h"

namespace {

// The mosaic's background before a cell is drawn (luma 0x30, neutral chroma)
// and the filter's mask (luma 16, neutral chroma), as the host shows them.
const Rgb kClearColour = YuvToRgb(0x30, 0x80, 0x80);
const Rgb kBlack = YuvToRgb(16, 128, 128);

// A colour field survives the trip to YUY2 and back within this much per
// component.
const int kColourTolerance = 4;

std::string Text(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool Near(Rgb a, Rgb b) {
  return std::abs(a.r - b.r) <= kColourTolerance && std::abs(a.g - b.g) <= kColourTolerance &&
         std::abs(a.b - b.b) <= kColourTolerance;
}

bool Same(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// The channel whose colour field the pixel shows, or -1.
int ChannelShown(Rgb pixel, int channelCount) {
  for (int channel = 0; channel < channelCount; ++channel)
    if (Near(pixel, ChannelColour(channel))) return channel;
  return -1;
}

// A point of the plain colour field of a picture, or of a mosaic cell: 15 %
// across and 12 % down from its top left corner, clear of the frame, the
// number and the ball.
int FieldX(int left, int width) { return left + width * 15 / 100; }
int FieldY(int top, int height) { return top + height * 12 / 100; }

void ExpectInOrder(const HostRun& run, const std::vector<std::string>& expected) {
  std::string missing;
  EXPECT_TRUE(InOrder(run.events, expected, &missing))
      << "the log lacks \"" << missing << "\" where expected";
}

void ExpectCompleted(const HostRun& run, uint32_t pictures) {
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  const std::string end = "end: " + std::to_string(pictures) + " pictures,";
  const auto last =
      std::find_if(run.events.begin(), run.events.end(),
                   [&](const std::string& event) { return event.rfind(end, 0) == 0; });
  EXPECT_NE(last, run.events.end())
      << "the log does not end the run after " << pictures << " pictures; output: " << run.output;
  EXPECT_NE(std::find(last, run.events.end(), "delete plug-in"), run.events.end())
      << "the plug-in was not deleted after the run";
  for (const std::string& event : run.events)
    EXPECT_NE(event.rfind("error: ", 0), 0u) << "the log reports " << event;
}

// The mosaic of a 3 x 3 grid over 720 x 576 interlaced pictures. The cells
// lie (720 - 4) div 3 = 238 pixels and 288 div 3 = 96 field lines apart; a
// snapshot shows every field line twice.
const int kColumns = 3, kRows = 3;
const int kCellPitch = (720 - 4) / kColumns;
const int kCellRows = 2 * (288 / kRows);

// Runs the mosaic: a pass over 3 x 3 cells from channel 1 at 200 ms a cell,
// a snapshot in the second pass, a double-click on the middle cell and a
// snapshot of the channel it tuned. Each test runs it in a folder of its own.
HostRun RunMosaic(const std::string& name) {
  RunSetup setup;
  setup.pictures = 171;
  setup.vitrelSettings = "3  3  200  1  0  0";
  setup.script =
      "1   command 31026\n"
      "150 snapshot pass\n"
      "151 dblclick 360 288   # the middle of the middle cell\n"
      "170 snapshot tuned\n";
  return RunHost(name, setup);
}

TEST(MosaicRun, EachCellOfAFinishedPassShowsItsChannel) {
  const HostRun run = RunMosaic("MosaicRun_Cells");
  ExpectCompleted(run, 171);
  // The run went through channels 1 to 9 and began the next pass before the snapshot.
  ExpectInOrder(
      run, {"Notify \"Vitrel start\"", "SetChannel 1 0 0", "SetChannel 2 0 0", "SetChannel 9 0 0",
            "tuned 9", "SetChannel 1 0 0", "tuned 1", "snapshot pass.png (output picture)"});
  const Snapshot pass = run.Read("pass");
  ASSERT_EQ(pass.width, 720);
  ASSERT_EQ(pass.height, 576);
  std::vector<int> shown;
  for (int cell = 0; cell < kColumns * kRows; ++cell) {
    SCOPED_TRACE("cell " + std::to_string(cell));
    const int x = FieldX(cell % kColumns * kCellPitch, kCellPitch);
    const int y = FieldY(cell / kColumns * kCellRows, kCellRows);
    const Rgb pixel = pass.At(x, y);
    const int channel = ChannelShown(pixel, 12);
    EXPECT_EQ(channel, cell + 1) << "got " << Text(pixel) << " at " << x << "," << y
                                 << ", expected channel " << cell + 1 << "'s "
                                 << Text(ChannelColour(cell + 1));
    shown.push_back(channel);
  }
  for (size_t i = 0; i < shown.size(); ++i)
    for (size_t j = i + 1; j < shown.size(); ++j)
      EXPECT_NE(shown[i], shown[j]) << "cells " << i << " and " << j << " show the same channel";
}

TEST(MosaicRun, DoubleClickOnACellTunesItsChannelAfterVitrelStop) {
  const HostRun run = RunMosaic("MosaicRun_DoubleClick");
  ExpectCompleted(run, 171);
  // The run began on channel 1, which it tunes again before the cell's channel 5.
  ExpectInOrder(
      run, {"dblclick 360 288", "Notify \"Vitrel stop\"", "SetChannel 1 0 0", "SetModeFlag 0 0",
            "SetChannel 5 1 1", "HandleMessage WM_LBUTTONDBLCLK 360 288 -> 1", "outputActive 0",
            "tuned 5", "snapshot tuned.png (picture)"});
  const Snapshot tuned = run.Read("tuned");
  ASSERT_EQ(tuned.width, 720);
  // The whole picture is channel 5's now, the mosaic is gone.
  for (const auto& point : {std::make_pair(FieldX(0, 720), FieldY(0, 576)),
                            std::make_pair(FieldX(480, 240), FieldY(384, 192))}) {
    const Rgb pixel = tuned.At(point.first, point.second);
    EXPECT_EQ(ChannelShown(pixel, 12), 5)
        << "got " << Text(pixel) << " at " << point.first << "," << point.second;
  }
}

// The main window's client area is the picture area, whole: the screen shows
// what the snapshot of the same picture holds, its bottom lines included, and
// the status bar lies below. Row by row from the bottom, the first row that
// differs is reported.
struct AreaCase {
  const char* name;
  const char* arguments;
  int width;
  int height;
};

void PrintTo(const AreaCase& c, std::ostream* out) { *out << c.name; }

class PictureArea : public testing::TestWithParam<AreaCase> {};

const AreaCase kAreaCases[] = {
    {"Interlaced", "", 720, 576},
    {"Progressive", "--format 640x480p --window 640x480", 640, 480},
};

TEST_P(PictureArea, TheScreenShowsThePictureWhole) {
  const AreaCase& c = GetParam();
  RunSetup setup;
  setup.arguments = c.arguments;
  setup.pictures = 3;
  setup.script =
      "2 snapshot picture\n"
      "2 screenshot screen\n";
  const HostRun run = RunHost(std::string("PictureArea_") + c.name, setup);
  ExpectCompleted(run, 3);
  const Snapshot picture = run.Read("picture");
  const Snapshot screen = run.Read("screen");
  ASSERT_EQ(picture.width, c.width);
  ASSERT_EQ(picture.height, c.height);
  ASSERT_EQ(screen.width, c.width);
  ASSERT_EQ(screen.height, c.height);
  for (int y = c.height - 1; y >= 0; --y) {
    int differing = 0, first = -1;
    for (int x = 0; x < c.width; ++x)
      if (!Same(screen.At(x, y), picture.At(x, y)) && differing++ == 0) first = x;
    if (differing > 0) {
      ADD_FAILURE() << "row " << y << " of the client area: " << differing << " of " << c.width
                    << " pixels differ from the picture, the first at x " << first << ": got "
                    << Text(screen.At(first, y)) << ", expected " << Text(picture.At(first, y));
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Host, PictureArea, testing::ValuesIn(kAreaCases),
                         [](const testing::TestParamInfo<AreaCase>& info) {
                           return std::string(info.param.name);
                         });

// A double-click reaches the mosaic plug-in in the coordinates of the
// picture area, which its hit test divides into the 3 x 3 cells of the
// client rectangle: (width div 3) x (height div 3) pixels each. The bottom
// row is hit down to the picture's last line; below the last whole cell no
// cell is hit.
struct ClickCase {
  const char* name;
  const char* window;
  int x;
  int y;
  int channel;  // the cell's channel, which the click tunes; 0: no cell, the run goes on
};

void PrintTo(const ClickCase& c, std::ostream* out) {
  *out << c.window << " at " << c.x << "," << c.y;
}

class MosaicClick : public testing::TestWithParam<ClickCase> {};

const ClickCase kClickCases[] = {
    {"BottomLeftOnTheLastLine", "720x576", 10, 575, 7},
    {"BottomRight", "720x576", 719, 560, 9},
    {"BottomMiddleOfASmallerWindow", "600x450", 399, 449, 8},
    {"MiddleRowOfASmallerWindow", "600x450", 599, 299, 6},
    {"BelowTheLastWholeCell", "601x452", 300, 450, 0},
};

TEST_P(MosaicClick, TunesTheChannelOfTheCellUnderThePoint) {
  const ClickCase& c = GetParam();
  const std::string point = std::to_string(c.x) + " " + std::to_string(c.y);
  RunSetup setup;
  setup.arguments = std::string("--window ") + c.window;
  setup.pictures = 171;
  setup.vitrelSettings = "3  3  200  1  0  0";
  setup.script =
      "1   command 31026\n"
      "151 dblclick " + point + "   # in the second pass: every cell holds its channel\n"
      "170 snapshot after\n";
  const HostRun run = RunHost(std::string("MosaicClick_") + c.name, setup);
  ExpectCompleted(run, 171);
  const std::string handled = "HandleMessage WM_LBUTTONDBLCLK " + point + " -> 1";
  if (c.channel == 0) {
    ExpectInOrder(run, {"dblclick " + point, handled, "snapshot after.png (output picture)"});
    for (const std::string& event : run.events)
      EXPECT_FALSE(event.rfind("SetChannel ", 0) == 0 && event.size() > 4 &&
                   event.compare(event.size() - 4, 4, " 1 1") == 0)
          << "the click tuned a cell: " << event;
    return;
  }
  const std::string channel = std::to_string(c.channel);
  ExpectInOrder(run, {"dblclick " + point, "Notify \"Vitrel stop\"",
                      "SetChannel " + channel + " 1 1", handled, "tuned " + channel,
                      "snapshot after.png (picture)"});
  const Snapshot after = run.Read("after");
  const Rgb pixel = after.At(FieldX(0, after.width), FieldY(0, after.height));
  EXPECT_EQ(ChannelShown(pixel, 12), c.channel) << "got " << Text(pixel);
}

INSTANTIATE_TEST_SUITE_P(Host, MosaicClick, testing::ValuesIn(kClickCases),
                         [](const testing::TestParamInfo<ClickCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(HostRun, RunAcceleratorTogglesTheRun) {
  RunSetup setup;
  setup.pictures = 31;
  setup.script =
      "0  snapshot before\n"
      "2  key X\n"
      "12 snapshot running\n"
      "20 key X\n"
      "30 snapshot stopped\n";
  const HostRun run = RunHost("RunAccelerator", setup);
  ExpectCompleted(run, 31);
  ExpectInOrder(run, {"key X", "Notify \"Vitrel start\"", "HandleMessage WM_COMMAND 31026 -> 1",
                      "outputActive 1", "snapshot running.png (output picture)", "key X",
                      "Notify \"Vitrel stop\"", "HandleMessage WM_COMMAND 31026 -> 1",
                      "outputActive 0", "snapshot stopped.png (picture)"});

  // The plug-in's first settings: 2 rows and 3 columns; during the run only
  // the first cell is drawn yet.
  const int top = FieldY(0, 288), first = FieldX(0, 238), second = FieldX(238, 238);
  struct Expected {
    const char* snapshot;
    int x;
    Rgb colour;
  };
  const Expected expected[] = {
      {"before", second, ChannelColour(1)},
      {"running", first, ChannelColour(1)},
      {"running", second, kClearColour},
      {"stopped", second, ChannelColour(1)},
  };
  for (const Expected& e : expected) {
    SCOPED_TRACE(std::string(e.snapshot) + " at x " + std::to_string(e.x));
    const Rgb pixel = run.Read(e.snapshot).At(e.x, top);
    EXPECT_TRUE(Near(pixel, e.colour)) << "got " << Text(pixel) << ", expected " << Text(e.colour);
  }
}

// The trapezoid's first width is W (50 - MaskParam1) / 25; line 1 lies one
// step of the slope lower and is centred between two black margins.
struct MarginCase {
  const char* format;
  int maskParam1;
  int width;
  int line1Row;  // its row in the snapshot: fields show each line twice
  int margin;    // black pixels at either end of line 1
};

void PrintTo(const MarginCase& c, std::ostream* out) {
  *out << c.format << " MaskParam1 " << c.maskParam1;
}

class TrapezoidMargins : public testing::TestWithParam<MarginCase> {};

// Line 1 of a 720 x 288 field: 576 + 144 / 287 rounds to 577, margins of 71.5
// pixels mask 72 on either side; of a 640 x 480 frame: 512 + 128 / 479 rounds
// to 512, margins of 64; with MaskParam1 25: 360 + 360 / 287 gives 361, 180 each.
const MarginCase kMarginCases[] = {
    {"720x576i", 10, 720, 2, 72},
    {"720x576i", 25, 720, 2, 180},
    {"640x480p", 10, 640, 1, 64},
};

TEST_P(TrapezoidMargins, FilterSettingChangedMidRunTakesEffectOnTheNextPicture) {
  const MarginCase& c = GetParam();
  RunSetup setup;
  setup.arguments = std::string("--format ") + c.format;
  setup.pictures = 21;
  setup.script =
      "0  filter on\n"
      "0  filter MaskType 0\n"
      "19 snapshot before\n"
      "20 filter MaskParam1 " +
      std::to_string(c.maskParam1) +
      "\n"
      "20 snapshot after\n";
  const HostRun run = RunHost(
      std::string("TrapezoidMargins_") + c.format + "_" + std::to_string(c.maskParam1), setup);
  ExpectCompleted(run, 21);
  ExpectInOrder(run, {"filter on", "snapshot before.png (picture)",
                      "filter MaskParam1 = " + std::to_string(c.maskParam1) + "; onChange -> 0",
                      "snapshot after.png (picture)"});

  const Snapshot before = run.Read("before");
  const Snapshot after = run.Read("after");
  ASSERT_EQ(before.width, c.width);
  ASSERT_EQ(after.width, c.width);
  for (int x = 0; x < c.width; ++x) {
    SCOPED_TRACE("pixel " + std::to_string(x) + " of line 1");
    const bool masked = x < c.margin || x >= c.width - c.margin;
    EXPECT_FALSE(Same(before.At(x, c.line1Row), kBlack)) << "black before the change";
    EXPECT_EQ(Same(after.At(x, c.line1Row), kBlack), masked)
        << "got " << Text(after.At(x, c.line1Row)) << ", expected "
        << (masked ? "black" : "the picture");
    // Line 0 is never corrected.
    EXPECT_FALSE(Same(after.At(x, 0), kBlack)) << "line 0 masked";
  }
}

INSTANTIATE_TEST_SUITE_P(Host, TrapezoidMargins, testing::ValuesIn(kMarginCases),
                         [](const testing::TestParamInfo<MarginCase>& info) {
                           return std::string(info.param.format) + "_MaskParam1_" +
                                  std::to_string(info.param.maskParam1);
                         });

// Pictures beyond what the plug-ins hold: the filter passes them through, the
// mosaic's output pictures hold 1024 pixels and 600 lines, shown black beyond.
struct SizeCase {
  const char* format;
  int width;
  int height;      // of the snapshot
  int blackFromX;  // the output picture is black from here on across ...
  int blackFromY;  // ... and from this row down
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.format; }

class UnusualSize : public testing::TestWithParam<SizeCase> {};

const SizeCase kSizeCases[] = {
    {"1100x576i", 1100, 576, 1024, 576},
    {"720x1202i", 720, 1202, 720, 1200},
};

TEST_P(UnusualSize, RunsWithoutACrash) {
  const SizeCase& c = GetParam();
  RunSetup setup;
  setup.arguments = std::string("--format ") + c.format;
  setup.pictures = 71;
  setup.vitrelSettings = "2  2  200  1  0  0";
  setup.script =
      "0  filter on\n"
      "0  filter MaskParam1 10\n"
      "0  snapshot live\n"
      "1  command 31026\n"
      "70 snapshot mosaic\n";
  const HostRun run = RunHost(std::string("UnusualSize_") + c.format, setup);
  ExpectCompleted(run, 71);
  ExpectInOrder(
      run, {"filter MaskParam1 = 10; onChange -> 0", "CorrectPicture -> 1000",
            "Notify \"Vitrel start\"", "SetChannel 4 0 0", "snapshot mosaic.png (output picture)"});

  const Snapshot live = run.Read("live");
  const Snapshot mosaic = run.Read("mosaic");
  ASSERT_EQ(live.width, c.width);
  ASSERT_EQ(live.height, c.height);
  ASSERT_EQ(mosaic.width, c.width);
  ASSERT_EQ(mosaic.height, c.height);
  // The live picture fills the whole size, and the filter left it as it was;
  // the first cell shows channel 1.
  EXPECT_EQ(ChannelShown(live.At(c.width * 95 / 100, FieldY(0, c.height)), 12), 1);
  EXPECT_FALSE(Same(live.At(0, 2), kBlack));
  EXPECT_FALSE(Same(live.At(c.width - 1, 2), kBlack));
  EXPECT_EQ(ChannelShown(mosaic.At(FieldX(0, c.blackFromX / 2), FieldY(0, c.blackFromY / 2)), 12),
            1);
  if (c.blackFromX < c.width) {
    EXPECT_TRUE(Same(mosaic.At(c.blackFromX, c.height / 2), Rgb{0, 0, 0}));
  }
  if (c.blackFromY < c.height) {
    EXPECT_TRUE(Same(mosaic.At(c.width / 2, c.blackFromY), Rgb{0, 0, 0}));
  }
}

INSTANTIATE_TEST_SUITE_P(Host, UnusualSize, testing::ValuesIn(kSizeCases),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.format);
                         });

// True when `text` holds `pieces` in this order.
bool SaysInOrder(const std::string& text, const std::vector<std::string>& pieces) {
  size_t at = 0;
  for (const std::string& piece : pieces) {
    at = text.find(piece, at);
    if (at == std::string::npos) return false;
    at += piece.size();
  }
  return true;
}

std::string Quoted(const std::vector<std::string>& pieces) {
  std::string text;
  for (const std::string& piece : pieces) text += (text.empty() ? "\"" : " ... \"") + piece + "\"";
  return text;
}

// The first event that begins with `lead` and holds `pieces`, or none.
const std::string* FindEvent(const HostRun& run, const std::string& lead,
                             const std::vector<std::string>& pieces) {
  for (const std::string& event : run.events)
    if (event.rfind(lead, 0) == 0 && SaysInOrder(event, pieces)) return &event;
  return nullptr;
}

// A plug-in that cannot be loaded is left out, with its menu, and the host
// runs with the other one; it says what is missing on its error output and
// in its log, and in its status bar which plug-in is missing. A scripted run
// ends with code 4 for it. Without either plug-in the host does not start.
enum UtilDll {
  kUtilBuilt,      // the host runs beside the util.dll of the build
  kUtilMissing,    // the host runs from a copy in the run's folder, without util.dll ...
  kUtilTruncated,  // ... or with the first 1000 bytes of util.dll beside it
};

struct LoadCase {
  const char* name;
  const char* mosaicFile;  // copied into the run's plug-in folder as X_Vitrel.dll, or none;
  const char* filterFile;  // ... as FLT_Quadrel.dll; kJunk: bytes that are no DLL
  UtilDll util;
  std::vector<std::string> says;  // what the message holds, in this order
  const char* menus;              // the menu bar it runs with; null: it does not start
  const char* notice;             // the status bar's summary of it
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class PluginLoad : public testing::TestWithParam<LoadCase> {};

const char kJunk[] = "junk";
const char kFilterOnlyMenus[] =
    "File [Channel up, Channel down, Exit] Filters [Quadrel (experimental), Settings...]";
const char kMosaicOnlyMenus[] =
    "File [Plug-in preferences..., Channel up, Channel down, Exit] "
    "Vitrel [Run, Preferences, About Vitrel]";
const char kWithoutMosaic[] = "; the host runs without the mosaic plug-in and its Vitrel menu";
const char kWithoutFilter[] = "; the host runs without the filter and its Filters menu";

const char kNoMosaic[] = "X_Vitrel.dll not loaded";
const char kNoFilter[] = "FLT_Quadrel.dll not loaded";

const LoadCase kLoadCases[] = {
    {"NoMosaicDll", nullptr, "FLT_Quadrel.dll", kUtilBuilt,
     {"cannot load X_Vitrel.dll from ", "\\plugins: there is no such file", kWithoutMosaic},
     kFilterOnlyMenus, kNoMosaic},
    {"NoFilterDll", "X_Vitrel.dll", nullptr, kUtilBuilt,
     {"cannot load FLT_Quadrel.dll from ", "\\plugins: there is no such file", kWithoutFilter},
     kMosaicOnlyMenus, kNoFilter},
    {"NoGetPlugin", "FLT_Quadrel.dll", "FLT_Quadrel.dll", kUtilBuilt,
     {"X_Vitrel.dll has no export GetPlugin", kWithoutMosaic}, kFilterOnlyMenus, kNoMosaic},
    {"NoGetFilterPluginInfo", "X_Vitrel.dll", "X_Vitrel.dll", kUtilBuilt,
     {"FLT_Quadrel.dll has no export GetFilterPluginInfo", kWithoutFilter}, kMosaicOnlyMenus,
     kNoFilter},
    // The system's text, with the file in place of its insert.
    {"DamagedMosaicDll", kJunk, "FLT_Quadrel.dll", kUtilBuilt,
     {"cannot load X_Vitrel.dll from ", "\\plugins: Bad EXE format for X_Vitrel.dll. (error 193)",
      kWithoutMosaic},
     kFilterOnlyMenus, kNoMosaic},
    {"DamagedFilterDll", "X_Vitrel.dll", kJunk, kUtilBuilt,
     {"cannot load FLT_Quadrel.dll from ",
      "\\plugins: Bad EXE format for FLT_Quadrel.dll. (error 193)", kWithoutFilter},
     kMosaicOnlyMenus, kNoFilter},
    // The file is there; what is missing is the DLL that it imports.
    {"NoUtilDll", "X_Vitrel.dll", "FLT_Quadrel.dll", kUtilMissing,
     {"cannot load X_Vitrel.dll from ",
      "\\plugins: it needs util.dll, which Windows looks for beside the program in ",
      ", in its own folders, in the current folder and on PATH, and does not find",
      kWithoutMosaic},
     kFilterOnlyMenus, kNoMosaic},
    // The DLL that it imports is there, but damaged: it is named with its
    // place and the system's text, as a damaged plug-in is.
    {"TruncatedUtilDll", "X_Vitrel.dll", "FLT_Quadrel.dll", kUtilTruncated,
     {"cannot load X_Vitrel.dll from ", "\\plugins: it needs util.dll (",
      "\\util.dll), which is not a valid DLL: Bad EXE format for util.dll. (error 193)",
      kWithoutMosaic},
     kFilterOnlyMenus, kNoMosaic},
    {"NoDlls", nullptr, nullptr, kUtilBuilt,
     {"cannot load X_Vitrel.dll from ", "\\plugins: there is no such file; ",
      "cannot load FLT_Quadrel.dll from ", "\\plugins: there is no such file; ",
      "the host has no plug-in to run"},
     nullptr, nullptr},
};

TEST_P(PluginLoad, LeavesOutWhatCannotBeLoaded) {
  const LoadCase& c = GetParam();
  const std::string folder = FreshRunFolder(std::string("PluginLoad_") + c.name);
  std::filesystem::create_directories(folder + "\\plugins");
  const std::string built = ProgramFolder() + "\\Plugins\\";
  const std::pair<const char*, const char*> files[] = {{c.mosaicFile, "X_Vitrel.dll"},
                                                       {c.filterFile, "FLT_Quadrel.dll"}};
  for (const auto& file : files) {
    const std::string to = folder + "\\plugins\\" + file.second;
    if (file.first == kJunk) {
      std::ofstream(to, std::ios::binary) << std::string(3000, 'x');
    } else if (file.first) {
      ASSERT_TRUE(CopyFileTo(built + file.first, to));
    }
  }
  RunSetup setup;
  setup.arguments = "--plugins plugins";
  setup.pictures = 5;
  setup.script = "1 snapshot shot\n";
  if (c.util != kUtilBuilt) {
    setup.program = folder + "\\standin_host.exe";
    ASSERT_TRUE(CopyFileTo(ProgramFolder() + "\\standin_host.exe", setup.program));
  }
  if (c.util == kUtilTruncated) {
    const std::string util = FileBytes(ProgramFolder() + "\\util.dll");
    ASSERT_GT(util.size(), 1000u);
    std::ofstream(folder + "\\util.dll", std::ios::binary) << util.substr(0, 1000);
  }
  const HostRun run = RunHost("", setup, folder);

  EXPECT_EQ(run.output.rfind("standin_host: ", 0), 0u) << run.output;
  EXPECT_TRUE(SaysInOrder(run.output, c.says))
      << "got \"" << run.output << "\", expected it to say " << Quoted(c.says);
  EXPECT_EQ(run.output.find("%1"), std::string::npos) << run.output;
  if (!c.menus) {
    EXPECT_EQ(run.exitCode, 3u) << run.output;
    EXPECT_FALSE(std::filesystem::exists(folder + "\\out\\shot.png"));
    return;
  }
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  ExpectInOrder(run, {std::string("menus: ") + c.menus, "snapshot shot.png (picture)",
                      "end: 5 pictures, DoVideoProcessing 0 times, 1 error"});
  EXPECT_NE(FindEvent(run, "error: ", c.says), nullptr)
      << "the log does not report " << Quoted(c.says);
  ExpectInOrder(run, {std::string("status \"") + c.notice + "\""});
  EXPECT_NE(run.output.find("standin_host: the scripted run of 5 pictures had 1 error"),
            std::string::npos)
      << run.output;
}

INSTANTIATE_TEST_SUITE_P(Host, PluginLoad, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) {
                           return std::string(info.param.name);
                         });

// What is wrong in standin_host.ini: the host goes on with the values it can
// use and says what it did, on its error output and in its log, and in its
// status bar how many values it did not use as written.
struct IniCase {
  const char* name;
  const char* ini;
  const char* problem;
  const char* applied;  // the log's line for what the host did with the value
};

void PrintTo(const IniCase& c, std::ostream* out) { *out << c.name; }

class IniProblem : public testing::TestWithParam<IniCase> {};

const IniCase kIniCases[] = {
    {"NotANumber", "[QuadrelFilter]\r\nMaskParam1=abc\r\n",
     "[QuadrelFilter] MaskParam1 = 'abc' is not a whole number; the filter keeps 0",
     "filter off"},
    {"AboveTheRange", "[QuadrelFilter]\r\nMaskParam2=150\r\n",
     "[QuadrelFilter] MaskParam2 = 150 lies outside 0 to 100; 100 is used",
     "filter MaskParam2 = 100; onChange -> 0"},
    {"BelowTheRange", "[QuadrelFilter]\r\nMaskType=-1\r\n",
     "[QuadrelFilter] MaskType = -1 lies outside 0 to 2; 0 is used",
     "filter MaskType = 0; onChange -> 0"},
    {"FilterOnNeither", "[StandinHost]\r\nFilterOn=yes\r\n",
     "[StandinHost] FilterOn = 'yes' is neither 0 nor 1; the filter is off", "filter off"},
};

TEST_P(IniProblem, IsSaidWhereAPersonLooks) {
  const IniCase& c = GetParam();
  RunSetup setup;
  setup.pictures = 3;
  setup.hostSettings = c.ini;
  const HostRun run = RunHost(std::string("IniProblem_") + c.name, setup);
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  const std::vector<std::string> says = {"\\standin_host.ini: ", c.problem};
  EXPECT_TRUE(SaysInOrder(run.output, {"standin_host: ", says[0], says[1]}))
      << "got \"" << run.output << "\", expected it to say " << Quoted(says);
  EXPECT_NE(FindEvent(run, "error: ", says), nullptr) << "the log does not report it";
  ExpectInOrder(run, {c.applied, "status \"standin_host.ini: 1 value not used as written\"",
                      "end: 3 pictures, DoVideoProcessing 0 times, 1 error"});
}

TEST(IniProblem, TwoAreCountedInTheStatusBar) {
  RunSetup setup;
  setup.pictures = 3;
  setup.hostSettings = "[QuadrelFilter]\r\nMaskParam1=abc\r\nMaskParam2=150\r\n";
  const HostRun run = RunHost("IniProblem_Two", setup);
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  EXPECT_EQ(std::count_if(run.events.begin(), run.events.end(),
                          [](const std::string& e) { return e.rfind("error: ", 0) == 0; }),
            2)
      << run.output;
  ExpectInOrder(run, {"status \"standin_host.ini: 2 values not used as written\"",
                      "end: 3 pictures, DoVideoProcessing 0 times, 2 errors"});
}

INSTANTIATE_TEST_SUITE_P(Host, IniProblem, testing::ValuesIn(kIniCases),
                         [](const testing::TestParamInfo<IniCase>& info) {
                           return std::string(info.param.name);
                         });

// A wrong argument, also when a person starts the host from a console: the
// host says why on its error output and exits with code 2 at once, without
// a message box that would wait for a click.
struct ArgumentCase {
  const char* name;
  const char* arguments;
  const char* message;
  bool scripted;
};

void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.arguments; }

class ArgumentError : public testing::TestWithParam<ArgumentCase> {};

const char kWindowRange[] = "--window needs WxH from 64x64 to 4096x4096, got '";

// frame.yuv, beside the host, holds 1000 bytes.
const ArgumentCase kArgumentCases[] = {
    {"WindowTooSmall", "--window 10x10", "--window needs WxH from 64x64 to 4096x4096, got '10x10'",
     false},
    {"WindowHuge", "--window 100000000x600", "got '100000000x600'", false},
    {"WindowNoSize", "--window wide", "got 'wide'", false},
    {"WindowSuffix", "--window 640x480p", "got '640x480p'", false},
    {"ChannelFileOfChannel0", "--channel-file 0=frame.yuv",
     "--channel-file: there is no channel 0; the channels are 1 to 11", false},
    {"ChannelFileBeyond", "--channels 5 --channel-file 5=frame.yuv",
     "--channel-file: there is no channel 5; the channels are 1 to 4", false},
    {"ChannelFileOfWrongSize", "--channel-file 2=frame.yuv",
     "--channel-file: frame.yuv holds 1000 bytes, not a whole number of YUY2 frames of 720x576, "
     "829440 bytes each",
     false},
    {"ProgressiveChannelFileOfWrongSize", "--progressive --channel-file 2=frame.yuv",
     "not a whole number of YUY2 frames of 640x480, 614400 bytes each", false},
    {"UnknownArgument", "--fullscreen", "unknown argument '--fullscreen'", false},
    {"ScriptedBadFormat", "--format 720x576", "--format needs WxHi or WxHp", true},
};

TEST_P(ArgumentError, SaysWhyAndExitsWithCode2) {
  const ArgumentCase& c = GetParam();
  const std::string folder = FreshRunFolder(std::string("ArgumentError_") + c.name);
  std::ofstream(folder + "\\frame.yuv", std::ios::binary) << std::string(1000, '\x80');
  RunSetup setup;
  setup.arguments = c.arguments;
  setup.scripted = c.scripted;
  setup.pictures = 5;
  setup.script = "1 snapshot never\n";
  const HostRun run = RunHost("", setup, folder);
  EXPECT_EQ(run.exitCode, 2u) << run.output;
  EXPECT_EQ(run.output.rfind("standin_host: ", 0), 0u) << run.output;
  EXPECT_NE(run.output.find(c.message), std::string::npos)
      << "got \"" << run.output << "\", expected it to say \"" << c.message << "\"";
  if (std::string(c.arguments).rfind("--window", 0) == 0) {
    EXPECT_NE(run.output.find(kWindowRange), std::string::npos)
        << "got \"" << run.output << "\", expected the range of " << kWindowRange;
  }
  EXPECT_FALSE(std::filesystem::exists(folder + "\\out\\never.png"));
}

INSTANTIATE_TEST_SUITE_P(Host, ArgumentError, testing::ValuesIn(kArgumentCases),
                         [](const testing::TestParamInfo<ArgumentCase>& info) {
                           return std::string(info.param.name);
                         });

// The preferences dialog answered by the script, and the settings file it
// leaves. The host has 12 channels: first channel 1 to 11 is valid.
struct PrefsCase {
  const char* name;
  const char* stored;  // the settings file before the run, or none
  const char* action;
  const char* answer;  // the host's line when it answers the dialog
  const char* file;    // the settings file after the run
};

void PrintTo(const PrefsCase& c, std::ostream* out) { *out << c.action; }

class PrefsAction : public testing::TestWithParam<PrefsCase> {};

const PrefsCase kPrefsCases[] = {
    {"Valid", nullptr, "prefs 4 5 300 7 1 1", "typed, OK", "4  5  300  7  1  1\r\n"},
    {"Highest", nullptr, "prefs 10 10 20000 11 0 0", "typed, OK", "10  10  20000  11  0  0\r\n"},
    {"Lowest", "5  4  2500  3  1  1", "prefs 1 1 1 1 0 0", "typed, OK", "1  1  1  1  0  0\r\n"},
    {"JustOutOfRange", nullptr, "prefs 11 0 20001 12 1 -1", "typed, OK", "2  3  1000  1  1  0\r\n"},
    {"LargeNumbers", nullptr, "prefs 99999999 50 0 0 0 1", "typed, OK", "2  3  1000  1  0  1\r\n"},
    {"CancelAfterTyping", "3  3  200  1  0  0", "prefs cancel 4 5 300 7 1 1", "typed, Cancel",
     "3  3  200  1  0  0\n"},
    {"CancelAsItOpens", "3  3  200  1  0  0", "prefs cancel", "as it opened, Cancel",
     "3  3  200  1  0  0\n"},
    {"OkAsItOpens", "5  4  2500  3  1  1", "prefs ok", "as it opened, OK",
     "5  4  2500  3  1  1\r\n"},
};

TEST_P(PrefsAction, TypesIntoTheDialogAndPressesTheButton) {
  const PrefsCase& c = GetParam();
  RunSetup setup;
  setup.pictures = 3;
  if (c.stored) setup.vitrelSettings = c.stored;
  setup.script = std::string("1 ") + c.action + "\n";
  const HostRun run = RunHost(std::string("PrefsAction_") + c.name, setup);
  ExpectCompleted(run, 3);
  ExpectInOrder(run, {"ShowPreferences", std::string("preferences dialog: ") + c.answer});
  const std::string file = FileBytes(run.folder + "\\Plugins\\Vitrel\\Vitrel.ini");
  EXPECT_EQ(file, c.file) << "got the settings file \"" << file << "\", expected \"" << c.file
                          << "\"";
}

INSTANTIATE_TEST_SUITE_P(Host, PrefsAction, testing::ValuesIn(kPrefsCases),
                         [](const testing::TestParamInfo<PrefsCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(PrefsAction, OkDuringARunRestartsTheRun) {
  RunSetup setup;
  setup.pictures = 30;
  setup.script =
      "1  key X\n"
      "20 prefs 2 2 100 1 0 0\n";
  const HostRun run = RunHost("PrefsAction_DuringARun", setup);
  ExpectCompleted(run, 30);
  ExpectInOrder(run, {"Notify \"Vitrel start\"", "preferences dialog: typed, OK",
                      "Notify \"Vitrel stop\"", "Notify \"Vitrel start\"", "tuned 1",
                      // the next cell after 100 ms, no longer 1000
                      "SetChannel 2 0 0"});
  EXPECT_EQ(FileBytes(run.folder + "\\Plugins\\Vitrel\\Vitrel.ini"), "2  2  100  1  0  0\r\n");
}

// A dialog that no action expects would wait for a person: the host cancels
// it and reports it.
TEST(ScriptedDialogs, AnUnexpectedDialogIsCancelledAndReported) {
  RunSetup setup;
  setup.pictures = 5;
  setup.script = "2 command 31024   # the about box\n";
  const HostRun run = RunHost("ScriptedDialogs_Unexpected", setup);
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  const auto reported =
      std::find_if(run.events.begin(), run.events.end(), [](const std::string& e) {
        return e.rfind("error: the dialog \"", 0) == 0 &&
               e.find("which the script does not answer; it is cancelled") != std::string::npos;
      });
  EXPECT_NE(reported, run.events.end()) << "the about box was not reported";
  ExpectInOrder(run, {"HandleMessage WM_COMMAND 31024 -> 1",
                      "end: 5 pictures, DoVideoProcessing 0 times, 1 error"});
}

// An action that fails does not stop the run, but the run ends with code 4
// and says on its error output which line of the script failed and why.
struct RunErrorCase {
  const char* name;
  const char* line;
  const char* error;
};

void PrintTo(const RunErrorCase& c, std::ostream* out) { *out << c.line; }

class ScriptRunError : public testing::TestWithParam<RunErrorCase> {};

const char kPrefsUnanswered[] =
    "the dialog \"Preferences\" opened, which the script does not answer; it is cancelled";

const RunErrorCase kRunErrorCases[] = {
    {"AboutBoxByCommand", "2 command 31024",
     "the dialog \"About Vitrel\" opened, which the script does not answer; it is cancelled"},
    {"PreferencesByCommand", "2 command 31025", kPrefsUnanswered},
    {"PreferencesByKey", "2 key Alt+1", kPrefsUnanswered},
    {"KeyThatNoAcceleratorTakes", "2 key Ctrl+F5", "key Ctrl+F5: no accelerator takes it"},
};

TEST_P(ScriptRunError, EndsWithCode4NamingTheLine) {
  const RunErrorCase& c = GetParam();
  RunSetup setup;
  setup.pictures = 5;
  setup.script = std::string("1 snapshot before\n") + c.line + "\n3 snapshot after\n";
  const HostRun run = RunHost(std::string("ScriptRunError_") + c.name, setup);
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  const std::vector<std::string> says = {
      std::string("standin_host: script.txt:2: ") + c.error + "\n",
      "standin_host: the scripted run of 5 pictures had 1 error, each said above and logged in ",
      "\\out\\host.log\n"};
  EXPECT_TRUE(SaysInOrder(run.output, says))
      << "got \"" << run.output << "\", expected it to say " << Quoted(says);
  ExpectInOrder(run, {std::string("error: ") + c.error, "snapshot after.png (picture)",
                      "end: 5 pictures, DoVideoProcessing 0 times, 1 error"});
}

INSTANTIATE_TEST_SUITE_P(Host, ScriptRunError, testing::ValuesIn(kRunErrorCases),
                         [](const testing::TestParamInfo<RunErrorCase>& info) {
                           return std::string(info.param.name);
                         });

// A change of the picture format: the host initialises the mosaic plug-in
// again, and the filter builds its tables for the new size at the next
// picture (margins as in TrapezoidMargins).
TEST(FormatAction, TheFilterTakesTheNewSizeAtTheNextPicture) {
  RunSetup setup;
  setup.pictures = 11;
  setup.script =
      "0  filter on\n"
      "0  filter MaskType 0\n"
      "0  filter MaskParam1 10\n"
      "9  snapshot before\n"
      "10 format 640x480p\n"
      "10 snapshot after\n";
  const HostRun run = RunHost("FormatAction_Filter", setup);
  ExpectCompleted(run, 11);
  ExpectInOrder(run, {"snapshot before.png (picture)", "format 640x480p", "Init",
                      "Init done: initialised 1, active 0", "snapshot after.png (picture)"});
  struct Expected {
    const char* snapshot;
    int width, height, line1Row, margin;
  };
  const Expected expected[] = {{"before", 720, 576, 2, 72}, {"after", 640, 480, 1, 64}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.snapshot);
    const Snapshot shot = run.Read(e.snapshot);
    ASSERT_EQ(shot.width, e.width);
    ASSERT_EQ(shot.height, e.height);
    for (int x = 0; x < e.width; ++x) {
      const bool masked = x < e.margin || x >= e.width - e.margin;
      EXPECT_EQ(Same(shot.At(x, e.line1Row), kBlack), masked)
          << "pixel " << x << " of line 1: got " << Text(shot.At(x, e.line1Row)) << ", expected "
          << (masked ? "black" : "the picture");
    }
  }
}

TEST(FormatAction, ARunGoesOnInTheNewGeometry) {
  RunSetup setup;
  setup.pictures = 31;
  setup.script =
      "1  key X\n"
      "5  format 640x480p\n"
      "30 snapshot mosaic\n";
  const HostRun run = RunHost("FormatAction_Run", setup);
  ExpectCompleted(run, 31);
  ExpectInOrder(run,
                {"Notify \"Vitrel start\"", "format 640x480p", "Init",
                 "Init done: initialised 1, active 1", "snapshot mosaic.png (output picture)"});
  const Snapshot mosaic = run.Read("mosaic");
  ASSERT_EQ(mosaic.width, 640);
  ASSERT_EQ(mosaic.height, 480);
  // The first settings' 2 x 3 grid over 640 x 480 frames: cells 212 pixels
  // and 240 lines apart. Line 150 lies in the first row of cells only in the
  // new geometry; in that of 288-line fields the second row begins at 144.
  const int cellPitch = (640 - 4) / 3;
  const Rgb first = mosaic.At(FieldX(0, cellPitch), 150);
  EXPECT_EQ(ChannelShown(first, 12), 1) << "got " << Text(first) << " in the first cell";
  const Rgb second = mosaic.At(FieldX(cellPitch, cellPitch), FieldY(0, 240));
  EXPECT_TRUE(Near(second, kClearColour)) << "got " << Text(second) << " in the second cell";
}

TEST(FormatAction, StaysWhileAChannelShowsAFile) {
  const std::string folder = FreshRunFolder("FormatAction_File");
  {
    std::ofstream frame(folder + "\\frame.yuv", std::ios::binary);
    frame << std::string(720 * 2 * 576, '\x80');
  }
  RunSetup setup;
  setup.arguments = "--channel-file 2=frame.yuv";
  setup.pictures = 5;
  setup.script = "3 format 640x480p\n";
  const HostRun run = RunHost("", setup, folder);
  EXPECT_EQ(run.exitCode, 2u) << run.output;
  EXPECT_NE(run.output.find("script.txt:1: format: the picture format stays while a channel shows "
                            "a file"),
            std::string::npos)
      << run.output;
}

// What the host cannot make stops it with code 1, naming what and where.
struct FailureCase {
  const char* name;
  const char* arguments;
  const char* script;
  const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class RunFailure : public testing::TestWithParam<FailureCase> {};

// The output folder "out" holds a folder "shot.png"; "missing" is not there.
const FailureCase kFailureCases[] = {
    {"OutputFolderWithoutItsParent", "--out missing\\out", "",
     "cannot create the output folder "},
    {"SnapshotOverAFolder", "", "1 snapshot shot\n", "cannot write the snapshot "},
};

TEST_P(RunFailure, EndsWithCode1) {
  const FailureCase& c = GetParam();
  const std::string folder = FreshRunFolder(std::string("RunFailure_") + c.name);
  std::filesystem::create_directories(folder + "\\out\\shot.png");
  RunSetup setup;
  setup.arguments = c.arguments;
  setup.pictures = 3;
  setup.script = c.script;
  const HostRun run = RunHost("", setup, folder);
  EXPECT_EQ(run.exitCode, 1u) << run.output;
  EXPECT_EQ(run.output.rfind(std::string("standin_host: ") + c.message, 0), 0u) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Host, RunFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// The process memory in the log: before every Nth picture and at the end.
TEST(MemorySamples, AreLoggedEveryNPicturesAndAtTheEnd) {
  RunSetup setup;
  setup.arguments = "--memory-every 10";
  setup.pictures = 25;
  const HostRun run = RunHost("MemorySamples", setup);
  ExpectCompleted(run, 25);
  std::istringstream log(FileBytes(run.folder + "\\out\\host.log"));
  std::vector<unsigned> pictures;
  for (std::string line; std::getline(log, line);) {
    unsigned picture = 0;
    unsigned long workingSet = 0, pagefile = 0;
    if (std::sscanf(line.c_str(), "%u memory: working set %lu bytes, pagefile usage %lu bytes",
                    &picture, &workingSet, &pagefile) != 3)
      continue;
    pictures.push_back(picture);
    // A process with the host's window and both plug-ins loaded holds many megabytes.
    EXPECT_GT(workingSet, 4ul << 20) << line;
    EXPECT_GT(pagefile, 1ul << 20) << line;
  }
  EXPECT_EQ(pictures, (std::vector<unsigned>{0, 10, 20, 25}));
}

// A script line that cannot be read stops the host before the first picture.
struct ScriptErrorCase {
  const char* line;
  const char* message;
};

void PrintTo(const ScriptErrorCase& c, std::ostream* out) { *out << c.line; }

class ScriptError : public testing::TestWithParam<ScriptErrorCase> {};

const ScriptErrorCase kScriptErrorCases[] = {
    {"1 prefs 1 2 3", "cannot read the action 'prefs 1 2 3'"},
    {"1 prefs 1 2 3 4 2 0", "prefs: all channels is 0 or 1"},
    {"1 prefs 1 2 3 4 0 2", "prefs: the quality list has the entries 0 and 1, or -1 for none"},
    {"1 prefs 1 2 100000000 4 0 0", "prefs: the edits take numbers from 0 to 99999999"},
    {"1 prefs ok 1 2 3 4 0 0", "prefs ok takes no values"},
    {"1 prefs later", "prefs: ok or cancel, or the six values, got 'later'"},
    {"1 format 720x576", "format needs WxHi or WxHp, got '720x576'"},
    {"1 format 720x577i", "format needs a height from 16 to 1400, even when interlaced, got 577"},
    {"1 format 721x576p", "format needs an even width from 16 to 2048, got 721"},
};

TEST_P(ScriptError, NamesTheLineAndWhatIsWrong) {
  const ScriptErrorCase& c = GetParam();
  RunSetup setup;
  setup.pictures = 5;
  setup.script = std::string(c.line) + "\n";
  const HostRun run = RunHost(
      std::string("ScriptError_") + testing::UnitTest::GetInstance()->current_test_info()->name(),
      setup);
  EXPECT_EQ(run.exitCode, 2u) << run.output;
  EXPECT_NE(run.output.find(std::string("script.txt:1: ") + c.message), std::string::npos)
      << "got \"" << run.output << "\", expected it to say \"" << c.message << "\"";
}

INSTANTIATE_TEST_SUITE_P(Host, ScriptError, testing::ValuesIn(kScriptErrorCases));

// A French session: the plug-in's texts are ANSI, and the log and the error
// output hold them in UTF-8, as a terminal and grep read them.
TEST(FrenchSession, LogAndErrorOutputAreUtf8) {
  RunSetup setup;
  setup.language = "fr";
  setup.pictures = 3;
  setup.script = "1 key Alt+1   # the preferences dialog, which no action answers\n";
  const HostRun run = RunHost("FrenchSession", setup);
  EXPECT_EQ(run.exitCode, 4u) << run.output;
  const std::string preferences = "Pr\xC3\xA9" "f\xC3\xA9rences";
  EXPECT_NE(FindEvent(run, "menus: ", {"Vitrel [Marche, " + preferences + ", "}), nullptr)
      << "the log's menus are not in UTF-8";
  EXPECT_NE(FindEvent(run, "error: the dialog \"" + preferences + "\" opened", {}), nullptr)
      << "the log's error is not in UTF-8";
  EXPECT_NE(run.output.find("script.txt:1: the dialog \"" + preferences + "\" opened"),
            std::string::npos)
      << run.output;
  const std::string log = FileBytes(run.folder + "\\out\\host.log");
  ASSERT_FALSE(log.empty());
  EXPECT_GT(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, log.data(),
                                static_cast<int>(log.size()), nullptr, 0),
            0)
      << "host.log is not valid UTF-8";
}

// A person's session with problems at its start: the host says each whole
// in a message box over its window (and on its error output), runs once the
// box is closed, and ends with code 0 when its window is closed.
TEST(PersonSession, ShowsTheProblemsOfItsStartWholeInAMessageBox) {
  const std::string folder = FreshRunFolder("PersonSession_Problems");
  std::filesystem::create_directories(folder + "\\plugins");
  ASSERT_TRUE(CopyFileTo(ProgramFolder() + "\\Plugins\\FLT_Quadrel.dll",
                         folder + "\\plugins\\FLT_Quadrel.dll"));
  RunSetup setup;
  setup.scripted = false;
  setup.arguments = "--plugins plugins --out out";
  setup.hostSettings = "[QuadrelFilter]\r\nMaskParam1=abc\r\n";
  StartedHost host = StartHost("", setup, folder);
  const std::vector<std::string> problems = {
      "The host starts with these problems:",
      "\\standin_host.ini: [QuadrelFilter] MaskParam1 = 'abc' is not a whole number; the filter "
      "keeps 0",
      "cannot load X_Vitrel.dll from ",
      "\\plugins: there is no such file; the host runs without the mosaic plug-in and its Vitrel "
      "menu"};
  if (HWND box = WaitForWindow(host.process, "#32770", 20000)) {
    const std::string text = StaticTexts(box);
    EXPECT_TRUE(SaysInOrder(text, problems))
        << "the message box says \"" << text << "\", expected " << Quoted(problems);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  } else {
    ADD_FAILURE() << "no message box showed";
  }
  if (HWND window = WaitForWindow(host.process, "StandinHostWindow", 20000))
    PostMessageA(window, WM_CLOSE, 0, 0);
  const HostRun run = FinishHost(host);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  EXPECT_TRUE(SaysInOrder(run.output, {"standin_host: ", problems[1], "standin_host: ",
                                       problems[2], problems[3]}))
      << run.output;
  ExpectInOrder(run, {"status \"standin_host.ini: 1 value not used as written; X_Vitrel.dll not "
                      "loaded\"",
                      "problems shown in a message box", "FreeLibrary FLT_Quadrel.dll"});
}

// The README is what a newcomer copies from: its lines on the host are run
// here as they stand there.
std::vector<std::string> ReadmeLines() {
  std::istringstream text(FileBytes(SOURCE_FOLDER "\\README.md"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  EXPECT_FALSE(lines.empty()) << "cannot read " << SOURCE_FOLDER "\\README.md";
  return lines;
}

// The cells of a table row "| a | b |".
std::vector<std::string> Cells(const std::string& row) {
  std::vector<std::string> cells;
  std::istringstream parts(row.substr(1));
  for (std::string cell; std::getline(parts, cell, '|');) {
    const size_t first = cell.find_first_not_of(' '), last = cell.find_last_not_of(' ');
    cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
  }
  return cells;
}

// The rows of the table whose header row begins with `header`.
std::vector<std::vector<std::string>> ReadmeTable(const std::string& header) {
  const std::vector<std::string> lines = ReadmeLines();
  std::vector<std::vector<std::string>> rows;
  size_t i = 0;
  while (i < lines.size() && lines[i].rfind(header, 0) != 0) ++i;
  EXPECT_LT(i, lines.size()) << "the README has no table \"" << header << "\"";
  for (i += 2; i < lines.size() && lines[i].rfind("|", 0) == 0; ++i)
    rows.push_back(Cells(lines[i]));
  return rows;
}

// The text within the first pair of backticks.
std::string Quote(const std::string& cell) {
  const size_t open = cell.find('`'), close = cell.find('`', open + 1);
  return open == std::string::npos || close == std::string::npos
             ? ""
             : cell.substr(open + 1, close - open - 1);
}

std::string Word(const std::string& text, int n) {
  std::istringstream words(text);
  std::string word;
  for (int i = 0; i <= n && words >> word; ++i) {
  }
  return word;
}

// Every row's example, in the order of the table, is one script; each
// illustrates its own row's action.
TEST(Readme, TheScriptTableRunsAsWritten) {
  std::string script;
  uint32_t last = 0;
  for (const std::vector<std::string>& row : ReadmeTable("| Action | Example |")) {
    ASSERT_GE(row.size(), 3u);
    const std::string example = Quote(row[1]);
    SCOPED_TRACE(example);
    EXPECT_EQ(Word(example, 1), Word(Quote(row[0]), 0)) << "the example of " << row[0];
    last = static_cast<uint32_t>(std::strtoul(example.c_str(), nullptr, 10));
    script += example + "\n";
  }
  RunSetup setup;
  setup.pictures = last + 1;
  setup.script = script;
  const HostRun run = RunHost("Readme_ScriptTable", setup);
  ExpectCompleted(run, last + 1);
  for (const std::string& event : run.events) {
    if (event.rfind("snapshot ", 0) == 0 || event.rfind("screenshot ", 0) == 0) {
      const std::string file = Word(event, 1);
      EXPECT_GT(run.Read(file.substr(0, file.size() - 4)).width, 0) << event;
    }
  }
}

// The example is the start of the demonstration's script, and runs.
TEST(Readme, TheScriptExampleIsTheDemonstrationsAndRuns) {
  const std::vector<std::string> lines = ReadmeLines();
  auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("the start of the demonstration's script") != std::string::npos;
  });
  ASSERT_NE(at, lines.end());
  std::vector<std::string> example;
  for (++at; at != lines.end() && (at->empty() || at->rfind("    ", 0) == 0); ++at)
    if (!at->empty()) example.push_back(at->substr(4));
  ASSERT_FALSE(example.empty());

  std::istringstream demo(FileBytes(SOURCE_FOLDER "\\tools\\demo.sh"));
  std::string line;
  while (std::getline(demo, line) && line.find("<<'SCRIPT'") == std::string::npos) {
  }
  for (const std::string& expected : example) {
    std::getline(demo, line);
    EXPECT_EQ(line, expected) << "the demonstration's script differs from the README's";
  }

  std::string script;
  for (const std::string& action : example) script += action + "\n";
  RunSetup setup;
  setup.pictures = static_cast<uint32_t>(std::strtoul(example.back().c_str(), nullptr, 10)) + 1;
  setup.vitrelSettings = "3  3  200  1  0  0";  // as the demonstration has them
  setup.script = script;
  const HostRun run = RunHost("Readme_ScriptExample", setup);
  ExpectCompleted(run, setup.pictures);
}

// The exit codes: one table, the same in the README and in --help.
TEST(Readme, TheExitCodesAreThoseOfHelp) {
  std::vector<std::string> readme;
  for (const std::vector<std::string>& row : ReadmeTable("| Exit code |")) {
    ASSERT_GE(row.size(), 2u);
    readme.push_back(row[0] + " " + row[1]);
  }
  RunSetup setup;
  setup.scripted = false;
  setup.arguments = "--help";
  const HostRun run = RunHost("Readme_ExitCodes", setup);
  EXPECT_EQ(run.exitCode, 0u) << run.output;
  std::istringstream text(run.output.substr(std::min(run.output.find("exit codes:\n"),
                                                     run.output.size())));
  std::vector<std::string> help;
  std::string line;
  std::getline(text, line);
  while (std::getline(text, line)) {
    if (line.rfind("     ", 0) == 0 && !help.empty())
      help.back() += " " + line.substr(5);
    else if (line.size() > 5 && line.rfind("  ", 0) == 0)
      help.push_back(line.substr(2, 1) + " " + line.substr(5));
  }
  EXPECT_EQ(readme, help);
  EXPECT_EQ(help.size(), 5u) << run.output;
}

}  // namespace
