// The plug-in object: its export, construction and destruction, its
// initialisation, menu, accelerators and message dispatch.
#include "vitrel_plug.h"

#include <stdlib.h>
#include <string.h>

#include "core/cells.h"
#include "core/menu_label.h"
#include "core/settings.h"
#include "dialogs.h"
#include "resources/resource.h"

// Placement form of new, which the C++ library would declare.
inline void* operator new(size_t, void* storage) noexcept { return storage; }

namespace {

const int32_t kPluginNumber = 2000;
const char kPluginName[] = "Vitrel v2.0";
const char kMenuTitle[] = "Vitrel";

// One table for the whole library; the host finds its end by the zero entry.
ACCEL acceleratorTable[] = {
    {FVIRTKEY, 'X', IDM_RUN},
    {FVIRTKEY | FALT, '1', IDM_PREFERENCES},
    {FVIRTKEY | FALT, '2', IDM_ABOUT},
    {0, 0, 0},
};

void AppendCommand(HMENU menu, UINT command, const char* label, const char* keyHint) {
  char text[vitrel::kMenuLabelCapacity];
  vitrel::ComposeMenuLabel(text, sizeof text, label, keyHint);
  AppendMenuA(menu, MF_STRING, command, text);
}

}  // namespace

// The object is made in storage of msvcrt.dll's heap, which its deleting
// destructor frees; without that storage there is no plug-in.
extern "C" __declspec(dllexport) IGenericPlugin* __cdecl GetPlugin(IPluginHost* host, HINSTANCE instance) {
  void* storage = malloc(sizeof(VitrelPlug));
  if (!storage) return nullptr;
  return new (storage) VitrelPlug(host, instance);
}

VitrelPlug::VitrelPlug(IPluginHost* hostObject, HINSTANCE instance)
    : channelMap(),
      currentCell(0),
      picturePlanes(),
      lastSwitchTick(0),
      rows(0),
      columns(0),
      firstChannel(0),
      savedChannel(0),
      zapTime(0),
      allChannels(false),
      switching(false),
      savedModeFlag(false),
      switchFromChannel(0),
      quality(0),
      fieldHeight(0),
      runGoingOn(false) {
  for (auto& column : channelMap)
    for (int32_t& channel : column) channel = -1;
  host = hostObject;
  hInstance = instance;
  LangInit(hInstance, nullptr, 0, nullptr, nullptr);
  // Only the last level is made; an existing folder or a failure changes nothing.
  CreateDirectoryA(vitrel::kSettingsFolder, nullptr);
  accelerators = acceleratorTable;
  rows = kUnsetRows;
}

// A run ends here only by its flags: the host is not told, its channel and
// mode flag stay as the run left them.
VitrelPlug::~VitrelPlug() {
  HMENU menu = HostMenuBar();
  currentCell = 0;
  active = false;
  outputActive = false;
  if (menu) CheckMenuItem(menu, IDM_RUN, MF_BYCOMMAND | MF_UNCHECKED);
}

IChannelHost* VitrelPlug::Channels() { return static_cast<IChannelHost*>(host); }

HMENU VitrelPlug::HostMenuBar() { return host ? GetMenu(host->mainWindow) : nullptr; }

void VitrelPlug::Init() {
  if (rows == kUnsetRows) {
    rows = vitrel::kInitialSettings.rows;
    columns = vitrel::kInitialSettings.columns;
    zapTime = vitrel::kInitialSettings.zapTime;
    firstChannel = vitrel::kInitialSettings.firstChannel;
    allChannels = vitrel::kInitialSettings.allChannels;
    quality = vitrel::kInitialSettings.quality;
    LoadSettings();
  }
  lastSwitchTick = GetTickCount();
  for (auto& column : channelMap)
    for (int32_t& channel : column) channel = -1;

  int32_t lines = frameInfo->height;
  if (frameInfo->interlaced) lines /= 2;
  // The planes and the line tables hold 600 lines: a taller picture is
  // composed from its top 600 lines.
  fieldHeight = vitrel::BoundedLines(lines);

  // The height comes first: a start clears the planes fieldHeight lines high.
  SetRunState(active, false);
  switching = false;

  // Output picture i is always the plane that a source picture of index i is
  // drawn into.
  const bool interlaced = frameInfo->interlaced != 0;
  for (int32_t i = 0; i < fieldHeight; ++i) {
    if (interlaced) {
      outputPictures[0][i] = picturePlanes[0] + i * kPlaneLineBytes;
      outputPictures[1][i] = picturePlanes[1] + i * kPlaneLineBytes;
    } else {
      outputPictures[0][i] = picturePlanes[1] + i * kPlaneLineBytes;
    }
  }
  if (fieldHeight > 0) {
    const size_t tableBytes = static_cast<size_t>(fieldHeight) * sizeof(BYTE*);
    for (int table = interlaced ? 2 : 1; table < kOutputPictures; ++table)
      memcpy(outputPictures[table], outputPictures[interlaced ? table % 2 : 0], tableBytes);
  }
  initialised = true;
}

int32_t VitrelPlug::GetPluginNumber() { return kPluginNumber; }

const char* VitrelPlug::GetName() { return kPluginName; }

const char* VitrelPlug::GetDescription() { return CLang_GetString(IDS_DESCRIPTION); }

void VitrelPlug::HostHook() {}

HMENU VitrelPlug::BuildMenu(int32_t) {
  HMENU bar = CreateMenu();
  HMENU popup = CreateMenu();
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), kMenuTitle);
  AppendCommand(popup, IDM_RUN, CLang_GetString(IDS_MENU_RUN), "\tX");
  AppendCommand(popup, IDM_PREFERENCES, CLang_GetString(IDS_MENU_PREFERENCES), "\tAlt+1");
  AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
  AppendCommand(popup, IDM_ABOUT, CLang_GetString(IDS_MENU_ABOUT), "\tAlt+2");
  CheckMenuItem(bar, IDM_RUN, MF_BYCOMMAND | (active ? MF_CHECKED : MF_UNCHECKED));
  return bar;
}

// An accelerator and the menu send the same command: the high word of
// wParam is not looked at.
bool VitrelPlug::HandleMessage(MSG* message) {
  switch (message->message) {
    case WM_COMMAND:
      switch (LOWORD(message->wParam)) {
        case IDM_ABOUT:
          DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_ABOUT), host->mainWindow, AboutDlgProc,
                          reinterpret_cast<LPARAM>(this));
          return true;
        case IDM_PREFERENCES:
          ShowPreferences();
          return true;
        case IDM_RUN:
          SetRunState(!active, true);
          return true;
      }
      return false;
    case WM_LBUTTONDBLCLK:
      if (!active) return false;
      JumpToCell(LOWORD(message->lParam), HIWORD(message->lParam));
      return true;
  }
  return false;
}

int32_t VitrelPlug::GetChannelCount() {
  int32_t count = 0;
  int32_t current = 0;
  Channels()->GetChannelState(&count, &current);
  return count;
}
