// One X_Vitrel plug-in driven as the host drives it: the real DLL, created by
// GetPlugin with the scripted host and its main window, in a fresh current
// directory that holds a "Plugins" folder; initialised for interlaced 720 x 576
// pictures, with its menu in the host's menu bar.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vitrel_view.h"

struct SessionOptions {
  const char* language = "en";    // UTIL_LANGUAGE while the plug-in is created
  int32_t channels = 8;           // the host's channel count
  int32_t currentChannel = 3;     // the host's current channel
  const char* settings = nullptr; // the settings file's text before Init; null: no file
};

class VitrelSession {
 public:
  explicit VitrelSession(const SessionOptions& options);
  ~VitrelSession();

  VitrelSession(const VitrelSession&) = delete;
  VitrelSession& operator=(const VitrelSession&) = delete;

  // False, with the step that failed in `error`, when the session could not start.
  bool started() const { return plugin_ != nullptr; }
  const std::string& error() const { return error_; }

  VitrelView& plugin() { return *plugin_; }
  GenericPlugin& generic();
  HWND mainWindow() const;
  HMODULE module() const;

  // WM_COMMAND `id` through HandleMessage, as the host passes menu commands.
  bool Command(WORD id);

  // The host calls made since the start or the last ClearHostCalls, one line
  // each as the scripted host writes them ("Notify(Vitrel start)", ...).
  std::vector<std::string> HostCalls() const;
  void ClearHostCalls();

  // The settings file's bytes, or "<missing>" when there is no file.
  std::string SettingsFile() const;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts;
  std::unique_ptr<VitrelView> plugin_;
  std::string error_;
};

// Starts `session` with `options` in a test, or ends the test with the step that failed.
#define START_SESSION(session, options) \
  VitrelSession session{options};       \
  ASSERT_TRUE(session.started()) << session.error()
