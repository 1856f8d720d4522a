/*
 * Creates the window, feeds it messages and turns them into calls on the host. Create comes first:
 * it makes the window and menu bar that AddPluginMenus extends, and the font and strip height that
 * PaintStatus draws with. PumpMessages and RunMessageLoop take messages from the queue, offer them
 * to the accelerator table and dispatch the rest to WindowProc, which passes them to Handle.
 * Commands that are not the host's own go on to the plug-in. ShowNotice and UpdateStatus fill the
 * shared status texts, which PaintStatus draws again whenever the frame is painted. An error in a
 * timed picture is kept in `failure` until RunMessageLoop can throw it.
 */
#include "main_window.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "host_error.h"
#include "host_ids.h"
#include "scripted_dialogs.h"
#include "shown_picture.h"
#include "standin_host.h"

namespace {

const char kWindowClass[] = "StandinHostWindow";
// Bounds the walk in AddPluginMenus, which stops after this many entries even if no all-zero entry
// has come.
const int32_t kMostAccelerators = 256;
// The status bar: its height beyond its font's, and the text's distance
// from the edges of its part.
const int32_t kStatusPadding = 8;
const int32_t kStatusTextInset = 4;

// The host's own keys, after the plug-in's.
const ACCEL kHostAccelerators[] = {
    {FVIRTKEY, VK_PRIOR, IDM_HOST_CHANNEL_UP},
    {FVIRTKEY, VK_NEXT, IDM_HOST_CHANNEL_DOWN},
};

}  // namespace

const char MainWindow::kTitle[] = "Ondavi stand-in";

MainWindow::MainWindow(StandinHost& host, HINSTANCE instance) : host(host), instance(instance) {}

// The window still sends messages to this object while it is being destroyed, which works because
// the members outlive the destructor's body. DestroyWindow frees the attached menu bar and its
// pop-ups too; the accelerator table belongs to no window and needs its own call.
MainWindow::~MainWindow() {
  if (accelerators) DestroyAcceleratorTable(accelerators);
  if (window) DestroyWindow(window);
}

void MainWindow::Create(int32_t clientWidth, int32_t clientHeight) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  // Without CS_DBLCLKS no WM_LBUTTONDBLCLK would arrive for the plug-in. The two redraw styles
  // invalidate the whole client area on a change of size, as the stretched picture then changes
  // everywhere.
  windowClass.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  windowClass.lpszClassName = kWindowClass;
  if (!RegisterClassExA(&windowClass))
    throw HostError(HostError::kRunFailed, "RegisterClassEx of the main window failed");

  // The status bar's strip follows its font. CreateWindowEx already asks for
  // the client area (WM_NCCALCSIZE), which leaves the strip out.
  statusFont = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HDC screen = GetDC(nullptr);
  const HGDIOBJ screenFont = SelectObject(screen, statusFont);
  TEXTMETRICA metrics = {};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, screenFont);
  ReleaseDC(nullptr, screen);
  // A font 13 pixels high gives a strip of 21. The value must be set before CreateWindowEx, or the
  // first WM_NCCALCSIZE would reserve nothing.
  statusHeight = metrics.tmHeight + kStatusPadding;

  // The last argument carries this object to WindowProc, which picks it up in WM_NCCREATE. The
  // size given here is that of the outer window; SetClientSize corrects it below.
  window =
      CreateWindowExA(0, kWindowClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 8,
                      8, clientWidth, clientHeight, nullptr, nullptr, instance, this);
  if (!window) throw HostError(HostError::kRunFailed, "CreateWindowEx of the main window failed");

  menuBar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, IDM_HOST_PLUGIN_PREFERENCES, "Plug-in &preferences...");
  AppendMenuA(file, MF_STRING, IDM_HOST_CHANNEL_UP, "Channel &up\tPgUp");
  AppendMenuA(file, MF_STRING, IDM_HOST_CHANNEL_DOWN, "Channel &down\tPgDn");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING, IDM_HOST_EXIT, "E&xit");
  AppendMenuA(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  // From here on the window owns the bar, and the bar owns its pop-ups.
  SetMenu(window, menuBar);

  ShowWindow(window, SW_SHOWNORMAL);
  // This has to follow SetMenu, since the menu bar takes its height from the client area.
  SetClientSize(clientWidth, clientHeight);
  UpdateStatus();
}

// Measures the client area and changes the outer window by what is missing, which avoids computing
// the sizes of borders, caption, menu and status strip. With 720x576 wanted and 704x517 found, the
// window grows by 16 and 59. After three passes it settles for what the system granted, so callers
// should use the returned size.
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

// Needs the menu bar from Create. It takes over `pluginMenuBar` and destroys it, so the caller
// must not use that handle afterwards.
void MainWindow::AddPluginMenus(HMENU pluginMenuBar, const char* filterMenuText,
                                const ACCEL* pluginAccelerators) {
  // Without the mosaic plug-in the host's item for its preferences goes.
  if (!pluginMenuBar) DeleteMenu(menuBar, IDM_HOST_PLUGIN_PREFERENCES, MF_BYCOMMAND);
  // The plug-in's pop-ups move into the host's bar, where its Run item keeps
  // its command id; the empty bar goes.
  if (pluginMenuBar) {
    const int count = GetMenuItemCount(pluginMenuBar);
    // This loop only reads the plug-in's bar, so the positions stay valid; the items are removed
    // in a second step.
    for (int i = 0; i < count; ++i) {
      char title[128] = "";
      GetMenuStringA(pluginMenuBar, static_cast<UINT>(i), title, sizeof title, MF_BYPOSITION);
      if (HMENU popup = GetSubMenu(pluginMenuBar, i))
        AppendMenuA(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
      else
        AppendMenuA(menuBar, MF_STRING, GetMenuItemID(pluginMenuBar, i), title);
    }
    while (GetMenuItemCount(pluginMenuBar) > 0) RemoveMenu(pluginMenuBar, 0, MF_BYPOSITION);
    // DestroyMenu also destroys any pop-up still attached. The bar had to be emptied with
    // RemoveMenu, which only detaches, because the same pop-ups now hang in the host's bar.
    DestroyMenu(pluginMenuBar);
  }

  if (filterMenuText) {
    filterMenu = CreatePopupMenu();
    AppendMenuA(filterMenu, MF_STRING, IDM_HOST_FILTER_SWITCH, filterMenuText);
    AppendMenuA(filterMenu, MF_STRING, IDM_HOST_FILTER_SETTINGS, "&Settings...");
    AppendMenuA(menuBar, MF_POPUP, reinterpret_cast<UINT_PTR>(filterMenu), "F&ilters");
  }
  // A change to a bar that is already attached does not show until it is redrawn.
  DrawMenuBar(window);
  LogMenus();

  std::vector<ACCEL> table;
  for (int32_t i = 0; pluginAccelerators && i < kMostAccelerators; ++i) {
    const ACCEL& entry = pluginAccelerators[i];
    // All three fields must be zero to end the table: an entry for a plain character key has
    // `fVirt` 0 as well.
    if (entry.fVirt == 0 && entry.key == 0 && entry.cmd == 0) break;
    table.push_back(entry);
  }
  // Logged before the host's keys are added, so the number counts the plug-in's entries alone.
  host.hostLog().Write("GetAccelerators -> %u entries", static_cast<unsigned>(table.size()));
  // The host's two keys also keep the table from being empty, which CreateAcceleratorTable would
  // refuse.
  table.insert(table.end(), std::begin(kHostAccelerators), std::end(kHostAccelerators));
  accelerators = CreateAcceleratorTableA(table.data(), static_cast<int>(table.size()));
  if (!accelerators) throw HostError(HostError::kRunFailed, "CreateAcceleratorTable failed");
  UpdateStatus();
}

// Empties the queue without waiting for more. `closed` is never reset, so once WM_QUIT has been
// seen each later call returns false too.
bool MainWindow::PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      closed = true;
      break;
    }
    // A translated key has already been sent to the window as a command, and handled, when the
    // call returns. Dispatching it as well would deliver the key a second time.
    if (accelerators && TranslateAcceleratorA(window, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return !closed;
}

void MainWindow::RunMessageLoop(uint32_t periodMs) {
  SetTimer(window, IDT_HOST_PICTURE, periodMs, nullptr);
  MSG message;
  // GetMessage waits for a message and returns 0 for WM_QUIT and -1 for an error; both end the
  // loop.
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (accelerators && TranslateAcceleratorA(window, accelerators, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  KillTimer(window, IDT_HOST_PICTURE);
  // OnTimer left the text here, and outside the window procedure it can be thrown.
  if (!failure.empty()) throw HostError(HostError::kRunFailed, failure);
}

// Sets the thread's keyboard state to the wanted modifiers, offers a hand-made message to the
// accelerator table and puts the state back. The message never enters the queue, so a key that no
// accelerator takes has no effect.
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
  // The high bit, 0x80, marks a key as held down. Modifiers that are not wanted are cleared, so
  // that a key really held during the run does not change the result.
  for (const auto& modifier : modifiers) state[modifier.virtualKey] = modifier.down ? 0x80 : 0;
  SetKeyboardState(state);

  const UINT scanCode = MapVirtualKeyA(key.virtualKey, MAPVK_VK_TO_VSC);
  // Repeat count in the low word, scan code in bits 16 to 23, Alt in bit 29. Scan code 0x3B gives
  // 0x003B0001, and 0x203B0001 with Alt.
  const LPARAM lParam = 1 | static_cast<LPARAM>(scanCode & 0xFF) << 16 | (key.alt ? 1L << 29 : 0);
  MSG message = CurrentMessage(key.alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key.virtualKey, lParam);
  const bool translated = accelerators && TranslateAcceleratorA(window, accelerators, &message);
  SetKeyboardState(saved);
  return translated;
}

// Only marks the client area as out of date; the painting comes with the next WM_PAINT, so several
// changes in a row can end in one painting.
void MainWindow::PictureChanged() { InvalidateRect(window, nullptr, FALSE); }

void MainWindow::LogMenus() {
  std::string menus;
  // Drops the '&' marks and all from the tab on: "Channel &up\tPgUp" becomes "Channel up".
  auto plain = [](const char* text) {
    std::string result;
    for (; *text && *text != '\t'; ++text)
      if (*text != '&') result += *text;
    return result;
  };
  const int count = GetMenuItemCount(menuBar);
  for (int i = 0; i < count; ++i) {
    char title[128] = "";
    GetMenuStringA(menuBar, static_cast<UINT>(i), title, sizeof title, MF_BYPOSITION);
    menus += (i ? " " : "") + plain(title) + " [";
    HMENU popup = GetSubMenu(menuBar, i);
    const int items = popup ? GetMenuItemCount(popup) : 0;
    // `listed` counts the items written, not the positions, so a separator leaves no stray comma.
    for (int item = 0, listed = 0; item < items; ++item) {
      char text[128] = "";
      if (GetMenuStringA(popup, static_cast<UINT>(item), text, sizeof text, MF_BYPOSITION) <= 0)
        continue;  // a separator
      menus += (listed++ ? ", " : "") + plain(text);
    }
    menus += "]";
  }
  host.hostLog().Write("menus: %s", menus.c_str());
}

// UpdateStatus does not touch the first part, so a notice stays until the next one replaces it.
void MainWindow::ShowNotice(const char* text) {
  statusTexts[0] = text;
  host.hostLog().Write("status \"%s\"", text);
  PaintStatus();
}

void MainWindow::ShowProblems(const std::string& text) {
  host.hostLog().Write("problems shown in a message box");
  MessageBoxA(window, text.c_str(), kTitle, MB_OK | MB_ICONWARNING);
}

// The highest channel number is one below the count, as channel 0 is counted too: with a count of
// 12 the text reads "Channel 3 of 11". The filter settings may be null, which shows as "No filter"
// and clears the check mark.
void MainWindow::UpdateStatus() {
  statusTexts[1] = "Channel " + std::to_string(host.currentChannel()) + " of " +
                   std::to_string(host.channelCount() - 1);
  statusTexts[2] = std::string("Mode ") + (host.modeFlag() ? "on" : "off");
  const bool filterOn = host.filterSettings() && host.filterSettings()->enabled();
  statusTexts[3] = !host.filterSettings() ? "No filter" : filterOn ? "Filter on" : "Filter off";
  PaintStatus();
  if (filterMenu)
    CheckMenuItem(filterMenu, IDM_HOST_FILTER_SWITCH,
                  MF_BYCOMMAND | (filterOn ? MF_CHECKED : MF_UNCHECKED));
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams);
    // CreateWindowEx has not returned yet, but the messages it sends already reach handlers that
    // use this member.
    self->window = window;
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, come before WM_NCCREATE, when there is no object to
  // take them.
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
    case WM_NCCALCSIZE:
      return OnNcCalcSize(wParam, lParam);
    case WM_NCPAINT:
    case WM_NCACTIVATE: {
      // Both paint the frame; the status bar's strip is the window's own.
      const LRESULT result = DefWindowProcA(window, message, wParam, lParam);
      PaintStatus();
      return result;
    }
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

// The low word is the command id for menu items and accelerators alike. The host's ids are matched
// first, so a plug-in command with the same number would not reach the plug-in.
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
      host.PassToPlugin(CurrentMessage(WM_COMMAND, wParam, lParam));
      break;
  }
}

void MainWindow::OnPaint() {
  PAINTSTRUCT paint;
  // BeginPaint also marks the area as painted; without it WM_PAINT would keep coming.
  HDC dc = BeginPaint(window, &paint);
  // The picture fills the whole client area, as the mosaic plug-in's hit
  // test assumes; the status bar lies below it.
  RECT client;
  GetClientRect(window, &client);
  host.shown().Paint(dc, client);
  EndPaint(window, &paint);
}

LRESULT MainWindow::OnNcCalcSize(WPARAM wParam, LPARAM lParam) {
  const LRESULT result = DefWindowProcA(window, WM_NCCALCSIZE, wParam, lParam);
  // In both forms of the message the first rectangle becomes the client area.
  RECT* client = reinterpret_cast<RECT*>(lParam);
  // DefWindowProc has already taken off the borders, caption and menu. The lower limit keeps the
  // height from going negative: top 50, bottom 60 and a strip of 21 give 39, which becomes 50, an
  // empty client area.
  client->bottom = std::max(client->top, client->bottom - statusHeight);
  return result;
}

// Does nothing without a window or while it is minimized, so the status texts can be set at any
// time; the next painting of the frame shows them.
void MainWindow::PaintStatus() {
  if (!window || IsIconic(window)) return;
  RECT frame, client;
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  // The strip below the client area, in the window's coordinates.
  const LONG left = origin.x - frame.left, top = origin.y + client.bottom - frame.top;
  const RECT strip = {left, top, left + client.right, top + statusHeight};

  // The client area's own DC would clip the strip away. This one covers the whole window with its
  // origin at the outer corner, hence the coordinates relative to `frame`.
  HDC dc = GetWindowDC(window);
  FillRect(dc, &strip, GetSysColorBrush(COLOR_BTNFACE));
  const HGDIOBJ oldFont = SelectObject(dc, statusFont);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  // The parts on the right keep their widths; the notice takes what is left.
  const LONG width = client.right;
  // At a width of 720 the parts end at 390, 520, 620 and 720.
  const LONG ends[kStatusParts] = {width - 330, width - 200, width - 100, width};
  LONG from = 0;
  for (int part = 0; part < kStatusParts; ++part) {
    // In a narrow window an end can be negative or lie before the previous one. At a width of 250
    // the ends -80, 50, 150 and 250 leave the notice no room and the channel 50 pixels.
    const LONG to = std::min(width, std::max(from, ends[part]));
    RECT box = {strip.left + from, strip.top + 2, strip.left + to, strip.bottom - 1};
    from = to;
    if (box.right - box.left < 2 * kStatusTextInset) continue;
    DrawEdge(dc, &box, BDR_SUNKENOUTER, BF_RECT);
    RECT text = {box.left + kStatusTextInset, box.top, box.right - kStatusTextInset, box.bottom};
    DrawTextA(dc, statusTexts[part].c_str(), -1, &text,
              DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX | DT_END_ELLIPSIS);
  }
  SelectObject(dc, oldFont);
  ReleaseDC(window, dc);
}

void MainWindow::WriteScreenshot(const std::string& path) {
  // Paints what PictureChanged has only marked so far; otherwise the copy could show the picture
  // before.
  UpdateWindow(window);
  RECT client;
  GetClientRect(window, &client);
  const int32_t width = client.right, height = client.bottom;
  BITMAPINFO info = BgrxBitmapInfo(width, height);

  HDC windowDc = GetDC(window);
  HDC memory = CreateCompatibleDC(windowDc);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::vector<uint32_t> pixels;
  if (memory && bitmap) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    if (BitBlt(memory, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) {
      // GDI may hold drawing calls back in a batch, so it has to finish them before the bitmap's
      // memory is read directly.
      GdiFlush();
      const uint32_t* first = static_cast<const uint32_t*>(bits);
      // Rows of 32-bit pixels have no padding, so width times height covers the bitmap. The copy
      // is needed because the memory goes with the bitmap below.
      pixels.assign(first, first + static_cast<size_t>(width) * height);
    }
    SelectObject(memory, old);
  }
  if (bitmap) DeleteObject(bitmap);
  if (memory) DeleteDC(memory);
  ReleaseDC(window, windowDc);
  // An empty vector stands for any failure above, so that the throw comes only after the GDI
  // objects are released.
  if (pixels.empty())
    throw HostError(HostError::kRunFailed,
                    "cannot copy the client area for the screenshot " + path);
  WriteBgrxPng(path, pixels.data(), width, height, 1);
}

void MainWindow::OnTimer() {
  // KillTimer does not remove a WM_TIMER already in the queue, so one more tick may arrive after a
  // failure.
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

void MainWindow::OnEnterIdle(WPARAM kind, LPARAM lParam) {
  // WM_ENTERIDLE comes to the owner when a modal dialog or a menu waits for input; for a dialog,
  // `lParam` is its handle. Menus are left alone.
  if (kind == MSGF_DIALOGBOX && scriptedDialogs)
    scriptedDialogs->Answer(reinterpret_cast<HWND>(lParam));
}

// Builds the message as the loop would have fetched it, with the time and cursor position of the
// last message taken from the queue.
MSG MainWindow::CurrentMessage(UINT message, WPARAM wParam, LPARAM lParam) const {
  MSG result = {};
  result.hwnd = window;
  result.message = message;
  result.wParam = wParam;
  result.lParam = lParam;
  result.time = static_cast<DWORD>(GetMessageTime());
  const DWORD position = GetMessagePos();
  // The cast to short keeps the sign of positions left of or above the main screen: 0xFFF6 is -10,
  // not 65526.
  result.pt.x = static_cast<short>(LOWORD(position));
  result.pt.y = static_cast<short>(HIWORD(position));
  return result;
}
