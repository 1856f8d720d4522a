// The host's main window: the shown picture stretched over the client area, a
// menu bar with the host's menus and the plug-ins', a status bar with the
// plug-in's notices, and the keyboard accelerators of host and plug-in.
//
// The status bar lies below the client area, in a strip of the window's frame
// that the window paints itself, so that the client area is the picture area
// whole: the mosaic plug-in's hit test divides the client rectangle into its
// cells, and a double-click reaches it in the coordinates of the picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "script.h"

class ScriptedDialogs;
class StandinHost;

class MainWindow {
 public:
  // The caption of the window and of the host's message boxes.
  static const char kTitle[];

  MainWindow(StandinHost& host, HINSTANCE instance);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates and shows the window with this client size (HostError).
  void Create(int32_t clientWidth, int32_t clientHeight);
  // Resizes the window so that its client area has this size, as far as the
  // desktop allows; returns the size it got.
  SIZE SetClientSize(int32_t width, int32_t height);

  // Puts the items of the plug-in's menu bar into the host's, adds the
  // Filters menu, and builds the accelerator table from the plug-in's table
  // (ended by an all-zero entry) and the host's own keys. Without the mosaic
  // plug-in (null menu bar) its menu and the host's item for its
  // preferences are left out; without the filter (null text) its menu.
  void AddPluginMenus(HMENU pluginMenuBar, const char* filterMenuText,
                      const ACCEL* pluginAccelerators);

  // Handles the messages waiting in the queue; false once the window was closed.
  bool PumpMessages();
  // Runs the message loop until the window is closed, with a picture at every
  // tick of `periodMs`.
  void RunMessageLoop(uint32_t periodMs);
  // A key press through the accelerator table; false when no accelerator
  // takes it.
  bool PressKey(const KeyPress& key);

  // In a scripted run `dialogs` answers the modal dialogs that this window
  // owns; null for a person.
  void SetScriptedDialogs(ScriptedDialogs* dialogs) { scriptedDialogs = dialogs; }

  void PictureChanged();
  // The notice at the left of the status bar (logged as `status "TEXT"`).
  void ShowNotice(const char* text);
  // A message box, owned by the window, with the problems that a person
  // should read whole.
  void ShowProblems(const std::string& text);
  void UpdateStatus();

  // Writes the client area as the screen shows it to a PNG file (HostError).
  void WriteScreenshot(const std::string& path);

  HWND handle() const { return window; }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  void OnCommand(WPARAM wParam, LPARAM lParam);
  void OnPaint();
  void OnTimer();
  void OnEnterIdle(WPARAM kind, LPARAM lParam);
  LRESULT OnNcCalcSize(WPARAM wParam, LPARAM lParam);
  // Paints the status bar into its strip of the frame.
  void PaintStatus();
  MSG CurrentMessage(UINT message, WPARAM wParam, LPARAM lParam) const;
  void LogMenus();

  // The status bar's parts: the notice, the channel, the mode, the filter.
  enum { kStatusParts = 4 };

  StandinHost& host;
  HINSTANCE instance;
  HWND window = nullptr;
  HFONT statusFont = nullptr;
  int32_t statusHeight = 0;
  std::string statusTexts[kStatusParts];
  HMENU menuBar = nullptr;
  HMENU filterMenu = nullptr;
  HACCEL accelerators = nullptr;
  ScriptedDialogs* scriptedDialogs = nullptr;
  bool closed = false;
  std::string failure;  // what stopped the message loop's pictures
};
