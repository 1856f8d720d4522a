/*
 * Plays the host's side of the plug-in interface from values that a test sets, and logs each call
 * as a line of text. SetChannel either switches at once or leaves a pending switch, which later
 * GetChannelState calls count down or FinishSwitch completes. The rest manages a real window: its
 * client size, the plug-in menus moved into its bar, and the check marks read back from there.
 */
#include "scripted_host.h"

#include <commctrl.h>

#include <cstdarg>
#include <cstdio>

namespace {

const char kWindowClass[] = "ScriptedHostWindow";

// The window may be made as small as a test needs (a client area narrower
// than a plug-in's grid, for instance).
LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_GETMINMAXINFO) {
    // Lifts the system's minimum window size, which would otherwise limit SetClientSize.
    reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = POINT{0, 0};
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterWindowClass() {
  WNDCLASSA existing;
  // The class lasts for the whole process, so only the first host registers it.
  if (GetClassInfoA(GetModuleHandleA(nullptr), kWindowClass, &existing)) return;
  WNDCLASSA windowClass = {};
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = HostWindowProc;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kWindowClass;
  RegisterClassA(&windowClass);
}

std::string Text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Text(const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  // Longer lines are cut to 511 characters and stay terminated.
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  return text;
}

}  // namespace

ScriptedHost::ScriptedHost(int32_t count, int32_t current) : channelCount(count), currentChannel(current) {
  for (BYTE& b : hostData) b = 0;
  // A host registers the common controls that plug-in dialogs use.
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  RegisterWindowClass();
  mainWindow = CreateWindowExA(0, kWindowClass, "Scripted host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                               nullptr, GetModuleHandleA(nullptr), nullptr);
  HMENU bar = CreateMenu();
  HMENU file = CreateMenu();
  AppendMenuA(file, MF_STRING, 1, "E&xit");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  SetMenu(mainWindow, bar);
  // Done after the menu is attached, because the bar takes its height from the client area.
  SetClientSize(800, 600);
}

ScriptedHost::~ScriptedHost() {
  if (mainWindow) DestroyWindow(mainWindow);  // destroys its menu bar too
}

void ScriptedHost::Notify(const char* text) { calls.push_back(Text("Notify(%s)", text ? text : "(null)")); }

void ScriptedHost::SetChannel(int32_t channel, int32_t optionA, int32_t optionB) {
  calls.push_back(Text("SetChannel(%d, %d, %d)", channel, optionA, optionB));
  if (switchDelay == 0) {
    currentChannel = channel;
    // An immediate switch also drops one that was still pending.
    pendingQueries = -1;
    return;
  }
  pendingChannel = channel;
  // A further call replaces the pending channel and starts the delay again. A negative delay
  // matches neither branch in GetChannelState, so that switch never happens.
  pendingQueries = switchDelay;
}

void ScriptedHost::GetChannelState(int32_t* count, int32_t* current) {
  // With a delay of 2, the first two queries count down to 0 and still report the old channel; the
  // third finds 0 and reports the new one.
  if (pendingQueries == 0) {
    currentChannel = pendingChannel;
    pendingQueries = -1;
  } else if (pendingQueries > 0) {
    --pendingQueries;
  }
  *count = channelCount;
  *current = currentChannel;
  calls.push_back(Text("GetChannelState() -> %d, %d", channelCount, currentChannel));
}

void ScriptedHost::FinishSwitch() {
  if (pendingQueries < 0) return;
  currentChannel = pendingChannel;
  pendingQueries = -1;
}

bool ScriptedHost::GetModeFlag() {
  calls.push_back(Text("GetModeFlag() -> %s", modeFlag ? "true" : "false"));
  return modeFlag;
}

void ScriptedHost::SetModeFlag(bool value, int32_t option) {
  calls.push_back(Text("SetModeFlag(%s, %d)", value ? "true" : "false", option));
  modeFlag = value;
}

std::vector<std::string> ScriptedHost::CallsWithout(const char* name) const {
  // The parenthesis makes the whole name count: "GetChannel" leaves "GetChannelState() -> 20, 5"
  // in the list.
  const std::string prefix = std::string(name) + "(";
  std::vector<std::string> kept;
  for (const std::string& call : calls)
    if (call.compare(0, prefix.size(), prefix) != 0) kept.push_back(call);
  return kept;
}

void ScriptedHost::SetClientSize(int width, int height) {
  // The menu bar may wrap when the width changes: adjust until it fits.
  for (int attempt = 0; attempt < 4; ++attempt) {
    RECT client, frame;
    GetClientRect(mainWindow, &client);
    if (client.right - client.left == width && client.bottom - client.top == height) return;
    GetWindowRect(mainWindow, &frame);
    // The frame grows by what the client area lacks. If an 800 by 600 window has a client area of
    // 784 by 541, asking for 800 by 600 makes the window 816 by 659. The next pass measures again,
    // and after four passes the size stays as it is.
    SetWindowPos(mainWindow, nullptr, 0, 0, (frame.right - frame.left) + width - (client.right - client.left),
                 (frame.bottom - frame.top) + height - (client.bottom - client.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void ScriptedHost::InstallMenu(HMENU pluginBar) {
  HMENU bar = GetMenu(mainWindow);
  // Position 0 is always the next item, since each removal moves the others up.
  while (GetMenuItemCount(pluginBar) > 0) {
    char title[128] = "";
    GetMenuStringA(pluginBar, 0, title, sizeof title, MF_BYPOSITION);
    HMENU popup = GetSubMenu(pluginBar, 0);
    // RemoveMenu detaches the pop-up without destroying it, so the host's bar can take it over.
    // DestroyMenu below would free any pop-up still attached to the old bar.
    RemoveMenu(pluginBar, 0, MF_BYPOSITION);
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
  }
  DestroyMenu(pluginBar);
  DrawMenuBar(mainWindow);
}

bool ScriptedHost::IsChecked(UINT command) const {
  UINT state = GetMenuState(GetMenu(mainWindow), command, MF_BYCOMMAND);
  // An unknown command gives -1, whose bits are all set, so it would pass for checked without the
  // first test.
  return state != static_cast<UINT>(-1) && (state & MF_CHECKED);
}
