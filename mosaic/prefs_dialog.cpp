// The preferences dialog: shows the six settings, and on OK stores them,
// writes the settings file and restarts a running run.
#include <windows.h>
#include <commctrl.h>

#include <stdint.h>

#include "dialogs.h"
#include "resources/resource.h"
#include "vitrel_plug.h"

VitrelPlug* prefsPlugin = nullptr;

namespace {

void SetUpDownRange(HWND dialog, int control, WORD lowest, WORD highest) {
  SendMessageA(GetDlgItem(dialog, control), UDM_SETRANGE, 0, MAKELPARAM(highest, lowest));
}

void SetUpDownRanges(HWND dialog, VitrelPlug* plugin) {
  SetUpDownRange(dialog, IDC_ROWS_SPIN, 1, 10);
  SetUpDownRange(dialog, IDC_COLUMNS_SPIN, 1, 10);
  SetUpDownRange(dialog, IDC_ZAP_TIME_SPIN, 20, 20000);
  // Channel 0 is never a valid first channel; with a single channel the
  // range is 1 to 0 and OK makes any value 1.
  SetUpDownRange(dialog, IDC_FIRST_CHANNEL_SPIN, 1,
                 static_cast<WORD>(plugin->GetChannelCount() - 1));
}

void InitPrefsDialog(HWND dialog, VitrelPlug* plugin) {
  SetPrefsDialogTexts(plugin, dialog);
  SetUpDownRanges(dialog, prefsPlugin);
  FillPrefsDialog(dialog, prefsPlugin);
}

// The values take effect at OK only: Cancel leaves the plug-in as it was.
void OnPrefsCommand(HWND dialog, WORD command) {
  switch (command) {
    case IDOK:
      ReadPrefsDialog(dialog, prefsPlugin);
      EndDialog(dialog, 1);
      break;
    case IDCANCEL:
      EndDialog(dialog, 0);
      break;
  }
}

int32_t ReadNumber(HWND dialog, int control) {
  return static_cast<int32_t>(GetDlgItemInt(dialog, control, nullptr, FALSE));
}

}  // namespace

void VitrelPlug::ShowPreferences() {
  prefsPlugin = this;
  INT_PTR result = DialogBoxParamA(hInstance, MAKEINTRESOURCEA(IDD_PREFERENCES), host->mainWindow,
                                   PrefsDlgProc, reinterpret_cast<LPARAM>(this));
  if (result == 1) {
    ClearPlanes();
    // Validated once more, against the channel count of this moment.
    ApplySettings(rows, columns, zapTime, firstChannel, allChannels, quality);
    SaveSettings();
    if (active) {
      // The new run replaces the old one: its stop is to give back what the
      // user had before the old run began, not the channel that a host still
      // tuning back reports in between.
      const int32_t userChannel = savedChannel;
      const bool userModeFlag = savedModeFlag;
      SetRunState(false, true);
      SetRunState(true, true);
      savedChannel = userChannel;
      savedModeFlag = userModeFlag;
    }
  }
  prefsPlugin = nullptr;
}

INT_PTR CALLBACK PrefsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      InitPrefsDialog(dialog, reinterpret_cast<VitrelPlug*>(lParam));
      break;
    case WM_COMMAND:
      OnPrefsCommand(dialog, LOWORD(wParam));
      break;
  }
  return 0;
}

void SetPrefsDialogTexts(VitrelPlug* plugin, HWND dialog) {
  const struct {
    int control;
    int text;
  } labels[] = {
      {IDC_ROWS_LABEL, IDS_ROWS},
      {IDC_COLUMNS_LABEL, IDS_COLUMNS},
      {IDC_ZAP_TIME_LABEL, IDS_ZAP_TIME},
      {IDC_QUALITY_LABEL, IDS_QUALITY},
      {IDC_ALL_CHANNELS, IDS_ALL_CHANNELS},
      {IDC_FIRST_CHANNEL_LABEL, IDS_FIRST_CHANNEL},
      {IDCANCEL, IDS_CANCEL},
  };
  SetWindowTextA(dialog, plugin->CLang_GetString(IDS_PREFERENCES_TITLE));
  for (const auto& label : labels)
    SetWindowTextA(GetDlgItem(dialog, label.control), plugin->CLang_GetString(label.text));
}

void FillPrefsDialog(HWND dialog, VitrelPlug* plugin) {
  SetDlgItemInt(dialog, IDC_ROWS, static_cast<UINT>(plugin->rows), FALSE);
  SetDlgItemInt(dialog, IDC_COLUMNS, static_cast<UINT>(plugin->columns), FALSE);
  SetDlgItemInt(dialog, IDC_ZAP_TIME, static_cast<UINT>(plugin->zapTime), FALSE);
  SetDlgItemInt(dialog, IDC_FIRST_CHANNEL, static_cast<UINT>(plugin->firstChannel), FALSE);
  CheckDlgButton(dialog, IDC_ALL_CHANNELS, plugin->allChannels ? BST_CHECKED : BST_UNCHECKED);

  // The list index is the quality value.
  HWND list = GetDlgItem(dialog, IDC_QUALITY);
  SendMessageA(list, CB_RESETCONTENT, 0, 0);
  SendMessageA(list, CB_INSERTSTRING, 0,
               reinterpret_cast<LPARAM>(plugin->CLang_GetString(IDS_QUALITY_STANDARD)));
  SendMessageA(list, CB_INSERTSTRING, 1,
               reinterpret_cast<LPARAM>(plugin->CLang_GetString(IDS_QUALITY_HIGH)));
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(plugin->quality), 0);
}

void ReadPrefsDialog(HWND dialog, VitrelPlug* plugin) {
  int32_t rows = ReadNumber(dialog, IDC_ROWS);
  int32_t columns = ReadNumber(dialog, IDC_COLUMNS);
  int32_t zapTime = ReadNumber(dialog, IDC_ZAP_TIME);
  int32_t firstChannel = ReadNumber(dialog, IDC_FIRST_CHANNEL);
  bool allChannels = IsDlgButtonChecked(dialog, IDC_ALL_CHANNELS) == BST_CHECKED;
  auto quality = static_cast<int32_t>(SendMessageA(GetDlgItem(dialog, IDC_QUALITY), CB_GETCURSEL, 0, 0));
  plugin->ApplySettings(rows, columns, zapTime, firstChannel, allChannels, quality);
}
