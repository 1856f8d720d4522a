// A host of the tests' own for video plug-ins: records every call the plug-in
// makes, in order, as text lines; answers with a channel list and a mode flag
// that the test sets; and owns a real main window whose menu bar takes the
// plug-in's menu.
//
//   ScriptedHost host(20, 3);        // 20 channels (1 to 19 valid), on channel 3
//   host.switchDelay = 2;            // a new channel shows after 2 more queries
//   LoadedPlugin plugin("X_Vitrel.dll", &host);
//   host.InstallMenu(plugin.Generic()->BuildMenu(0));
//   ... drive the plug-in ...
//   EXPECT_EQ(host.CallsWithout("GetChannelState"), (std::vector<std::string>{"Notify(Vitrel start)", ...}));
//   EXPECT_TRUE(host.IsChecked(31026));
//
// Destroy the plug-in before the host: a plug-in may reach the host's window
// in its destructor.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "host_object.h"

class ScriptedHost : public IPluginHost {
 public:
  explicit ScriptedHost(int32_t channelCount = 20, int32_t currentChannel = 1);
  ~ScriptedHost();
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;

  // What the plug-in calls. Each call adds a line to `calls`:
  //   Notify(Vitrel start)   SetChannel(5, 0, 0)   GetChannelState() -> 20, 5
  //   GetModeFlag() -> false   SetModeFlag(true, 0)
  void Notify(const char* text) override;
  void SetChannel(int32_t channel, int32_t optionA, int32_t optionB) override;
  void GetChannelState(int32_t* count, int32_t* current) override;
  bool GetModeFlag() override;
  void SetModeFlag(bool value, int32_t option) override;

  // The script. A channel set by SetChannel becomes current after
  // `switchDelay` further GetChannelState calls have still reported the
  // previous one (0: at once; negative: never).
  int32_t channelCount;
  int32_t currentChannel;
  int32_t switchDelay = 0;
  bool modeFlag = false;
  // Carries out a pending switch now, as the tuner does once its delay has
  // passed: the host is then on the channel last asked for.
  void FinishSwitch();

  // The record.
  std::vector<std::string> calls;
  // `calls` without the lines of the operation `name` (for instance the
  // per-picture GetChannelState queries).
  std::vector<std::string> CallsWithout(const char* name) const;

  // The main window: hidden, with a menu bar holding a "File" menu of the
  // host's own.
  HWND Window() const { return mainWindow; }
  void SetClientSize(int width, int height);
  // Moves the pop-up menus of a bar that the plug-in built into the host's
  // menu bar, as a host shows a plug-in's menu, and frees the plug-in's bar.
  void InstallMenu(HMENU pluginBar);
  bool IsChecked(UINT command) const;

 private:
  int32_t pendingChannel = 0;
  int32_t pendingQueries = -1;  // -1: no switch pending
};
