/*
 * Answers a modal dialog by means of a hidden message-only window on the same thread. The
 * constructor posts a message to that window, and the dialog's own loop dispatches it to
 * Procedure, which calls Answer to find the dialog and send the button command.
 */
#include "modal_dialog.h"

namespace {

const char kMessengerClass[] = "ModalDialogAnswer";
const UINT kAnswerMessage = WM_APP + 1;
// A dialog opens before its modal loop dispatches anything; the message is
// posted again a few times in case another modal loop runs first.
const int kAttempts = 100;

BOOL CALLBACK FindDialog(HWND window, LPARAM found) {
  char name[16] = "";
  GetClassNameA(window, name, sizeof name);
  // "#32770" is the window class of standard dialogs. A disabled one is passed over, since a modal
  // dialog disables its owner.
  if (lstrcmpA(name, "#32770") != 0 || !IsWindowEnabled(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

ModalDialogAnswer::ModalDialogAnswer(WORD answer) : command(answer) {
  WNDCLASSA windowClass = {};
  if (!GetClassInfoA(GetModuleHandleA(nullptr), kMessengerClass, &windowClass)) {
    windowClass.lpfnWndProc = Procedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kMessengerClass;
    RegisterClassA(&windowClass);
  }
  messenger = CreateWindowExA(0, kMessengerClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
  // The pointer must be stored before the message is posted, because Procedure uses it unchecked.
  SetWindowLongPtrA(messenger, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  PostMessageA(messenger, kAnswerMessage, 0, 0);
}

ModalDialogAnswer::~ModalDialogAnswer() { DestroyWindow(messenger); }

LRESULT CALLBACK ModalDialogAnswer::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kAnswerMessage) {
    reinterpret_cast<ModalDialogAnswer*>(GetWindowLongPtrA(window, GWLP_USERDATA))->Answer();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void ModalDialogAnswer::Answer() {
  if (answered) return;
  HWND dialog = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), FindDialog, reinterpret_cast<LPARAM>(&dialog));
  if (!dialog) {
    // Each failed search posts the next, up to 100 searches in all.
    if (++attempts < kAttempts) PostMessageA(messenger, kAnswerMessage, 0, 0);
    return;
  }
  answered = true;
  // Owner and title are read first, as the command may destroy the dialog.
  owner = GetWindow(dialog, GW_OWNER);
  char text[256] = "";
  GetWindowTextA(dialog, text, sizeof text);
  title = text;
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, command)));
}
