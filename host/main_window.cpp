/*
 * Puts up the host's Win32 window with its menus, accelerator keys and status bar, and turns
 * window messages into calls on the host. Create comes first, then AddPluginMenus, which needs the
 * window and menu bar. Messages are then fetched either by PumpMessages, which empties the queue
 * and returns, or by RunMessageLoop, whose timer drives the pictures. Both lead through WindowProc
 * to Handle, which hands commands it does not know and double clicks to the plug-in.
 */
#include "main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_ids.h"
#include "scripted_dialogs.h"
#include "standin_host.h"

namespace {

const char kWindowClass[] = "StandinHostWindow";
// Bounds the search for the all-zero entry that ends the plug-in's table.
const int32_t kMostAccelerators = 256;

// The host's own keys, after the plug-in's.
const ACCEL kHostAccelerators[] = {
    {FVIRTKEY, VK_PRIOR, IDM_HOST_CHANNEL_UP},
    {FVIRTKEY, VK_NEXT, IDM_HOST_CHANNEL_DOWN},
};

}  // namespace

MainWindow::MainWindow(StandinHost& host, HINSTANCE instance) : host(host), instance(instance) {}

// Destroying the window also destroys its status bar and the menu attached to it, so these need no
// call of their own.
MainWindow::~MainWindow() {
  if (accelerators) DestroyAcceleratorTable(accelerators);
  if (window) DestroyWindow(window);
}

void MainWindow::Create(int32_t clientWidth, int32_t clientHeight) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  // Without CS_DBLCLKS the window would get no WM_LBUTTONDBLCLK to pass on.
  windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExA(&windowClass))
    throw HostError(HostError::kRunFailed, "RegisterClassEx of the main window failed");

  window =
      CreateWindowExA(0, kWindowClass, "Ondavi stand-in", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 8,
                      8, clientWidth, clientHeight, nullptr, nullptr, instance, this);
  if (!window) throw HostError(HostError::kRunFailed, "CreateWindowEx of the main window failed");
  statusBar = CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                              nullptr, instance, nullptr);
  if (!statusBar) throw HostError(HostError::kRunFailed, "CreateWindowEx of the status bar failed");

  menuBar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, IDM_HOST_PLUGIN_PREFERENCES, "Plug-in &preferences...");
  AppendMenuA(file, MF_STRING, IDM_HOST_CHANNEL_UP, "Channel &up\tPgUp");
  AppendMenuA(file, MF_STRING, IDM_HOST_CHANNEL_DOWN, "Channel &down\tPgDn");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, IDM_HOST_EXIT, "E&xit");
  AppendMenuA(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  SetMenu(window, menuBar);

  ShowWindow(window, SW_SHOWNORMAL);
  // Comes after SetMenu, because the menu bar takes its height from the client area.
  SetClientSize(clientWidth, clientHeight);
  UpdateStatus();
}

// Grows the window by what the client area lacks: 784 x 541 where 800 x 600 is wanted adds 16 and
// 59. Windows may limit the size, so the result is the size reached, not the one asked for.
SIZE MainWindow::SetClientSize(int32_t width, int32_t height) {
  RECT client = {};
  // A second pass corrects for a menu bar that wrapped onto another line.
  for (int pass = 0; pass < 3; ++pass) {
    GetClientRect(window, &client);
    const LONG dx = width - client.right, dy = height - client.bottom;
    if (dx == 0 && dy == 0) break;
    RECT frame = {};
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left + dx,
                 frame.bottom - frame.top + dy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  GetClientRect(window, &client);
  return SIZE{client.right, client.bottom};
}

// Either plug-in argument may be null: no menu bar then adds no pop-ups, and no accelerators
// leaves just the host's keys.
void MainWindow::AddPluginMenus(HMENU pluginMenuBar, const char* filterMenuText,
                                const ACCEL* pluginAccelerators) {
  // The plug-in's pop-ups move into the host's bar, where its Run item keeps
  // its command id; the empty bar goes.
  if (pluginMenuBar) {
    const int count = GetMenuItemCount(pluginMenuBar);
    for (int i = 0; i < count; ++i) {
      char title[128] = "";
      GetMenuStringA(pluginMenuBar, static_cast<UINT>(i), title, sizeof title, MF_BYPOSITION);
      if (HMENU popup = GetSubMenu(pluginMenuBar, i))
        AppendMenuA(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
      else
        AppendMenuA(menuBar, MF_STRING, GetMenuItemID(pluginMenuBar, i), title);
    }
    while (GetMenuItemCount(pluginMenuBar) > 0) RemoveMenu(pluginMenuBar, 0, MF_BYPOSITION);
    // DestroyMenu also destroys submenus still attached. The loop above has detached them with
    // RemoveMenu, which leaves the pop-ups alive in the host's bar.
    DestroyMenu(pluginMenuBar);
  }

  filterMenu = CreatePopupMenu();
  AppendMenuA(filterMenu, MF_STRING, IDM_HOST_FILTER_SWITCH, filterMenuText);
  AppendMenuA(filterMenu, MF_STRING, IDM_HOST_FILTER_SETTINGS, "&Settings...");
  AppendMenuA(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(filterMenu), "F&ilters");
  // A menu bar changed after the window was made is not redrawn by itself.
  DrawMenuBar(window);

  std::vector<ACCEL> table;
  for (int32_t i = 0; pluginAccelerators && i < kMostAccelerators; ++i) {
    const ACCEL& entry = pluginAccelerators[i];
    if (entry.fVirt == 0 && entry.key == 0 && entry.cmd == 0) break;
    table.push_back(entry);
  }
  // Logged before the host's keys join the table, so the number counts the plug-in's entries
  // alone.
  host.hostLog().Write("GetAccelerators -> %u entries", static_cast<unsigned>(table.size()));
  table.insert(table.end(), std::begin(kHostAccelerators), std::end(kHostAccelerators));
  accelerators = CreateAcceleratorTableA(table.data(), static_cast<int>(table.size()));
  if (!accelerators) throw HostError(HostError::kRunFailed, "CreateAcceleratorTable failed");
  UpdateStatus();
}

// Handles what is waiting and returns without blocking. Once WM_QUIT has been taken, closed stays
// set and later calls return false too.
bool MainWindow::PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      closed = true;
      break;
    }
    // A translated key has already reached the window as a command; dispatching it as well would
    // handle it twice.
    if (accelerators && TranslateAcceleratorA(window, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return !closed;
}

void MainWindow::RunMessageLoop(uint32_t periodMs) {
  SetTimer(window, IDT_HOST_PICTURE, periodMs, nullptr);
  MSG message;
  // GetMessage gives 0 for WM_QUIT and -1 on an error, and both end the loop.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (accelerators && TranslateAcceleratorA(window, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  KillTimer(window, IDT_HOST_PICTURE);
  // OnTimer leaves its error text here, so a failed picture surfaces as an exception once the loop
  // is over.
  if (!failure.empty()) throw HostError(HostError::kRunFailed, failure);
}

// Plays a key against the accelerator table alone and returns whether an entry matched; a key
// without one is not dispatched. The command is handled before TranslateAccelerator returns, so it
// runs with the changed key state.
bool MainWindow::PressKey(const KeyPress& key) {
  // The accelerator table looks at the state of the modifier keys.
  BYTE saved[256], state[256];
  GetKeyboardState(saved);
  std::copy(std::begin(saved), std::end(saved), std::begin(state));
  const struct {
    int virtualKey;
    bool down;
  } modifiers[] = {{VK_MENU, key.alt},         {VK_LMENU, key.alt},   {VK_CONTROL, key.control},
                   {VK_LCONTROL, key.control}, {VK_SHIFT, key.shift}, {VK_LSHIFT, key.shift}};
  // The high bit marks a key as down. Modifiers not asked for are set as up, so that a Shift held
  // on the real keyboard does not spoil the match.
  for (const auto& modifier : modifiers) state[modifier.virtualKey] = modifier.down ? 0x80 : 0;
  SetKeyboardState(state);

  const UINT scanCode = MapVirtualKeyA(key.virtualKey, MAPVK_VK_TO_VSC);
  // Laid out as Windows does for a key press: repeat count 1, scan code from bit 16, Alt in bit
  // 29. Scan code 0x3F gives 0x003F0001, and 0x203F0001 with Alt.
  const LPARAM lParam = 1 | static_cast<LPARAM>(scanCode & 0xFF) << 16 | (key.alt ? 1L << 29 : 0);
  MSG message = CurrentMessage(key.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key.virtualKey, lParam);
  const bool translated = accelerators && TranslateAcceleratorA(window, accelerators, &message);
  SetKeyboardState(saved);
  return translated;
}

// Only marks the client area, so several changes before the next WM_PAINT cost one repaint.
void MainWindow::PictureChanged() { InvalidateRect(window, nullptr, FALSE); }

void MainWindow::ShowNotice(const char* text) {
  SendMessageA(statusBar, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text));
}

// Fills parts 1 to 3 of the status bar; part 0 belongs to ShowNotice. The channel text ends in the
// count less one, so 12 channels read "of 11". Without filter settings the filter counts as off.
void MainWindow::UpdateStatus() {
  if (!statusBar) return;
  const std::string channel = "Channel " + std::to_string(host.currentChannel()) + " of " +
                              std::to_string(host.channelCount() - 1);
  const std::string mode = std::string("Mode ") + (host.modeFlag() ? "on" : "off");
  const bool filterOn = host.filterSettings() && host.filterSettings()->enabled();
  const std::string filter = std::string("Filter ") + (filterOn ? "on" : "off");
  SendMessageA(statusBar, SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(channel.c_str()));
  SendMessageA(statusBar, SB_SETTEXTA, 2, reinterpret_cast<LPARAM>(mode.c_str()));
  SendMessageA(statusBar, SB_SETTEXTA, 3, reinterpret_cast<LPARAM>(filter.c_str()));
  if (filterMenu)
    CheckMenuItem(filterMenu, IDM_HOST_FILTER_SWITCH,
                  MF_BYCOMMAND | (filterOn ? MF_CHECKED : MF_UNCHECKED));
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE brings the `this` given to CreateWindowEx. The handle is stored here because
  // Handle needs it for messages that arrive before CreateWindowEx returns; those that come even
  // earlier find no object and get the default treatment.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    self->window = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (!self) return DefWindowProcA(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(wParam, lParam);
      return 0;
    case WM_LBUTTONDBLCLK:
      host.PassToPlugin(CurrentMessage(message, wParam, lParam));
      return 0;
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the picture covers the client area
    case WM_SIZE:
      OnSize();
      return 0;
    case WM_TIMER:
      OnTimer();
      return 0;
    case WM_ENTERIDLE:
      OnEnterIdle(wParam, lParam);
      return 0;
    case WM_CLOSE:
      // The plug-in goes before the window it refers to: the window stays
      // until the host has unloaded it.
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

void MainWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
  switch (LOWORD(wParam)) {
    case IDM_HOST_PLUGIN_PREFERENCES:
      host.ShowPluginPreferences();
      break;
    case IDM_HOST_EXIT:
      PostQuitMessage(0);
      break;
    case IDM_HOST_FILTER_SWITCH:
      host.SwitchFilter(!(host.filterSettings() && host.filterSettings()->enabled()));
      break;
    case IDM_HOST_FILTER_SETTINGS:
      if (host.filterSettings()) host.filterSettings()->ShowDialog(window);
      break;
    case IDM_HOST_CHANNEL_UP:
      host.StepChannel(1);
      break;
    case IDM_HOST_CHANNEL_DOWN:
      host.StepChannel(-1);
      break;
    default:
      // The whole message goes on, as the high word of wParam and lParam tell a menu choice from a
      // key or a control.
      host.PassToPlugin(CurrentMessage(WM_COMMAND, wParam, lParam));
      break;
  }
}

void MainWindow::OnPaint() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming.
  HDC dc = BeginPaint(window, &paint);
  // The picture fills the whole client area, as the mosaic plug-in's hit
  // test assumes; the status bar lies over its bottom edge.
  RECT client;
  GetClientRect(window, &client);
  host.shown().Paint(dc, client);
  EndPaint(window, &paint);
}

void MainWindow::OnSize() {
  // Sizes can arrive while Create has not yet made the status bar.
  if (!statusBar) return;
  // The status bar moves itself to the bottom of its parent when it gets WM_SIZE.
  SendMessageA(statusBar, WM_SIZE, 0, 0);
  RECT client;
  GetClientRect(window, &client);
  const int right = client.right;
  // Right edges of the parts, with -1 reaching to the border. A width of 640 gives 310, 440, 540;
  // a width of 250 gives -80, raised to 0 below, then 50 and 150.
  int edges[4] = {right - 330, right - 200, right - 100, -1};
  for (int& edge : edges)
    if (edge != -1 && edge < 0) edge = 0;
  SendMessageA(statusBar, SB_SETPARTS, 4, reinterpret_cast<LPARAM>(edges));
  UpdateStatus();
}

void MainWindow::OnTimer() {
  // A tick may still come in after a failure; it must not process another picture or replace the
  // first error.
  if (!failure.empty()) return;
  try {
    host.ProcessPicture();
  } catch (const HostError& error) {
    // No exception crosses the window procedure: the message loop's caller
    // reports it.
    failure = error.what();
    KillTimer(window, IDT_HOST_PICTURE);
    PostQuitMessage(1);
  }
}

// A modal dialog sends WM_ENTERIDLE to its owner when its queue is empty, with its own handle in
// lParam. That is the moment a script can answer it; idle menus arrive with another kind and are
// passed over.
void MainWindow::OnEnterIdle(WPARAM kind, LPARAM lParam) {
  if (kind == MSGF_DIALOGBOX && scriptedDialogs)
    scriptedDialogs->Answer(reinterpret_cast<HWND>(lParam));
}

// Rebuilds a full MSG from what a window procedure receives. Time and position are those of the
// message the thread last fetched, so for PressKey they do not belong to the key.
MSG MainWindow::CurrentMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  MSG result = {};
  result.hwnd = window;
  result.message = message;
  result.wParam = wParam;
  result.lParam = lParam;
  result.time = static_cast<DWORD>(GetMessageTime());
  const DWORD position = GetMessagePos();
  // The cast to short keeps the sign for screens left of or above the main one: 0xFFF6 is -10, not
  // 65526.
  result.pt.x = static_cast<short>(LOWORD(position));
  result.pt.y = static_cast<short>(HIWORD(position));
  return result;
}
