/*
 * Builds a complete plug-in environment for one test and takes it down again. Parts sets up the
 * directory, host and DLL; the constructor then gives the plug-in its frame, initialises it and
 * installs its menu, and only after that creates the view that makes started() true. The other
 * methods reach through `parts`, so they work on the same host and settings file.
 */
#include "vitrel_session.h"

#include "plugin_loader.h"
#include "scratch_directory.h"
#include "scripted_host.h"
#include "video_frame.h"

namespace {

const char kSettingsFile[] = "Plugins/Vitrel/Vitrel.ini";

}  // namespace

// In construction order: the current directory before the plug-in, which
// creates its folder there; the plug-in is destroyed before its host.
struct VitrelSession::Parts {
  explicit Parts(const SessionOptions& options)
      : scratch({"Plugins"}), host(options.channels, options.currentChannel), frame(720, 576, true) {
    if (options.settings) {
      CreateDirectoryA("Plugins/Vitrel", nullptr);
      scratch.Write(kSettingsFile, options.settings);
    }
    // The util library chooses the language when GetPlugin creates the object.
    SetEnvironmentVariableA("UTIL_LANGUAGE", options.language);
    plugin.reset(new LoadedPlugin("X_Vitrel.dll", &host));
    SetEnvironmentVariableA("UTIL_LANGUAGE", nullptr);
  }

  ScratchDirectory scratch;
  ScriptedHost host;
  VideoFrame frame;
  std::unique_ptr<LoadedPlugin> plugin;
};

VitrelSession::VitrelSession(const SessionOptions& options) : parts(new Parts(options)) {
  LoadedPlugin& loaded = *parts->plugin;
  // When loading failed, plugin_ stays null and the loader's message is kept for error().
  if (!loaded.Video()) {
    error_ = loaded.Error();
    return;
  }
  loaded.Video()->frameInfo = parts->frame.Info();
  loaded.Generic()->Init();
  parts->host.InstallMenu(loaded.Generic()->BuildMenu(0));
  // Drops what the start itself made the plug-in call, so that HostCalls begins empty.
  parts->host.calls.clear();
  plugin_.reset(new VitrelView(loaded.Generic(), loaded.Video()));
}

VitrelSession::~VitrelSession() {
  // The view was built on pointers into the plug-in that `parts` owns, so it goes first.
  plugin_.reset();
  parts.reset();
}

GenericPlugin& VitrelSession::generic() { return *parts->plugin->Generic(); }

HWND VitrelSession::mainWindow() const { return parts->host.Window(); }

HMODULE VitrelSession::module() const { return parts->plugin->Module(); }

bool VitrelSession::Command(WORD id) {
  MSG message = {};
  message.hwnd = parts->host.Window();
  message.message = WM_COMMAND;
  message.wParam = id;
  return generic().HandleMessage(&message);
}

std::vector<std::string> VitrelSession::HostCalls() const { return parts->host.calls; }

void VitrelSession::ClearHostCalls() { parts->host.calls.clear(); }

std::string VitrelSession::SettingsFile() const {
  return parts->scratch.Read(kSettingsFile);
}
