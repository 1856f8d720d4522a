/*
 * Finds the first dialog that is activated on the current thread and feeds it a queue of steps;
 * helpers then type, click and measure inside it. The constructor installs a CBT hook and a
 * message-only window. The hook remembers the dialog and starts a timer on that window, and each
 * timer message runs one step and starts the next timer. One more timer message after the last
 * step checks that the dialog has closed. The hook and the window procedure reach the driver
 * through `current`, so two drivers must not overlap.
 */
#include "dialog_driver.h"

#include <gtest/gtest.h>

#include "text.h"

namespace {

const UINT_PTR kStepTimer = 1;
const char kDriverClass[] = "VitrelDialogDriver";

// One driver at a time: the hook procedure has no parameter of its own.
DialogDriver* current = nullptr;

// "#32770" is the window class of the system's dialog boxes. A longer class name is cut to 15
// characters and still cannot match.
bool IsDialogWindow(HWND window) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  return strcmp(name, "#32770") == 0;
}

// A hidden dialog counts as closed even while its window still exists.
bool IsOpen(HWND dialog) { return IsWindow(dialog) && IsWindowVisible(dialog); }

}  // namespace

DialogDriver::DialogDriver(std::vector<Step> steps, INT_PTR fallbackResult)
    : steps(std::move(steps)), fallbackResult(fallbackResult) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = DriverProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kDriverClass;
  RegisterClassA(&windowClass);  // fails harmlessly when already registered
  driver = CreateWindowA(kDriverClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  EXPECT_NE(driver, nullptr) << "CreateWindowA of the driver window failed";
  // The hook covers this thread alone, so a dialog opened on another thread goes unnoticed.
  hook = SetWindowsHookExA(WH_CBT, CbtHook, nullptr, GetCurrentThreadId());
  EXPECT_NE(hook, nullptr) << "SetWindowsHookExA failed";
  current = this;
}

DialogDriver::~DialogDriver() {
  if (hook) UnhookWindowsHookEx(hook);
  if (driver) DestroyWindow(driver);
  current = nullptr;
}

void DialogDriver::ExpectAllStepsRan() {
  EXPECT_NE(dialog, nullptr) << "no dialog showed";
  EXPECT_EQ(stepsRun, steps.size()) << "the dialog ended after step " << stepsRun << " of " << steps.size();
}

// The dialog is activated when it first shows, after WM_INITDIALOG.
LRESULT CALLBACK DialogDriver::CbtHook(int code, WPARAM wParam, LPARAM lParam) {
  DialogDriver* self = current;
  // `!self->dialog` keeps the first dialog: neither a later activation nor a second dialog starts
  // the steps again.
  if (self && code == HCBT_ACTIVATE && !self->dialog && IsDialogWindow(reinterpret_cast<HWND>(wParam))) {
    self->dialog = reinterpret_cast<HWND>(wParam);
    self->ScheduleNext();
  }
  // The result must be passed back, since a nonzero value would stop the activation.
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK DialogDriver::DriverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_TIMER && wParam == kStepTimer && current) {
    // SetTimer repeats until it is killed. Killing it before the step keeps a step with its own
    // message loop from being interrupted by the next one, and leaves alone the timer that RunNext
    // sets.
    KillTimer(window, kStepTimer);
    current->RunNext();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void DialogDriver::RunNext() {
  if (!IsOpen(dialog)) return;  // ExpectAllStepsRan reports it
  if (stepsRun < steps.size()) {
    steps[stepsRun++](dialog);
    // Also runs after the last step: with one step, the second timer message finds the dialog
    // closed, or reports it below.
    ScheduleNext();
    return;
  }
  ADD_FAILURE() << "the dialog is still open after its last step";
  EndDialog(dialog, fallbackResult);
}

// A timer message comes only when the thread has no other message waiting, so
// the next step runs once the dialog has handled everything the last one set off.
void DialogDriver::ScheduleNext() { SetTimer(driver, kStepTimer, USER_TIMER_MINIMUM, nullptr); }

void TypeInto(HWND dialog, int edit, const std::string& text) {
  HWND control = GetDlgItem(dialog, edit);
  ASSERT_NE(control, nullptr) << "no control " << edit;
  SetFocus(control);
  // Selects the whole text, so that WM_CLEAR empties the edit. An empty `text` then leaves it
  // empty.
  SendMessageA(control, EM_SETSEL, 0, -1);
  SendMessageA(control, WM_CLEAR, 0, 0);
  // The cast keeps bytes above 0x7F from turning into negative character codes.
  for (char c : text) SendMessageA(control, WM_CHAR, static_cast<unsigned char>(c), 1);
}

void Click(HWND dialog, int button) {
  HWND control = GetDlgItem(dialog, button);
  ASSERT_NE(control, nullptr) << "no control " << button;
  SendMessageA(control, BM_CLICK, 0, 0);
}

void ClickArrow(HWND dialog, int upDown, bool up) {
  HWND control = GetDlgItem(dialog, upDown);
  ASSERT_NE(control, nullptr) << "no control " << upDown;
  RECT area;
  GetClientRect(control, &area);
  // The upper arrow fills the top half. In a control 20 pixels high the click lands at y = 1 for
  // up and y = 18 for down.
  LPARAM point = MAKELPARAM(area.right / 2, up ? 1 : area.bottom - 2);
  SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, point);
  SendMessageA(control, WM_LBUTTONUP, 0, point);
}

void PostKey(HWND dialog, WPARAM key) {
  HWND focus = GetFocus();
  // A real key goes to the control with the focus; the dialog itself is the target when the focus
  // lies outside it.
  HWND target = focus && IsChild(dialog, focus) ? focus : dialog;
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

void ExpectTextFits(HWND control, int reserved) {
  ASSERT_NE(control, nullptr) << "no such control";
  WCHAR text[256] = L"";
  int length = GetWindowTextW(control, text, 256);
  HDC dc = GetDC(control);
  // A fresh device context holds the system font, so without this the measured size would belong
  // to the wrong font.
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE extent = {};
  GetTextExtentPoint32W(dc, text, length, &extent);
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  RECT area;
  GetClientRect(control, &area);
  std::string quoted = "\"" + Utf8(text) + "\"";
  EXPECT_LE(extent.cx + reserved, area.right)
      << quoted << " needs " << extent.cx + reserved << " pixels, its control has " << area.right;
  EXPECT_LE(extent.cy, area.bottom) << quoted << " needs " << extent.cy << " lines of pixels, its control has "
                                    << area.bottom;
}

std::string FontFace(HWND window) {
  HDC dc = GetDC(window);
  HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
  WCHAR face[LF_FACESIZE] = L"";
  // Asks the device context, not the font's description, because the system may have put another
  // face in place of the one requested.
  GetTextFaceW(dc, LF_FACESIZE, face);
  SelectObject(dc, previous);
  ReleaseDC(window, dc);
  return Utf8(face);
}
