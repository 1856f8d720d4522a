/*
 * Keeps the filter's variables, the ini file and a dialog built at run time in step. Load reads
 * the stored texts, and the dialog's controls report through DialogProc to OnControl; both hand a
 * number to Set, which limits, applies and stores it. The current values live in the filter's own
 * variables, and only the on/off state is held here. A control is tied to its setting by its id
 * alone, the base plus the setting's index.
 */
#include "filter_settings.h"

#include <commctrl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

const char FilterSettings::kHostSection[] = "StandinHost";
const char FilterSettings::kEnabledKey[] = "FilterOn";

namespace {

// Both id ranges lie above IDOK (1) and IDCANCEL (2), which DialogProc tests first, and they stay
// apart for up to 1000 settings.
enum {
  kControlBase = 1000,     // the control of setting i is kControlBase + i
  kValueLabelBase = 2000,  // the number beside the slider of setting i
  kRowHeight = 18,         // dialog units
  kDialogWidth = 250,
};

// Takes the whole text or nothing: "12" gives 12, while "12x" stops at the x and fails, leaving
// *value alone. A long has 32 bits on Windows, so ERANGE catches what int32_t cannot hold.
bool ReadInteger(const char* text, int32_t* value) {
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (*text == '\0' || *end != '\0' || errno == ERANGE) return false;
  *value = static_cast<int32_t>(number);
  return true;
}

// The terminating zero is copied too, since it marks the end of each string in a dialog template.
void AppendText(std::vector<WORD>& words, const wchar_t* text) {
  do words.push_back(static_cast<WORD>(*text));
  while (*text++);
}

}  // namespace

FilterSettings::FilterSettings(const FilterPluginInfo& info, const std::string& iniPath,
                               HostLog& log)
    : info(info), iniPath(iniPath), log(log) {}

std::vector<std::string> FilterSettings::Load() {
  std::vector<std::string> problems;
  char text[64];
  for (int32_t i = 0; i < count(); ++i) {
    const FilterSetting& setting = at(i);
    GetPrivateProfileStringA(setting.section, setting.key, "", text, sizeof text, iniPath.c_str());
    int32_t stored = 0;
    // A missing or empty entry leaves the variable as it is and does not call onChange.
    if (text[0] == '\0') continue;
    const std::string entry = std::string("[") + setting.section + "] " + setting.key + " = ";
    if (!ReadInteger(text, &stored)) {
      problems.push_back(entry + "'" + text + "' is not a whole number; the filter keeps " +
                         std::to_string(value(i)));
      continue;
    }
    // A number out of range is reported but still used: with a range of 0 to 10, a stored 15
    // reaches Set, which applies 10 and writes 10 back, so the next Load finds nothing to report.
    if (stored < setting.minimum || stored > setting.maximum)
      problems.push_back(entry + text + " lies outside " + std::to_string(setting.minimum) +
                         " to " + std::to_string(setting.maximum) + "; " +
                         std::to_string(stored < setting.minimum ? setting.minimum
                                                                 : setting.maximum) +
                         " is used");
    Set(i, stored);
  }
  GetPrivateProfileStringA(kHostSection, kEnabledKey, "", text, sizeof text, iniPath.c_str());
  // Only "1" turns the filter on; a missing entry means off and is no problem to report.
  on = std::strcmp(text, "1") == 0;
  if (text[0] != '\0' && !on && std::strcmp(text, "0") != 0)
    problems.push_back(std::string("[") + kHostSection + "] " + kEnabledKey + " = '" + text +
                       "' is neither 0 nor 1; the filter is off");
  log.Write("filter %s", on ? "on" : "off");
  return problems;
}

int32_t FilterSettings::Find(const std::string& key) const {
  for (int32_t i = 0; i < count(); ++i)
    if (key == at(i).key) return i;
  return -1;
}

// The variable is written before onChange runs, so a callback that reads it sees the new value.
// The callback's result is only logged: the value stays and is stored whatever it returns. An
// unchanged value goes through all the steps as well; OnControl filters those out beforehand.
void FilterSettings::Set(int32_t index, int32_t value) {
  const FilterSetting& setting = at(index);
  const int32_t kept = value < setting.minimum   ? setting.minimum
                       : value > setting.maximum ? setting.maximum
                                                 : value;
  *setting.value = kept;
  if (setting.onChange) {
    const int32_t result = setting.onChange(kept);
    log.Write("filter %s = %d; onChange -> %d", setting.key, kept, result);
  } else {
    log.Write("filter %s = %d", setting.key, kept);
  }
  WritePrivateProfileStringA(setting.section, setting.key, std::to_string(kept).c_str(),
                             iniPath.c_str());
}

void FilterSettings::SetEnabled(bool value) {
  on = value;
  log.Write("filter %s", on ? "on" : "off");
  WritePrivateProfileStringA(kHostSection, kEnabledKey, on ? "1" : "0", iniPath.c_str());
}

void FilterSettings::ShowDialog(HWND owner) {
  // An empty template; the controls follow the records and are made in
  // WM_INITDIALOG.
  std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD));
  // This pointer holds only until the first push_back, which may move the buffer, so the header is
  // filled in completely before the other words follow.
  auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
  header->style = DS_MODALFRAME | DS_SETFONT | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
  header->cdit = 0;
  header->cx = kDialogWidth;
  // In dialog units: three settings give 16 + 54 + 24 = 94.
  header->cy = static_cast<short>(16 + kRowHeight * count() + 24);
  words.push_back(0);  // no menu
  words.push_back(0);  // the standard dialog class
  std::wstring title(info.name, info.name + std::strlen(info.name));
  AppendText(words, (title + L" settings").c_str());
  // DS_SETFONT makes Windows read a point size and a typeface name here, right after the title.
  words.push_back(8);
  AppendText(words, L"MS Shell Dlg");
  log.Write("filter settings dialog");
  // The call returns only once the dialog has ended, so the template and this object outlive it.
  DialogBoxIndirectParamA(GetModuleHandleA(nullptr), reinterpret_cast<DLGTEMPLATE*>(words.data()),
                          owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK FilterSettings::DialogProc(HWND dialog, UINT message, WPARAM wParam,
                                            LPARAM lParam) {
  // Null for messages that arrive before WM_INITDIALOG has stored the pointer, hence the tests of
  // self below.
  auto* self = reinterpret_cast<FilterSettings*>(GetWindowLongPtrA(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      // Stored before the controls are made, so that messages they cause already find the object.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      reinterpret_cast<FilterSettings*>(lParam)->CreateControls(dialog);
      return TRUE;
    case WM_COMMAND: {
      const int32_t id = LOWORD(wParam);
      // The Close button has IDOK; Escape and the caption's close box arrive as IDCANCEL. Neither
      // undoes anything, since each change was applied when it was made.
      if (id == IDOK || id == IDCANCEL) {
        EndDialog(dialog, id);
        return TRUE;
      }
      const int32_t index = id - kControlBase;
      if (self && index >= 0 && index < self->count() &&
          (HIWORD(wParam) == BN_CLICKED || HIWORD(wParam) == CBN_SELCHANGE)) {
        self->OnControl(dialog, index);
        return TRUE;
      }
      return FALSE;
    }
    case WM_HSCROLL:
      // A slider sends its own window in lParam; its id then leads back to the setting.
      if (self && lParam) {
        const int32_t index = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) - kControlBase;
        if (index >= 0 && index < self->count()) self->OnControl(dialog, index);
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void FilterSettings::CreateControls(HWND dialog) {
  const HFONT font = reinterpret_cast<HFONT>(SendMessageA(dialog, WM_GETFONT, 0, 0));
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  auto make = [&](const char* type, const char* text, DWORD style, int x, int y, int w, int h,
                  int id) {
    // Positions are in dialog units, which MapDialogRect turns into pixels by the dialog's font.
    RECT box = {x, y, x + w, y + h};
    MapDialogRect(dialog, &box);
    HWND control =
        CreateWindowExA(0, type, text, WS_CHILD | WS_VISIBLE | style, box.left, box.top,
                        box.right - box.left, box.bottom - box.top, dialog,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    // A control made by CreateWindowExA does not take over the dialog's font by itself.
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
  };

  for (int32_t i = 0; i < count(); ++i) {
    const FilterSetting& setting = at(i);
    const int y = 8 + kRowHeight * i;
    const int id = kControlBase + i;
    make("STATIC", setting.displayName, SS_LEFT, 8, y + 2, 80, 10, -1);
    switch (setting.kind) {
      case kFilterSettingSwitch: {
        HWND box = make("BUTTON", "", BS_AUTOCHECKBOX | WS_TABSTOP, 96, y, 140, 12, id);
        SendMessageA(box, BM_SETCHECK, value(i) ? BST_CHECKED : BST_UNCHECKED, 0);
        break;
      }
      case kFilterSettingChoice: {
        // A combo box's height includes its dropped list: four choices give 12 + 40 = 52 units.
        HWND list = make(WC_COMBOBOXA, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 96, y, 140,
                         12 + 10 * (setting.maximum - setting.minimum + 1), id);
        // List positions count from 0 and values from the minimum: with a range of 1 to 3,
        // position 0 is value 1. OnControl adds the minimum back.
        for (int32_t v = setting.minimum; v <= setting.maximum; ++v)
          SendMessageA(list, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(setting.choices[v - setting.minimum]));
        SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(value(i) - setting.minimum), 0);
        break;
      }
      case kFilterSettingNumber: {
        HWND slider =
            make(TRACKBAR_CLASSA, "", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP, 96, y, 116, 14, id);
        // The range comes before the position, because a slider confines its position to the range
        // it has at that moment.
        SendMessageA(slider, TBM_SETRANGEMIN, FALSE, setting.minimum);
        SendMessageA(slider, TBM_SETRANGEMAX, FALSE, setting.maximum);
        SendMessageA(slider, TBM_SETPOS, TRUE, value(i));
        make("STATIC", std::to_string(value(i)).c_str(), SS_RIGHT, 214, y + 2, 22, 10,
             kValueLabelBase + i);
        break;
      }
      default:
        // A kind not handled here gets a plain text without a setting's id, so it cannot be
        // changed in the dialog.
        make("STATIC", ("(kind " + std::to_string(setting.kind) + ")").c_str(), SS_LEFT, 96, y + 2,
             140, 10, -1);
        break;
    }
  }
  make("BUTTON", "Close", BS_DEFPUSHBUTTON | WS_TABSTOP, kDialogWidth - 58,
       12 + kRowHeight * count(), 50, 14, IDOK);
}

void FilterSettings::OnControl(HWND dialog, int32_t index) {
  const FilterSetting& setting = at(index);
  HWND control = GetDlgItem(dialog, kControlBase + index);
  int32_t chosen = value(index);
  switch (setting.kind) {
    case kFilterSettingSwitch:
      chosen = SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
      break;
    case kFilterSettingChoice: {
      const LRESULT selected = SendMessageA(control, CB_GETCURSEL, 0, 0);
      // CB_ERR is -1 and would otherwise become a value one below the minimum.
      if (selected == CB_ERR) return;
      chosen = setting.minimum + static_cast<int32_t>(selected);
      break;
    }
    case kFilterSettingNumber:
      chosen = static_cast<int32_t>(SendMessageA(control, TBM_GETPOS, 0, 0));
      // TRUE shows the number as signed, so negative settings keep their minus sign.
      SetDlgItemInt(dialog, kValueLabelBase + index, static_cast<UINT>(chosen), TRUE);
      break;
    default:
      return;
  }
  // One slider movement can send several messages with the same position; this spares the filter
  // and the ini file the repeats.
  if (chosen != value(index)) Set(index, chosen);
}
