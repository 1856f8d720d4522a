// The plug-in object as the host sees it: creation, identity, construction
// state, initialisation and line tables, menu, commands and destruction.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

TEST(VitrelRun, AnInitDuringARunStartsItAfresh) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.Generic()->SetActive(true);
  rig.Generic()->Init();
  rig.host.currentChannel = 6;
  rig.host.calls.clear();
  rig.Generic()->Init();
  EXPECT_EQ(Join(rig.host.calls), Join({"Notify(Vitrel start)", "GetChannelState() -> 20, 6",
                                        "GetModeFlag() -> true", "SetModeFlag(true, 0)", "SetChannel(1, 0, 0)"}));
  EXPECT_EQ(rig.Vitrel()->savedChannel, 6);
  EXPECT_TRUE(rig.Vitrel()->savedModeFlag);
  EXPECT_FALSE(rig.Vitrel()->switching);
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
