// Drives the modal dialog that the code under test opens on this thread: once
// the dialog shows, its steps run one by one from timer messages that the
// dialog's modal loop dispatches, so that whatever a step posts (keys, the
// dialog manager's own commands) reaches the dialog before the next step.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class DialogDriver {
 public:
  typedef std::function<void(HWND dialog)> Step;

  // Call before the call that opens the dialog. After the last step the
  // dialog must have ended; if it has not, the driver reports it and ends it
  // with `fallbackResult` so that the test goes on.
  explicit DialogDriver(std::vector<Step> steps, INT_PTR fallbackResult = 0);
  ~DialogDriver();

  DialogDriver(const DialogDriver&) = delete;
  DialogDriver& operator=(const DialogDriver&) = delete;

  // Call after the dialog has ended: reports a dialog that never showed or
  // that ended before all steps ran.
  void ExpectAllStepsRan();

 private:
  static LRESULT CALLBACK CbtHook(int code, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK DriverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void ScheduleNext();
  void RunNext();

  std::vector<Step> steps;
  INT_PTR fallbackResult;
  HWND driver = nullptr;
  HHOOK hook = nullptr;
  HWND dialog = nullptr;
  size_t stepsRun = 0;
};

// What a user does in a dialog, done the way the controls receive it.
void TypeInto(HWND dialog, int edit, const std::string& text);
void Click(HWND dialog, int button);
// Clicks the upper (increasing) or lower arrow of an up-down control.
void ClickArrow(HWND dialog, int upDown, bool up);
// Posts a key to the dialog's modal loop, which handles it in the next step.
void PostKey(HWND dialog, WPARAM key);

// Whether the text of `control` fits inside it in the control's own font,
// with `reserved` pixels kept for a check box or a frame.
void ExpectTextFits(HWND control, int reserved);

// The face of the font that `window` draws its text with, as the system found it.
std::string FontFace(HWND window);
