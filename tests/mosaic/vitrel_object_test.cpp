// The plug-in object as the host sees it: creation, identity, construction
// state, initialisation and line tables, menu, commands and destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "modal_dialog.h"
#include "vitrel_rig.h"

namespace {

TEST(VitrelObject, TellsItsNumberNameAndDescriptionInEachLanguage) {
  static const struct {
    const char* language;
    const char* description;
  } cases[] = {
      {"en", "Vitrel - The zapping plugin of Ondavi"},
      {"fr", "Vitrel - Le plugin de zapping de Ondavi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    SetEnvironmentVariableA("UTIL_LANGUAGE", c.language);
    VitrelRig rig;
    SetEnvironmentVariableA("UTIL_LANGUAGE", nullptr);
    ASSERT_RIG(rig);
    EXPECT_EQ(rig.Generic()->GetPluginNumber(), 2000);
    EXPECT_STREQ(rig.Generic()->GetName(), "Vitrel v2.0");
    EXPECT_STREQ(rig.Generic()->GetDescription(), c.description);
  }
}

TEST(VitrelObject, EachGetPluginMakesANewObject) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  auto getPlugin = reinterpret_cast<GetPluginFunction>(
      reinterpret_cast<void*>(GetProcAddress(rig.plugin.Module(), "GetPlugin")));
  GenericPlugin* second = getPlugin(&rig.host, rig.plugin.Module());
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, rig.Generic());
  second->Destroy();
}

TEST(VitrelObject, StartsWithoutSettingsAndWithEmptyCells) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  VitrelView* vitrel = rig.Vitrel();
  EXPECT_FALSE(rig.Generic()->IsInitialised());
  EXPECT_FALSE(rig.Generic()->IsActive());
  EXPECT_EQ(vitrel->rows, 11) << "the mark of settings not yet set";
  EXPECT_EQ(vitrel->hInstance, rig.plugin.Module());
  EXPECT_EQ(vitrel->host, &rig.host);
  for (auto& column : vitrel->channelMap)
    for (int32_t channel : column) ASSERT_EQ(channel, -1);
  for (auto& plane : vitrel->picturePlanes)
    for (BYTE b : plane) ASSERT_EQ(b, 0);
  EXPECT_TRUE(rig.scratch.Exists("Plugins\\Vitrel")) << "the settings folder";
  EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
}

TEST(VitrelObject, HandsTheHostItsAccelerators) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  static const ACCEL expected[] = {
      {FVIRTKEY, 'X', IDM_RUN},
      {FVIRTKEY | FALT, '1', IDM_PREFERENCES},
      {FVIRTKEY | FALT, '2', IDM_ABOUT},
      {0, 0, 0},
  };
  const ACCEL* table = rig.Generic()->GetAccelerators();
  ASSERT_NE(table, nullptr);
  for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
    SCOPED_TRACE(testing::Message() << "entry " << i);
    EXPECT_EQ(int(table[i].fVirt), int(expected[i].fVirt));
    EXPECT_EQ(table[i].key, expected[i].key);
    EXPECT_EQ(table[i].cmd, expected[i].cmd);
  }
}

TEST(VitrelObject, HostHookChangesNothing) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.Generic()->Init();
  // The whole object: the IVideoPlugin part and VitrelPlug's fields, then the
  // IGenericPlugin part.
  const BYTE* video = reinterpret_cast<const BYTE*>(rig.Video());
  const size_t videoBytes = sizeof(VideoPlugin) + sizeof(VitrelFields);
  const std::vector<BYTE> videoBefore(video, video + videoBytes);
  const GenericPlugin genericBefore = *rig.Generic();
  rig.Generic()->HostHook();
  EXPECT_EQ(memcmp(videoBefore.data(), video, videoBytes), 0);
  EXPECT_EQ(memcmp(&genericBefore, rig.Generic(), sizeof(GenericPlugin)), 0);
  EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
}

// Output picture i always shows the plane that a source picture of index i
// is drawn into; a picture taller than the planes is cut to 600 lines.
TEST(VitrelInit, PointsTheOutputTablesAtThePlanes) {
  static const struct {
    int32_t height;
    bool interlaced;
    int32_t fieldHeight;
  } cases[] = {
      {576, true, 288}, {575, true, 287}, {480, false, 480}, {1300, true, 600}, {700, false, 600}, {0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << " lines, " << (c.interlaced ? "interlaced" : "progressive"));
    RigOptions options;
    options.height = c.height;
    options.interlaced = c.interlaced;
    VitrelRig rig(options);
    ASSERT_RIG(rig);
    rig.Generic()->Init();
    VitrelView* vitrel = rig.Vitrel();
    EXPECT_EQ(vitrel->fieldHeight, c.fieldHeight);
    EXPECT_TRUE(rig.Generic()->IsInitialised());
    for (int table = 0; table < 10; ++table) {
      const int plane = c.interlaced ? table % 2 : 1;
      for (int i = 0; i < 600; ++i) {
        BYTE* expected = i < c.fieldHeight ? vitrel->picturePlanes[plane] + 2048 * i : nullptr;
        if (vitrel->outputPictures[table][i] != expected)
          FAIL() << "table " << table << " entry " << i << ": got " << static_cast<void*>(vitrel->outputPictures[table][i])
                 << ", expected " << static_cast<void*>(expected);
      }
    }
  }
}

TEST(VitrelInit, ALaterInitKeepsTheSettingsAndResetsTheCells) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.Generic()->Init();
  VitrelView* vitrel = rig.Vitrel();
  vitrel->rows = 4;
  vitrel->columns = 5;
  vitrel->zapTime = 300;
  vitrel->channelMap[3][2] = 9;
  VideoFrame progressive(640, 480, false);
  rig.Video()->frameInfo = progressive.Info();
  rig.Generic()->Init();
  EXPECT_EQ(vitrel->rows, 4);
  EXPECT_EQ(vitrel->columns, 5);
  EXPECT_EQ(vitrel->zapTime, 300);
  EXPECT_EQ(vitrel->channelMap[3][2], -1);
  EXPECT_EQ(vitrel->fieldHeight, 480);
  EXPECT_EQ(vitrel->outputPictures[0][479], vitrel->picturePlanes[1] + 2048 * 479);
  EXPECT_EQ(vitrel->outputPictures[8][300], vitrel->picturePlanes[1] + 2048 * 300);
  EXPECT_EQ(rig.SettingsFileBytes(), "<missing>") << "an Init writes no settings";
  rig.Video()->frameInfo = rig.frame.Info();
}

// Init starts the run to match `active`, and a run it starts does not wait
// for its first switch; the Run command's start waits when the host is on
// another channel.
TEST(VitrelRun, InitAndTheRunCommandStartAndStopTheRun) {
  static const struct {
    const char* name;
    bool activeBeforeInit;
    bool command;  // the Run command after Init
    std::vector<std::string> calls;
    bool active, switching, checked;
  } cases[] = {
      {"Init while inactive", false, false, {}, false, false, false},
      {"Init while active",
       true,
       false,
       {"Notify(Vitrel start)", "GetChannelState() -> 20, 3", "GetModeFlag() -> false", "SetModeFlag(true, 0)",
        "SetChannel(1, 0, 0)"},
       true,
       false,
       true},
      {"Run command",
       false,
       true,
       {"Notify(Vitrel start)", "GetChannelState() -> 20, 3", "GetModeFlag() -> false", "SetModeFlag(true, 0)",
        "SetChannel(1, 0, 0)"},
       true,
       true,
       true},
      {"Run command during a run",
       true,
       true,
       {"Notify(Vitrel start)", "GetChannelState() -> 20, 3", "GetModeFlag() -> false", "SetModeFlag(true, 0)",
        "SetChannel(1, 0, 0)", "Notify(Vitrel stop)", "SetChannel(3, 0, 0)", "SetModeFlag(false, 0)"},
       false,
       false,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RigOptions options;
    options.currentChannel = 3;
    VitrelRig rig(options);
    ASSERT_RIG(rig);
    rig.host.switchDelay = -1;  // the host stays on channel 3
    rig.InstallMenu();
    rig.Generic()->SetActive(c.activeBeforeInit);
    rig.Generic()->Init();
    if (c.command) {
      EXPECT_TRUE(rig.Command(IDM_RUN));
    }
    EXPECT_EQ(Join(rig.host.calls), Join(c.calls));
    EXPECT_EQ(rig.Vitrel()->active, c.active);
    EXPECT_EQ(rig.Vitrel()->outputActive, c.active);
    EXPECT_EQ(rig.Vitrel()->switching, c.switching);
    EXPECT_EQ(rig.host.IsChecked(IDM_RUN), c.checked);
    EXPECT_EQ(rig.host.modeFlag, c.active);
  }
}

// An Init during a run starts it again from cell 0, but the channel and mode
// flag of that moment are the run's own: the user's, saved by the first
// start, stay saved, and the host's mode flag is not asked again.
TEST(VitrelRun, AnInitDuringARunStartsItAgainWithTheUsersChannel) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.Generic()->SetActive(true);
  rig.Generic()->Init();
  rig.host.currentChannel = 6;
  rig.Vitrel()->currentCell = 4;
  rig.host.calls.clear();
  rig.Generic()->Init();
  EXPECT_EQ(Join(rig.host.calls),
            Join({"Notify(Vitrel start)", "GetChannelState() -> 20, 6", "SetModeFlag(true, 0)", "SetChannel(1, 0, 0)"}));
  EXPECT_EQ(rig.Vitrel()->savedChannel, 1);
  EXPECT_FALSE(rig.Vitrel()->savedModeFlag);
  EXPECT_EQ(rig.Vitrel()->currentCell, 0u);
  EXPECT_FALSE(rig.Vitrel()->switching);
}

// What starts, stops or restarts a run: the user's commands, or the host's
// Init with the `active` it has set, with or without pictures in between.
enum class RunEvent {
  kRunCommand,
  kDoubleClick,
  kPreferencesOk,
  kInitWhileActive,
  kInitWhileInactive,
  kPicturesThenInitWhileActive
};

// Pictures that a host hands over while the plug-in is on, 20 ms apart.
void Pictures(VitrelRig& rig, const std::vector<int32_t>& fieldIndices) {
  for (int32_t fieldIndex : fieldIndices) rig.Picture(fieldIndex, 20);
}

void Carry(VitrelRig& rig, RunEvent event) {
  switch (event) {
    case RunEvent::kRunCommand:
      rig.Command(IDM_RUN);
      break;
    case RunEvent::kDoubleClick:
      rig.DoubleClick(400, 100);  // the second cell of the first row
      break;
    case RunEvent::kPreferencesOk: {
      ModalDialogAnswer answer(IDOK);
      rig.Command(IDM_PREFERENCES);
      EXPECT_TRUE(answer.Answered()) << "no preferences dialog showed";
      break;
    }
    case RunEvent::kInitWhileActive:
      rig.Generic()->SetActive(true);
      rig.Generic()->Init();
      break;
    case RunEvent::kInitWhileInactive:
      rig.Generic()->SetActive(false);
      rig.Generic()->Init();
      break;
    case RunEvent::kPicturesThenInitWhileActive:
      rig.Generic()->SetActive(true);
      // Even pictures: outside a run they may draw, but only an odd one moves on.
      Pictures(rig, {0, 2, 4});
      EXPECT_TRUE(rig.Vitrel()->outputActive) << "the pictures' closing step follows active";
      rig.Generic()->Init();
      break;
  }
}

RigOptions OnChannel7() {
  RigOptions options;
  options.currentChannel = 7;
  return options;
}

// A host that tunes as a real tuner does, three pictures after it is asked,
// on channel 7 with its mode flag off; Start begins a run on a 2 x 3 grid
// from channel 1 and lets it zap to its fourth channel, which the host has
// not shown yet.
struct DelayedHostRun {
  VitrelRig rig;
  DelayedHostRun() : rig(OnChannel7()) {}
  // The host and the settings, before any Init.
  void Prepare() {
    rig.host.switchDelay = 3;
    rig.WriteSettings("2  3  100  1  0  0");
    rig.InstallMenu();
  }
  void Start() {
    Prepare();
    rig.Generic()->Init();
    rig.Command(IDM_RUN);
    rig.RunUntilSwitches(4);
  }
  // Zaps on for two more channels, stops the run with the Run command and
  // lets the host carry out the stop's switch.
  std::string FinalStop() {
    rig.RunUntilSwitches(rig.SwitchedChannels().size() + 2);
    rig.host.calls.clear();
    rig.Command(IDM_RUN);
    rig.host.FinishSwitch();
    return Join(rig.host.calls);
  }
};

// A run started again while it goes on keeps the channel and mode flag that
// the user had before the first start, so that the final stop gives them
// back; the host still reports a channel of the run when the restart asks.
TEST(VitrelRun, ARestartedRunGivesBackTheUsersChannelAndModeFlag) {
  static const struct {
    const char* name;
    std::vector<RunEvent> restarts;
  } cases[] = {
      {"OK in the preferences", {RunEvent::kPreferencesOk}},
      {"an Init during the run, as for a new picture format", {RunEvent::kInitWhileActive}},
      {"both, one after the other", {RunEvent::kPreferencesOk, RunEvent::kInitWhileActive}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelayedHostRun run;
    ASSERT_RIG(run.rig);
    run.Start();
    for (RunEvent restart : c.restarts) {
      ASSERT_NE(run.rig.host.currentChannel, 7) << "the host shows a channel of the run";
      Carry(run.rig, restart);
      ASSERT_TRUE(run.rig.Vitrel()->active);
      run.rig.RunUntilSwitches(run.rig.SwitchedChannels().size() + 2);
    }
    EXPECT_EQ(run.FinalStop(), Join({"Notify(Vitrel stop)", "SetChannel(7, 0, 0)", "SetModeFlag(false, 0)"}));
    EXPECT_EQ(run.rig.host.currentChannel, 7);
    EXPECT_FALSE(run.rig.host.modeFlag);
    EXPECT_FALSE(run.rig.host.IsChecked(IDM_RUN));
  }
}

// A start after a stop takes the host's channel and mode flag afresh: after
// the first run the user tunes channel 12 and turns the mode flag on, and the
// second run gives back those.
TEST(VitrelRun, AStartAfterAStopTakesTheChannelAndModeFlagAfresh) {
  static const struct {
    const char* name;
    RunEvent stop;
    RunEvent start;
  } cases[] = {
      {"the Run command twice", RunEvent::kRunCommand, RunEvent::kRunCommand},
      {"a double-click on a cell, then the Run command", RunEvent::kDoubleClick, RunEvent::kRunCommand},
      {"an Init while inactive, then one while active", RunEvent::kInitWhileInactive, RunEvent::kInitWhileActive},
      {"the Run command, then an Init while active", RunEvent::kRunCommand, RunEvent::kInitWhileActive},
      {"the Run command, then pictures while active and an Init", RunEvent::kRunCommand,
       RunEvent::kPicturesThenInitWhileActive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelayedHostRun run;
    ASSERT_RIG(run.rig);
    run.Start();
    // A channel for the double-click: the first pass has tuned cell 1.
    ASSERT_EQ(run.rig.Vitrel()->channelMap[1][0], 2);
    Carry(run.rig, c.stop);
    ASSERT_FALSE(run.rig.Vitrel()->active);
    run.rig.host.FinishSwitch();
    run.rig.host.currentChannel = 12;
    run.rig.host.modeFlag = true;
    Carry(run.rig, c.start);
    ASSERT_TRUE(run.rig.Vitrel()->active);
    EXPECT_EQ(run.FinalStop(), Join({"Notify(Vitrel stop)", "SetChannel(12, 0, 0)", "SetModeFlag(true, 0)"}));
    EXPECT_EQ(run.rig.host.currentChannel, 12);
    EXPECT_TRUE(run.rig.host.modeFlag);
  }
}

// The host turns the plug-in on through SetActive and starts the run with an
// Init, perhaps handing over pictures first, before or after a first Init.
// Those pictures make `outputActive` follow `active`, but no start has begun
// a run: the Init's start is a first start, which takes the user's channel
// and mode flag, and the final stop gives them back. Pictures before the first
// Init have no grid yet: they tune nothing, whatever their parity and time.
TEST(VitrelRun, TheFirstStartAfterSetActiveTakesTheUsersChannelAndModeFlag) {
  static const struct {
    const char* name;
    bool initWhileInactive;  // an Init before SetActive, as a host makes at load
    std::vector<int32_t> pictures;  // between SetActive and the Init that starts
  } cases[] = {
      {"SetActive, pictures, then the first Init", false, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"SetActive, then the first Init", false, {}},
      {"an Init while inactive, SetActive, pictures, then an Init", true, {0, 1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DelayedHostRun run;
    ASSERT_RIG(run.rig);
    run.Prepare();
    run.rig.host.modeFlag = true;
    if (c.initWhileInactive) {
      run.rig.Generic()->Init();
      run.rig.host.calls.clear();
    }
    run.rig.Generic()->SetActive(true);
    Pictures(run.rig, c.pictures);
    EXPECT_EQ(run.rig.Vitrel()->outputActive, !c.pictures.empty()) << "the pictures' closing step";
    EXPECT_FALSE(run.rig.Vitrel()->runGoingOn);
    EXPECT_TRUE(run.rig.host.calls.empty()) << Join(run.rig.host.calls);

    run.rig.Generic()->Init();
    // A first Init checks the loaded first channel against the count before it starts.
    const std::vector<std::string>& calls = run.rig.host.calls;
    const std::vector<std::string> start(std::find(calls.begin(), calls.end(), "Notify(Vitrel start)"), calls.end());
    EXPECT_EQ(Join(start), Join({"Notify(Vitrel start)", "GetChannelState() -> 20, 7", "GetModeFlag() -> true",
                                 "SetModeFlag(true, 0)", "SetChannel(1, 0, 0)"}));
    EXPECT_TRUE(run.rig.Vitrel()->runGoingOn);
    EXPECT_EQ(run.rig.Vitrel()->savedChannel, 7);
    EXPECT_TRUE(run.rig.Vitrel()->savedModeFlag);
    run.rig.RunUntilSwitches(4);
    ASSERT_NE(run.rig.host.currentChannel, 7) << "the host shows a channel of the run";
    EXPECT_EQ(run.FinalStop(), Join({"Notify(Vitrel stop)", "SetChannel(7, 0, 0)", "SetModeFlag(true, 0)"}));
    EXPECT_FALSE(run.rig.Vitrel()->runGoingOn);
    EXPECT_EQ(run.rig.host.currentChannel, 7);
    EXPECT_TRUE(run.rig.host.modeFlag);
    EXPECT_FALSE(run.rig.host.IsChecked(IDM_RUN));
  }
}

TEST(VitrelMenu, BuildsTheVitrelMenuWithTheRunCheckMark) {
  struct Item {
    UINT id;
    const char* text;
  };
  static const Item items[] = {{IDM_RUN, "Run\tX"}, {IDM_PREFERENCES, "Preferences\tAlt+1"}, {0, ""},
                               {IDM_ABOUT, "About Vitrel\tAlt+2"}};
  static const struct {
    bool running;
  } cases[] = {{false}, {true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.running ? "during a run" : "without a run");
    SetEnvironmentVariableA("UTIL_LANGUAGE", "en");
    VitrelRig rig;
    SetEnvironmentVariableA("UTIL_LANGUAGE", nullptr);
    ASSERT_RIG(rig);
    rig.Generic()->SetActive(c.running);
    rig.Generic()->Init();
    HMENU bar = rig.Generic()->BuildMenu(0);
    HMENU other = rig.Generic()->BuildMenu(0);
    EXPECT_NE(bar, other) << "every call builds new menus";
    ASSERT_EQ(GetMenuItemCount(bar), 1);
    char text[128] = "";
    GetMenuStringA(bar, 0, text, sizeof text, MF_BYPOSITION);
    EXPECT_STREQ(text, "Vitrel");
    HMENU popup = GetSubMenu(bar, 0);
    ASSERT_EQ(GetMenuItemCount(popup), 4);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "item " << i);
      EXPECT_EQ(GetMenuItemID(popup, i), items[i].id);
      GetMenuStringA(popup, i, text, sizeof text, MF_BYPOSITION);
      EXPECT_STREQ(text, items[i].text);
    }
    EXPECT_TRUE(GetMenuState(popup, 2, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_EQ((GetMenuState(bar, IDM_RUN, MF_BYCOMMAND) & MF_CHECKED) != 0, c.running);
    DestroyMenu(bar);
    DestroyMenu(other);
  }
}

TEST(VitrelMessages, AnswersOnlyItsCommandsAndDoubleClicksDuringARun) {
  static const struct {
    const char* name;
    UINT message;
    WPARAM wParam;
    bool running;
    bool handled;
    bool runningAfter;
  } cases[] = {
      {"another command", WM_COMMAND, 31027, false, false, false},
      {"a command of another range", WM_COMMAND, 1, true, false, true},
      {"Run from the accelerator", WM_COMMAND, MAKEWPARAM(IDM_RUN, 1), false, true, true},
      {"Run from the menu during a run", WM_COMMAND, IDM_RUN, true, true, false},
      {"a double-click without a run", WM_LBUTTONDBLCLK, 0, false, false, false},
      {"a double-click on an empty cell", WM_LBUTTONDBLCLK, 0, true, true, true},
      {"a single click", WM_LBUTTONDOWN, 0, true, false, true},
      {"a key", WM_KEYDOWN, 'X', true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VitrelRig rig;
    ASSERT_RIG(rig);
    rig.Generic()->SetActive(c.running);
    rig.Generic()->Init();
    rig.host.calls.clear();
    MSG message = {};
    message.hwnd = rig.host.Window();
    message.message = c.message;
    message.wParam = c.wParam;
    message.lParam = MAKELPARAM(10, 10);
    EXPECT_EQ(rig.Generic()->HandleMessage(&message), c.handled);
    EXPECT_EQ(rig.Vitrel()->active, c.runningAfter);
    if (!c.handled) {
      EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
    }
  }
}

// The destructor ends a run by its flags only: the host stays on the channel
// of the last switch with its mode flag set, and is not told.
TEST(VitrelObject, DestructionDuringARunOnlyClearsTheCheckMark) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.WriteSettings("2  3  100  5  0  0");
  rig.InstallMenu();
  rig.Generic()->Init();
  rig.Command(IDM_RUN);
  rig.RunUntilSwitches(3);
  ASSERT_TRUE(rig.host.IsChecked(IDM_RUN));
  rig.host.calls.clear();
  rig.plugin.Destroy();
  EXPECT_TRUE(rig.host.calls.empty()) << Join(rig.host.calls);
  EXPECT_EQ(rig.host.currentChannel, 7);
  EXPECT_TRUE(rig.host.modeFlag);
  EXPECT_FALSE(rig.host.IsChecked(IDM_RUN));
}

}  // namespace
