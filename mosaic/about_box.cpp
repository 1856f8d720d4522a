// The about box: a localized title, the link to the project's web page and OK.
#include <windows.h>

#include "dialogs.h"
#include "resources/resource.h"
#include "vitrel_plug.h"

namespace {

typedef HWND(WINAPI* HtmlHelpFunction)(HWND caller, LPCSTR file, UINT command, DWORD_PTR data);

const UINT kHelpDisplayTopic = 0;  // HH_DISPLAY_TOPIC

VitrelPlug* AboutPlugin(HWND dialog) {
  return reinterpret_cast<VitrelPlug*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// HTML Help is bound at the first click: the first one loads the control,
// later ones find it loaded. Without it the click does nothing.
void OpenWebPage() {
  HMODULE help = GetModuleHandleA("hhctrl.ocx");
  if (!help) help = LoadLibraryA("hhctrl.ocx");
  if (!help) return;
  auto htmlHelp = reinterpret_cast<HtmlHelpFunction>(
      reinterpret_cast<void*>(GetProcAddress(help, "HtmlHelpA")));
  if (htmlHelp) htmlHelp(nullptr, VITREL_WEB_PAGE, kHelpDisplayTopic, 0);
}

void InitAboutBox(HWND dialog, VitrelPlug* plugin) {
  SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(plugin));
  SetWindowTextA(dialog, plugin->CLang_GetString(IDS_ABOUT_TITLE));
}

void OnAboutCommand(HWND dialog, WORD command) {
  switch (command) {
    case IDOK:
    // The dialog manager sends IDCANCEL for Escape and for the close box.
    case IDCANCEL:
      EndDialog(dialog, 1);
      break;
    case IDC_WEB_LINK:
      OpenWebPage();
      break;
  }
}

}  // namespace

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitAboutBox(dialog, reinterpret_cast<VitrelPlug*>(lParam));
      break;
    case WM_DRAWITEM:
      AboutPlugin(dialog)->DrawHTTPLink(dialog, static_cast<long>(lParam), IDC_WEB_LINK);
      break;
    case WM_COMMAND:
      OnAboutCommand(dialog, LOWORD(wParam));
      break;
  }
  return 0;
}
