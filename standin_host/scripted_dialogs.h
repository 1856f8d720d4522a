// The modal dialogs of a scripted run. Nobody sits at a scripted run, so the
// host answers the dialogs itself, from inside its own process: a dialog's
// owner, the main window, receives WM_ENTERIDLE once the dialog's modal loop
// has shown it and has nothing left to do, which is when a user would act.
// The preferences dialog that a prefs action opens gets that action's values,
// typed into its controls as a user types them, and OK or Cancel; any other
// dialog is an error of the run and is cancelled, so that the run goes on.
#pragma once

#include <windows.h>

#include "host_log.h"
#include "script.h"

class ScriptedDialogs {
 public:
  explicit ScriptedDialogs(HostLog& log) : log(log) {}
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  // The next preferences dialog gets `entry`.
  void ExpectPrefs(const PrefsEntry& entry);
  // After the call that was to open it: logs an error when the expected
  // dialog never showed.
  void EndPrefs();

  // A dialog whose modal loop has gone idle (WM_ENTERIDLE of its owner).
  void Answer(HWND dialog);

 private:
  void AnswerPrefs(HWND dialog);
  void TypeNumber(HWND dialog, int edit, const char* name, int32_t value);
  void SetCheck(HWND dialog, int button, bool checked);
  void SelectEntry(HWND dialog, int list, int32_t entry);
  void Press(HWND dialog, int button, const char* name);

  HostLog& log;
  PrefsEntry prefs;
  bool expecting = false;
};
