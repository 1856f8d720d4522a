// The real X_Vitrel.dll as a host drives it, for the plug-in's tests: a
// scratch current directory for its settings file, the scripted host with
// its window, a synthetic picture descriptor and the test's clock.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "import_patch.h"
#include "plugin_loader.h"
#include "resources/resource.h"
#include "scratch_directory.h"
#include "scripted_host.h"
#include "video_frame.h"
#include "vitrel_view.h"

constexpr char kVitrelLibrary[] = "X_Vitrel.dll";
constexpr char kSettingsFile[] = "Plugins\\Vitrel\\Vitrel.ini";

struct RigOptions {
  const char* library = kVitrelLibrary;
  int32_t channelCount = 20;
  int32_t currentChannel = 1;
  int32_t width = 720;
  int32_t height = 576;
  bool interlaced = true;
};

class VitrelRig {
 public:
  explicit VitrelRig(const RigOptions& options = RigOptions())
      : scratch({"Plugins"}),
        host(options.channelCount, options.currentChannel),
        frame(options.width, options.height, options.interlaced),
        plugin(options.library, &host) {
    if (!plugin.Video()) return;
    view.reset(new VitrelView(plugin.Generic(), plugin.Video()));
    clock.reset(new FakeClock(plugin.Module()));
    plugin.Video()->frameInfo = frame.Info();
  }
  ~VitrelRig() {
    view.reset();
    plugin.Destroy();
    clock.reset();
  }

  // Empty when the plug-in is loaded and its clock is the test's.
  std::string Problem() const {
    if (!plugin.Video()) return plugin.Error();
    if (!clock->Applied()) return "X_Vitrel.dll does not import GetTickCount and the performance counter by name";
    return "";
  }

  GenericPlugin* Generic() const { return plugin.Generic(); }
  VideoPlugin* Video() const { return plugin.Video(); }
  // The plug-in's fields by name; its operations are reached through the
  // host's interfaces only.
  VitrelView* Vitrel() const { return view.get(); }

  void WriteSettings(const std::string& text) const { scratch.Write(kSettingsFile, text); }
  std::string SettingsFileBytes() const { return scratch.Read(kSettingsFile); }

  void InstallMenu() { host.InstallMenu(Generic()->BuildMenu(0)); }

  bool Command(WORD command, WORD high = 0) {
    MSG message = {};
    message.hwnd = host.Window();
    message.message = WM_COMMAND;
    message.wParam = MAKEWPARAM(command, high);
    return Generic()->HandleMessage(&message);
  }

  bool DoubleClick(int x, int y) {
    MSG message = {};
    message.hwnd = host.Window();
    message.message = WM_LBUTTONDBLCLK;
    message.lParam = MAKELPARAM(x, y);
    return Generic()->HandleMessage(&message);
  }

  // One picture, `milliseconds` after the previous one.
  void Picture(int32_t fieldIndex, DWORD milliseconds) {
    clock->ticks += milliseconds;
    frame.Info()->fieldIndex = fieldIndex;
    Video()->DoVideoProcessing();
  }

  // Each render asks the performance counter twice.
  uint32_t Renders() const { return clock->counterQueries / 2; }

  // The channels that the run's own switches asked for (option 0, 0), in order.
  std::vector<int32_t> SwitchedChannels() const {
    std::vector<int32_t> channels;
    for (const std::string& call : host.calls) {
      int channel = 0;
      if (sscanf(call.c_str(), "SetChannel(%d, 0, 0)", &channel) == 1) channels.push_back(channel);
    }
    return channels;
  }

  // Pictures 20 ms apart with alternating parity until the run has asked for
  // `count` channels in all, or `limit` pictures have passed.
  void RunUntilSwitches(size_t count, int limit = 2000) {
    for (int i = 0; i < limit && SwitchedChannels().size() < count; ++i) Picture(i % 2, 20);
  }

  ScratchDirectory scratch;
  ScriptedHost host;
  VideoFrame frame;
  LoadedPlugin plugin;
  std::unique_ptr<VitrelView> view;
  std::unique_ptr<FakeClock> clock;
};

// Lines of host calls as one text, so that a failure shows them all.
inline std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

#define ASSERT_RIG(rig) ASSERT_EQ((rig).Problem(), "")
