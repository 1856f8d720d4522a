// The zapping run as the host sees it: channel sequences, waiting, settling
// and zapping times, the double-click jump, and which plane each picture is
// drawn into.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <vector>

#include "vitrel_rig.h"

namespace {

std::string Numbers(const std::vector<int32_t>& numbers) {
  std::ostringstream text;
  for (int32_t n : numbers) text << n << " ";
  return text.str();
}

// channelMap row by row, as "cell: channel" pairs.
std::string Cells(const VitrelView* vitrel) {
  std::ostringstream text;
  for (int32_t cell = 0; cell < vitrel->rows * vitrel->columns; ++cell)
    text << vitrel->channelMap[cell % vitrel->columns][cell / vitrel->columns] << " ";
  return text.str();
}

TEST(VitrelZapping, VisitsTheChannelsCellByCell) {
  static const struct {
    const char* name;
    const char* settings;
    size_t switches;
    std::vector<int32_t> channels;
    const char* cellsAfterFive;
    const char* cellsAtEnd;
  } cases[] = {
      {"every pass begins again at the first channel",
       "2  3  100  5  0  0",
       13,
       {5, 6, 7, 8, 9, 10, 5, 6, 7, 8, 9, 10, 5},
       "-1 6 7 8 9 10 ",
       "5 6 7 8 9 10 "},
      {"all channels: the count goes on and wraps after 19 to 1",
       "2  3  100  5  1  0",
       17,
       {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2},
       "-1 6 7 8 9 10 ",
       "17 18 19 1 2 16 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RigOptions options;
    options.currentChannel = 3;
    VitrelRig rig(options);
    ASSERT_RIG(rig);
    rig.host.switchDelay = 1;
    rig.WriteSettings(c.settings);
    rig.Generic()->Init();
    rig.Command(IDM_RUN);
    rig.RunUntilSwitches(6);
    EXPECT_EQ(Cells(rig.Vitrel()), c.cellsAfterFive) << "cell 0 is entered when the run comes back to it";
    rig.RunUntilSwitches(c.switches);
    EXPECT_EQ(Numbers(rig.SwitchedChannels()), Numbers(c.channels));
    EXPECT_EQ(Cells(rig.Vitrel()), c.cellsAtEnd);
  }
}

// A start, then pictures at the given times after it: the settle time, the
// zapping time counted from the same moment, and the odd picture that the
// advance waits for, with tick counters that wrap in between.
TEST(VitrelZapping, DrawsAfterTheSettleTimeAndAdvancesAfterTheZappingTime) {
  struct Step {
    DWORD at;  // milliseconds after the start
    int32_t fieldIndex;
    uint32_t renders;
    uint32_t cell;
  };
  static const struct {
    const char* name;
    const char* settings;
    std::vector<Step> steps;
  } timelines[] = {
      {"zapping time 200",
       "2  3  200  1  0  0",
       {{79, 1, 0, 0}, {80, 0, 1, 0}, {199, 1, 2, 0}, {200, 0, 3, 0}, {201, 0, 4, 0}, {202, 1, 5, 1}}},
      {"zapping time under the settle time",
       "2  3  50  1  0  0",
       {{40, 1, 0, 0}, {79, 1, 0, 0}, {80, 1, 1, 1}}},
      {"even pictures never advance",
       "2  3  100  1  0  0",
       {{100, 0, 1, 0}, {5000, 0, 2, 0}, {60000, 2, 3, 0}, {60001, 3, 4, 1}}},
  };
  static const DWORD starts[] = {1000, 0xFFFFFFF0u, 0xFFFFFFFFu - 79, 0xFFFFFFFFu - 80};
  for (const auto& timeline : timelines) {
    for (DWORD start : starts) {
      SCOPED_TRACE(testing::Message() << timeline.name << ", start at tick " << start);
      VitrelRig rig;  // the host is already on channel 1, the first channel
      ASSERT_RIG(rig);
      rig.WriteSettings(timeline.settings);
      rig.Generic()->Init();
      rig.clock->ticks = start;
      rig.Command(IDM_RUN);
      ASSERT_FALSE(rig.Vitrel()->switching);
      for (const Step& step : timeline.steps) {
        SCOPED_TRACE(testing::Message() << "picture " << step.fieldIndex << " at " << step.at << " ms");
        rig.clock->ticks = start + step.at;
        rig.frame.Info()->fieldIndex = step.fieldIndex;
        rig.Video()->DoVideoProcessing();
        EXPECT_EQ(rig.Renders(), step.renders) << "renders";
        EXPECT_EQ(rig.Vitrel()->currentCell, step.cell) << "cell";
      }
    }
  }
}

// While a switch is pending each picture only asks the host; the wait ends
// when the host reports another channel, and the closing step, which hands
// `active` on to `outputActive`, runs only on pictures that do not wait.
TEST(VitrelZapping, WaitsForTheHostToReportTheNewChannel) {
  RigOptions options;
  options.currentChannel = 3;
  VitrelRig rig(options);
  ASSERT_RIG(rig);
  rig.host.switchDelay = 3;
  rig.Generic()->Init();
  rig.Command(IDM_RUN);
  ASSERT_TRUE(rig.Vitrel()->switching);
  rig.Generic()->SetActive(false);
  rig.host.calls.clear();
  for (int i = 0; i < 3; ++i) {
    rig.Picture(1, 100);
    EXPECT_TRUE(rig.Vitrel()->switching);
    EXPECT_TRUE(rig.Vitrel()->outputActive) << "a waiting picture leaves outputActive";
  }
  const DWORD switchTick = rig.clock->ticks + 100;
  rig.Picture(1, 100);
  EXPECT_FALSE(rig.Vitrel()->switching);
  EXPECT_EQ(rig.Vitrel()->lastSwitchTick, switchTick);
  EXPECT_TRUE(rig.Vitrel()->outputActive);
  EXPECT_EQ(rig.Renders(), 0u);
  EXPECT_EQ(Join(rig.host.calls), Join({"GetChannelState() -> 20, 3", "GetChannelState() -> 20, 3",
                                        "GetChannelState() -> 20, 3", "GetChannelState() -> 20, 1"}));
  rig.Picture(1, 10);
  EXPECT_FALSE(rig.Vitrel()->outputActive) << "the next picture that does not wait";
}

// With one channel every step asks for channel 1 and waits for any channel
// but 0.
TEST(VitrelZapping, WithOneChannelTheWaitEndsAtAnyChannelButZero) {
  RigOptions options;
  options.channelCount = 1;
  VitrelRig rig(options);
  ASSERT_RIG(rig);
  rig.WriteSettings("1  2  100  1  1  0");
  rig.Generic()->Init();
  rig.Command(IDM_RUN);
  rig.Picture(1, 100);
  ASSERT_EQ(rig.Vitrel()->currentCell, 1u);
  EXPECT_EQ(Numbers(rig.SwitchedChannels()), "1 1 ");
  EXPECT_TRUE(rig.Vitrel()->switching);
  EXPECT_EQ(rig.Vitrel()->switchFromChannel, 0);
  rig.Picture(0, 20);
  EXPECT_FALSE(rig.Vitrel()->switching);
}

// The step into the second cell counts on from the host's current channel
// and wraps to 1 at the count, without overflow for a current channel of
// INT_MAX.
TEST(VitrelZapping, TheNextChannelWrapsAtTheCount) {
  static const struct {
    int32_t count;
    int32_t current;  // what the host reports at the step
    int32_t next;
  } cases[] = {
      {20, 18, 19},
      {20, 19, 1},
      {20, 25, 1},
      {20, INT_MAX, 1},
      {INT_MAX, INT_MAX - 2, INT_MAX - 1},
      {INT_MAX, INT_MAX - 1, 1},
      {INT_MAX, INT_MAX, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << ", on channel " << c.current);
    RigOptions options;
    options.channelCount = c.count;
    VitrelRig rig(options);  // on channel 1, the first channel: no wait
    ASSERT_RIG(rig);
    rig.WriteSettings("1  2  100  1  0  0");
    rig.Generic()->Init();
    rig.Command(IDM_RUN);
    rig.host.currentChannel = c.current;
    rig.Picture(1, 100);
    ASSERT_EQ(rig.Vitrel()->currentCell, 1u);
    EXPECT_EQ(rig.SwitchedChannels().back(), c.next);
    EXPECT_EQ(rig.Vitrel()->channelMap[1][0], c.next);
  }
}

// A step to the channel the host is already on cannot end by a reported
// change: it counts as taken at once, and the run goes on.
TEST(VitrelZapping, AStepToTheCurrentChannelIsTakenAtOnce) {
  static const struct {
    const char* name;
    int32_t channelCount;
    const char* settings;
    std::vector<int32_t> channels;
  } cases[] = {
      {"two channels", 2, "2  3  100  1  0  0", {1, 1, 1, 1}},
      {"two channels, all channels", 2, "1  2  100  1  1  0", {1, 1, 1, 1}},
      {"one cell", 20, "1  1  100  4  0  0", {4, 4, 4, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RigOptions options;
    options.channelCount = c.channelCount;
    options.currentChannel = c.channels[0];
    VitrelRig rig(options);
    ASSERT_RIG(rig);
    rig.WriteSettings(c.settings);
    rig.Generic()->Init();
    rig.Command(IDM_RUN);
    rig.Picture(1, 100);
    EXPECT_FALSE(rig.Vitrel()->switching);
    EXPECT_EQ(rig.Vitrel()->lastSwitchTick, rig.clock->ticks) << "the switch took effect now";
    const uint32_t renders = rig.Renders();
    rig.Picture(1, 79);
    EXPECT_EQ(rig.Renders(), renders) << "settling after the switch";
    rig.Picture(1, 1);
    EXPECT_EQ(rig.Renders(), renders + 1);
    rig.RunUntilSwitches(c.channels.size(), 100);
    EXPECT_EQ(Numbers(rig.SwitchedChannels()), Numbers(c.channels));
  }
}

// The cell under a point of the 800 x 600 client area of a 3 x 2 grid.
TEST(VitrelZapping, ADoubleClickJumpsToTheChannelOfTheCellUnderIt) {
  static const struct {
    int x, y;
    int32_t channel;  // -1: no cell
  } cases[] = {
      {600, 350, 22},  // column 600 / 266 = 2, row 350 / 300 = 1
      {0, 0, 1},       {265, 299, 1}, {266, 300, 12}, {797, 599, 22},
      {798, 0, -1},  // the strip right of the last whole cell
      {0, 600, -1},    {65535, 65535, -1},
  };
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.WriteSettings("2  3  1000  1  0  0");
  rig.Generic()->Init();
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
    if (!rig.Vitrel()->active) rig.Command(IDM_RUN);
    for (int column = 0; column < 3; ++column)
      for (int row = 0; row < 2; ++row) rig.Vitrel()->channelMap[column][row] = 10 * column + row + 1;
    rig.host.calls.clear();
    EXPECT_TRUE(rig.DoubleClick(c.x, c.y));
    if (c.channel < 0) {
      EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
      EXPECT_TRUE(rig.Vitrel()->active);
    } else {
      ASSERT_FALSE(rig.host.calls.empty());
      EXPECT_EQ(rig.host.calls.back(), "SetChannel(" + std::to_string(c.channel) + ", 1, 1)");
      EXPECT_FALSE(rig.Vitrel()->active);
    }
  }
}

// A client area narrower than the columns or lower than the rows has cells of
// no size: the double-click is ignored.
TEST(VitrelZapping, ADoubleClickOnCellsOfNoSizeIsIgnored) {
  static const struct {
    int width, height;
  } cases[] = {{2, 600}, {800, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "client " << c.width << " x " << c.height);
    VitrelRig rig;
    ASSERT_RIG(rig);
    rig.WriteSettings("2  3  1000  1  0  0");
    rig.Generic()->Init();
    rig.host.SetClientSize(c.width, c.height);
    RECT client;
    GetClientRect(rig.host.Window(), &client);
    ASSERT_TRUE(client.right < 3 || client.bottom < 2) << "client " << client.right << " x " << client.bottom;
    rig.Command(IDM_RUN);
    for (auto& column : rig.Vitrel()->channelMap)
      for (int32_t& channel : column) channel = 4;
    rig.host.calls.clear();
    EXPECT_TRUE(rig.DoubleClick(1, 0));
    EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
    EXPECT_TRUE(rig.Vitrel()->active);
  }
}

// GetClientRect fails once the host's window is gone, and what it leaves in
// the rectangle is undefined: here a whole client area.
BOOL WINAPI GetClientRectFails(HWND, RECT* rectangle) {
  *rectangle = RECT{0, 0, 800, 600};
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

TEST(VitrelZapping, ADoubleClickWithoutAClientAreaIsIgnored) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.WriteSettings("2  3  1000  1  0  0");
  rig.Generic()->Init();
  rig.Command(IDM_RUN);
  for (auto& column : rig.Vitrel()->channelMap)
    for (int32_t& channel : column) channel = 4;
  ImportPatch patch(rig.plugin.Module(), "user32.dll", "GetClientRect", reinterpret_cast<void*>(&GetClientRectFails));
  ASSERT_TRUE(patch.Applied()) << "X_Vitrel.dll does not import GetClientRect by name";
  rig.host.calls.clear();
  EXPECT_TRUE(rig.DoubleClick(10, 10));
  EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
  EXPECT_TRUE(rig.Vitrel()->active);
}

TEST(VitrelZapping, ADoubleClickEndsTheRunAndTunesTheCellsChannel) {
  RigOptions options;
  options.currentChannel = 3;
  VitrelRig rig(options);
  ASSERT_RIG(rig);
  rig.WriteSettings("2  3  100  5  0  0");
  rig.InstallMenu();
  rig.Generic()->Init();
  rig.Command(IDM_RUN);
  rig.RunUntilSwitches(3);
  ASSERT_EQ(rig.Vitrel()->channelMap[2][0], 7);

  rig.host.calls.clear();
  EXPECT_TRUE(rig.DoubleClick(10, 10)) << "cell 0 holds no channel during the first pass";
  EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
  EXPECT_TRUE(rig.Vitrel()->active);

  EXPECT_TRUE(rig.DoubleClick(600, 100));
  EXPECT_EQ(Join(rig.host.calls), Join({"Notify(Vitrel stop)", "SetChannel(3, 0, 0)", "SetModeFlag(false, 0)",
                                        "SetChannel(7, 1, 1)"}));
  EXPECT_FALSE(rig.Vitrel()->active);
  EXPECT_FALSE(rig.Vitrel()->outputActive);
  EXPECT_FALSE(rig.host.IsChecked(IDM_RUN));
  for (auto& column : rig.Vitrel()->channelMap)
    for (int32_t channel : column) ASSERT_EQ(channel, -1);
}

// Each source picture is drawn into the plane that output picture of the
// same index shows: by parity for an interlaced source, plane 1 otherwise.
TEST(VitrelCompositor, DrawsEachPictureIntoThePlaneOfItsIndex) {
  static const struct {
    bool interlaced;
    int32_t fieldIndex;
    int plane;
  } cases[] = {{true, 3, 1}, {true, 4, 0}, {false, 3, 1}, {false, 4, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.interlaced ? "interlaced" : "progressive") << ", index " << c.fieldIndex);
    RigOptions options;
    options.interlaced = c.interlaced;
    options.height = c.interlaced ? 576 : 288;
    VitrelRig rig(options);
    ASSERT_RIG(rig);
    for (int i = 0; i < 10; ++i) rig.frame.Picture(i).Fill(static_cast<uint8_t>(100 + i));
    rig.Generic()->Init();
    rig.Command(IDM_RUN);
    rig.Picture(c.fieldIndex, 80);
    ASSERT_EQ(rig.Renders(), 1u);
    const BYTE* drawn = rig.Vitrel()->picturePlanes[c.plane];
    const BYTE* other = rig.Vitrel()->picturePlanes[1 - c.plane];
    EXPECT_EQ(int(drawn[0]), 100 + c.fieldIndex) << "the plane of the picture";
    EXPECT_EQ(int(other[0]), 0x30) << "the other plane keeps the clear colour";
    EXPECT_EQ(rig.Video()->outputPictures[c.fieldIndex][0], drawn) << "the output picture of that index";
  }
}

TEST(VitrelCompositor, AStartClearsTheUsedPartOfBothPlanes) {
  RigOptions options;
  options.width = 719;
  VitrelRig rig(options);
  ASSERT_RIG(rig);
  rig.Generic()->Init();
  rig.Command(IDM_RUN);
  for (int plane = 0; plane < 2; ++plane) {
    SCOPED_TRACE(testing::Message() << "plane " << plane);
    const BYTE* bytes = rig.Vitrel()->picturePlanes[plane];
    EXPECT_EQ(int(bytes[0]), 0x30);
    EXPECT_EQ(int(bytes[1]), 0x80);
    EXPECT_EQ(int(bytes[287 * 2048 + 1436]), 0x30) << "last pixel of the last line";
    EXPECT_EQ(int(bytes[287 * 2048 + 1437]), 0x80);
    EXPECT_EQ(int(bytes[287 * 2048 + 1438]), 0) << "past the width";
    EXPECT_EQ(int(bytes[288 * 2048]), 0) << "past fieldHeight";
  }
}

}  // namespace
