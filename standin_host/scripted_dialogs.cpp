/*
 * Answers modal dialogs by sending messages to their controls. ExpectPrefs arms one answer, Answer
 * spends it on the first dialog that has the preferences controls, and EndPrefs reports an answer
 * that was never spent, so it must follow the call that opens the dialog. The helpers that fill in
 * controls read each one back and log a mismatch instead of throwing, so the run continues.
 */
#include "scripted_dialogs.h"

#include <string>

namespace {

// The control ids of the mosaic plug-in's preferences dialog, as the
// plug-in's dialog template gives them; the host types into these.
const int kPrefsAllChannels = 31002;
const int kPrefsQuality = 31003;
const int kPrefsFirstChannel = 31004;
const int kPrefsColumns = 31005;
const int kPrefsRows = 31006;
const int kPrefsZapTime = 31021;

std::string WindowText(HWND window) {
  // Starts empty, so a window without text gives an empty string; longer text is cut to 255
  // characters. Within one process GetWindowTextA also reads the contents of an edit control,
  // which TypeNumber relies on.
  char text[256] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

bool IsPrefsDialog(HWND dialog) {
  char name[16] = "";
  GetClassNameA(dialog, name, sizeof name);
  // "#32770" is the class Windows gives its standard dialogs, message boxes included, so the class
  // alone is not enough and all six controls must be present.
  return std::string(name) == "#32770" && GetDlgItem(dialog, kPrefsRows) &&
         GetDlgItem(dialog, kPrefsColumns) && GetDlgItem(dialog, kPrefsZapTime) &&
         GetDlgItem(dialog, kPrefsFirstChannel) && GetDlgItem(dialog, kPrefsAllChannels) &&
         GetDlgItem(dialog, kPrefsQuality);
}

}  // namespace

void ScriptedDialogs::ExpectPrefs(const PrefsEntry& entry) {
  prefs = entry;
  expecting = true;
}

void ScriptedDialogs::EndPrefs() {
  // Answer clears the flag when the dialog comes, so a flag still set means that it did not.
  if (expecting) log.Error("the preferences dialog did not show");
  expecting = false;
}

void ScriptedDialogs::Answer(HWND dialog) {
  if (expecting && IsPrefsDialog(dialog)) {
    // Cleared before any control is touched, because the messages sent below run the dialog's own
    // code. Should that open another dialog, Answer treats it as unexpected.
    expecting = false;
    AnswerPrefs(dialog);
    return;
  }
  log.Error("the dialog \"%s\" opened, which the script does not answer; it is cancelled",
            WindowText(dialog).c_str());
  Press(dialog, IDCANCEL, "Cancel");
}

void ScriptedDialogs::AnswerPrefs(HWND dialog) {
  if (prefs.typed) {
    TypeNumber(dialog, kPrefsRows, "rows", prefs.rows);
    TypeNumber(dialog, kPrefsColumns, "columns", prefs.columns);
    TypeNumber(dialog, kPrefsZapTime, "zapping time", prefs.zapTime);
    TypeNumber(dialog, kPrefsFirstChannel, "first channel", prefs.firstChannel);
    SetCheck(dialog, kPrefsAllChannels, prefs.allChannels);
    SelectEntry(dialog, kPrefsQuality, prefs.quality);
  }
  // Written before the button is pressed, so that it precedes whatever the press causes to be
  // logged.
  log.Write("preferences dialog: %s %s", prefs.typed ? "typed," : "as it opened,",
            prefs.ok ? "OK" : "Cancel");
  if (prefs.ok)
    Press(dialog, IDOK, "OK");
  else
    Press(dialog, IDCANCEL, "Cancel");
}

// As the keyboard does it: the edit takes the focus, its text is selected
// and cleared, and each digit comes as a character message.
void ScriptedDialogs::TypeNumber(HWND dialog, int id, const char* name, int32_t value) {
  HWND edit = GetDlgItem(dialog, id);
  const std::string digits = std::to_string(value);
  SetFocus(edit);
  // The range 0 to -1 selects the whole text, which WM_CLEAR then deletes.
  SendMessageA(edit, EM_SETSEL, 0, -1);
  SendMessageA(edit, WM_CLEAR, 0, 0);
  for (char digit : digits) SendMessageA(edit, WM_CHAR, static_cast<WPARAM>(digit), 1);
  const std::string shown = WindowText(edit);
  // The edit has the last word on what it accepts: one limited to two characters would show "12"
  // after 123 was typed.
  if (shown != digits)
    log.Error("the %s edit of the preferences dialog shows '%s' after typing %s", name,
              shown.c_str(), digits.c_str());
}

void ScriptedDialogs::SetCheck(HWND dialog, int id, bool checked) {
  // Read once before the click, since clicking a box already in the wanted state would undo it,
  // and again afterwards.
  const auto state = [&] { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; };
  // A click toggles the check box.
  if (state() != checked) SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
  if (state() != checked)
    log.Error("the check box %d of the preferences dialog stays %s after a click", id,
              checked ? "clear" : "ticked");
}

void ScriptedDialogs::SelectEntry(HWND dialog, int id, int32_t entry) {
  HWND list = GetDlgItem(dialog, id);
  // Entry -1 clears the selection. CB_GETCURSEL also answers -1 when nothing is selected, so the
  // comparison below holds for that case too.
  SendMessageA(list, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
  const auto selected = static_cast<int32_t>(SendMessageA(list, CB_GETCURSEL, 0, 0));
  if (selected != entry)
    log.Error("the list %d of the preferences dialog selects entry %d, not %d", id, selected,
              entry);
}

void ScriptedDialogs::Press(HWND dialog, int id, const char* name) {
  if (HWND button = GetDlgItem(dialog, id))
    SendMessageA(button, BM_CLICK, 0, 0);
  else  // what the dialog manager sends for Enter or Escape
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
  // EndDialog hides the dialog at once; the modal loop destroys it later.
  if (IsWindow(dialog) && IsWindowVisible(dialog)) {
    log.Error("the dialog \"%s\" stayed open after %s; the host ends it",
              WindowText(dialog).c_str(), name);
    // Without this the modal loop would go on and the call that opened the dialog would not
    // return. The id becomes the dialog's result, as if the button had closed it.
    EndDialog(dialog, id);
  }
}
