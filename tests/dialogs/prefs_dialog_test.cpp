// The preferences dialog of the real X_Vitrel.dll, opened the way the host
// opens it and driven like a user.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "resources/resource.h"
#include "screenshot.h"
#include "text.h"
#include "vitrel_session.h"

namespace {

typedef std::vector<std::string> Calls;

// Puts each call on its own line for a failure message, and says so when there are none.
std::string Join(const Calls& calls) {
  std::string all;
  for (const std::string& call : calls) all += "\n  " + call;
  return all.empty() ? " (none)" : all;
}

// An index without an entry gives "<missing>". That includes the -1 that Selection returns when
// nothing is chosen.
std::string ListEntry(HWND dialog, int index) {
  HWND list = GetDlgItem(dialog, IDC_QUALITY);
  LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, index, 0);
  if (length == CB_ERR) return "<missing>";
  // The reported length leaves out the terminator that CB_GETLBTEXT writes, so the buffer gets one
  // character more and is trimmed again below.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  SendMessageW(list, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(&text[0]));
  text.resize(static_cast<size_t>(length));
  return Utf8(text);
}

int Selection(HWND dialog) {
  return static_cast<int>(SendMessageA(GetDlgItem(dialog, IDC_QUALITY), CB_GETCURSEL, 0, 0));
}

bool Checked(HWND dialog, int control) { return IsDlgButtonChecked(dialog, control) == BST_CHECKED; }

// Opens the preferences through the host's menu command and runs `steps`.
void RunDialog(VitrelSession& session, std::vector<DialogDriver::Step> steps) {
  // Has to be in place before the command, which does not return until the dialog has closed.
  DialogDriver driver(std::move(steps));
  EXPECT_TRUE(session.Command(IDM_PREFERENCES)) << "HandleMessage did not take command 31025";
  driver.ExpectAllStepsRan();
}

// The settings line holds rows, columns, zapping time, first channel, all channels and quality, in
// that order: "5  4  2500  3  1  1" shows 5 rows, 4 columns, 2500 ms, channel 3, a checked box and
// list entry 1. Without a file the dialog shows 2, 3, 1000, 1, an unchecked box and entry 0.
TEST(PreferencesDialog, ShowsTheStoredValues) {
  struct Case {
    const char* settings;
    bool throughCommand;  // else ShowPreferences, as the host calls it
    const char* rows;
    const char* columns;
    const char* zapTime;
    const char* firstChannel;
    bool allChannels;
    int quality;
    const char* qualityEntry;
  };
  static const Case cases[] = {
      {nullptr, true, "2", "3", "1000", "1", false, 0, "Standard"},
      {"5  4  2500  3  1  1\n", true, "5", "4", "2500", "3", true, 1, "High"},
      {"10  1  20000  7  0  0\n", false, "10", "1", "20000", "7", false, 0, "Standard"},
      {"1  10  20  6  1  1\n", false, "1", "10", "20", "6", true, 1, "High"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings ? c.settings : "no settings file");
    SessionOptions options;
    options.settings = c.settings;
    START_SESSION(session, options);
    // Uses the driver directly instead of RunDialog, because half of the cases open the dialog by
    // ShowPreferences and not by the menu command.
    DialogDriver driver({[&](HWND dialog) {
      EXPECT_EQ(ItemText(dialog, IDC_ROWS), c.rows);
      EXPECT_EQ(ItemText(dialog, IDC_COLUMNS), c.columns);
      EXPECT_EQ(ItemText(dialog, IDC_ZAP_TIME), c.zapTime);
      EXPECT_EQ(ItemText(dialog, IDC_FIRST_CHANNEL), c.firstChannel);
      EXPECT_EQ(Checked(dialog, IDC_ALL_CHANNELS), c.allChannels);
      EXPECT_EQ(Selection(dialog), c.quality);
      // Checks the text of the chosen entry as well as its index, so a list filled in the wrong
      // order would show.
      EXPECT_EQ(ListEntry(dialog, Selection(dialog)), c.qualityEntry);
      Click(dialog, IDCANCEL);
    }});
    if (c.throughCommand)
      EXPECT_TRUE(session.Command(IDM_PREFERENCES));
    else
      session.generic().ShowPreferences();
    driver.ExpectAllStepsRan();
  }
}

TEST(PreferencesDialog, TextsFollowTheLanguage) {
  struct Case {
    const char* language;
    const char* title;
    const char* rows;
    const char* columns;
    const char* zapTime;
    const char* firstChannel;
    const char* allChannels;
    const char* quality;
    const char* cancel;
    const char* standard;
    const char* high;
    const char* screenshot;
  };
  static const Case cases[] = {
      {"en", "Preferences", "Number of rows", "Number of columns", "Zapping time (ms)", "First channel",
       "Zapping on all channels", "Quality", "Cancel", "Standard", "High", "prefs_en.png"},
      {"fr", "Préférences", "Nombre de lignes", "Nombre de colonnes", "Temps de zapping (ms)", "Première chaîne",
       "Zapping sur toutes les chaînes", "Qualité", "Annuler", "Normal", "Haute", "prefs_fr.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    SessionOptions options;
    options.language = c.language;
    START_SESSION(session, options);
    RunDialog(session, {[&](HWND dialog) {
      EXPECT_EQ(WindowText(dialog), c.title);
      EXPECT_EQ(ItemText(dialog, IDC_ROWS_LABEL), c.rows);
      EXPECT_EQ(ItemText(dialog, IDC_COLUMNS_LABEL), c.columns);
      EXPECT_EQ(ItemText(dialog, IDC_ZAP_TIME_LABEL), c.zapTime);
      EXPECT_EQ(ItemText(dialog, IDC_FIRST_CHANNEL_LABEL), c.firstChannel);
      EXPECT_EQ(ItemText(dialog, IDC_ALL_CHANNELS), c.allChannels);
      EXPECT_EQ(ItemText(dialog, IDC_QUALITY_LABEL), c.quality);
      EXPECT_EQ(ItemText(dialog, IDCANCEL), c.cancel);
      // The OK button and the frame keep the texts of the template.
      EXPECT_EQ(ItemText(dialog, IDOK), "OK");
      // A group box is a window of class Button, so the frame is looked up by that class together
      // with its caption.
      EXPECT_EQ(WindowText(FindWindowExW(dialog, nullptr, L"Button", L"Vitrel")), "Vitrel");
      // The count is checked too, as the two entries read below would not reveal a third.
      EXPECT_EQ(SendMessageA(GetDlgItem(dialog, IDC_QUALITY), CB_GETCOUNT, 0, 0), 2);
      EXPECT_EQ(ListEntry(dialog, 0), c.standard);
      EXPECT_EQ(ListEntry(dialog, 1), c.high);

      EXPECT_EQ(FontFace(dialog), "MS Sans Serif") << "the template's font is not there (Wine's fonts missing?)";
      static const int labels[] = {IDC_ROWS_LABEL, IDC_COLUMNS_LABEL, IDC_ZAP_TIME_LABEL, IDC_FIRST_CHANNEL_LABEL,
                                   IDC_QUALITY_LABEL, IDCANCEL, IDOK};
      for (int label : labels) ExpectTextFits(GetDlgItem(dialog, label), 0);
      // A check box gives part of its width to the mark and the gap beside it: with a mark of 13
      // pixels, 17 are kept free.
      ExpectTextFits(GetDlgItem(dialog, IDC_ALL_CHANNELS), GetSystemMetrics(SM_CXMENUCHECK) + 4);

      std::string error;
      EXPECT_TRUE(SaveScreenshot(dialog, c.screenshot, &error)) << error;
      Click(dialog, IDCANCEL);
    }});
  }
}

// The first channel ends one below the number of channels: 8 channels give 1 to 7. A single
// channel gives 1 to 0, a range whose lowest value lies above its highest. The other ranges are
// checked with 8 channels and are fixed numbers.
TEST(PreferencesDialog, UpDownRangesAndBuddies) {
  struct Case {
    int32_t channels;
    int upDown;
    int buddy;
    int lowest;
    int highest;
  };
  static const Case cases[] = {
      {8, IDC_ROWS_SPIN, IDC_ROWS, 1, 10},
      {8, IDC_COLUMNS_SPIN, IDC_COLUMNS, 1, 10},
      {8, IDC_ZAP_TIME_SPIN, IDC_ZAP_TIME, 20, 20000},
      {8, IDC_FIRST_CHANNEL_SPIN, IDC_FIRST_CHANNEL, 1, 7},
      {1, IDC_FIRST_CHANNEL_SPIN, IDC_FIRST_CHANNEL, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, up-down " + std::to_string(c.upDown));
    SessionOptions options;
    options.channels = c.channels;
    START_SESSION(session, options);
    RunDialog(session, {[&](HWND dialog) {
      HWND upDown = GetDlgItem(dialog, c.upDown);
      // No case expects -1, so a control that leaves these untouched fails the comparison.
      int lowest = -1, highest = -1;
      // The answer comes back through the two pointers, not as the return value.
      SendMessageA(upDown, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lowest), reinterpret_cast<LPARAM>(&highest));
      EXPECT_EQ(lowest, c.lowest);
      EXPECT_EQ(highest, c.highest);
      // The buddy is the edit whose number the arrows change; a wrong one would make them write
      // into another field.
      EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(upDown, UDM_GETBUDDY, 0, 0)), GetDlgItem(dialog, c.buddy))
          << "the up-down does not hold the edit before it";
      Click(dialog, IDCANCEL);
    }});
  }
}

// The arrows stop at the ends of the range, and the edit always holds a plain number.
TEST(PreferencesDialog, ArrowsStopAtTheEndsOfTheRange) {
  struct Case {
    int edit;
    int upDown;
    const char* start;
    bool up;
    const char* afterOneClick;
    const char* afterTwoClicks;
  };
  // Most cases start one step from an end, so the first click reaches it and the second must
  // change nothing: 19999 goes to 20000 and stays. The case from 999 goes to 1000 and then 1001,
  // where a thousands separator would show. The first channel stops at 7, the end of the range for
  // 8 channels.
  static const Case cases[] = {
      {IDC_ZAP_TIME, IDC_ZAP_TIME_SPIN, "19999", true, "20000", "20000"},
      {IDC_ZAP_TIME, IDC_ZAP_TIME_SPIN, "21", false, "20", "20"},
      {IDC_ZAP_TIME, IDC_ZAP_TIME_SPIN, "999", true, "1000", "1001"},
      {IDC_ROWS, IDC_ROWS_SPIN, "9", true, "10", "10"},
      {IDC_ROWS, IDC_ROWS_SPIN, "2", false, "1", "1"},
      {IDC_COLUMNS, IDC_COLUMNS_SPIN, "9", true, "10", "10"},
      {IDC_COLUMNS, IDC_COLUMNS_SPIN, "2", false, "1", "1"},
      {IDC_FIRST_CHANNEL, IDC_FIRST_CHANNEL_SPIN, "6", true, "7", "7"},
      {IDC_FIRST_CHANNEL, IDC_FIRST_CHANNEL_SPIN, "2", false, "1", "1"},
  };
  SessionOptions options;
  // One session and one dialog serve all the cases, because TypeInto replaces whatever the case
  // before left in the edit.
  START_SESSION(session, options);
  RunDialog(session, {[&](HWND dialog) {
    for (const Case& c : cases) {
      SCOPED_TRACE("up-down " + std::to_string(c.upDown) + " from " + c.start + (c.up ? " up" : " down"));
      TypeInto(dialog, c.edit, c.start);
      // The up-down starts from the number typed in its edit, so the click also shows that the
      // typed text is taken up.
      ClickArrow(dialog, c.upDown, c.up);
      EXPECT_EQ(ItemText(dialog, c.edit), c.afterOneClick);
      ClickArrow(dialog, c.upDown, c.up);
      EXPECT_EQ(ItemText(dialog, c.edit), c.afterTwoClicks);
      // Run after the arrows have written, so the longest value, 20000, is measured too.
      ExpectTextFits(GetDlgItem(dialog, c.edit), 0);
    }
    Click(dialog, IDCANCEL);
  }});
}

// What the arrows write is read back at OK: a grouped "20,000" would read as
// no number and become 1000.
TEST(PreferencesDialog, ZapTimeSetByTheArrowsIsStoredAtOk) {
  SessionOptions options;
  START_SESSION(session, options);
  RunDialog(session, {[&](HWND dialog) {
    TypeInto(dialog, IDC_ZAP_TIME, "19999");
    ClickArrow(dialog, IDC_ZAP_TIME_SPIN, true);
    Click(dialog, IDOK);
  }});
  // Both the value in memory and the file are read after the dialog has closed. In the file only
  // the third number differs from the defaults.
  EXPECT_EQ(session.plugin().zapTime, 20000);
  EXPECT_EQ(session.SettingsFile(), "2  3  20000  1  0  0\r\n");
}

// Values out of range take their fixed replacements at OK, and the file gets them.
TEST(PreferencesDialog, OkReplacesInvalidInput) {
  struct Case {
    int32_t channels;
    const char* rows;
    const char* columns;
    const char* zapTime;
    const char* firstChannel;
    int32_t expectedRows;
    int32_t expectedColumns;
    int32_t expectedZapTime;
    int32_t expectedFirstChannel;
    const char* expectedFile;
  };
  // Each field is judged alone. In the first case 12 rows exceed 10 and become 2, while 4, 1500
  // and 5 stay. 11 columns become 3, a time of 0 or 20001 becomes 1000, and an empty field counts
  // as invalid. First channel 8 of 8 lies beyond 7 and becomes 1. The last case shows that 10, 10
  // and 20000, the upper ends, are still accepted.
  static const Case cases[] = {
      {8, "12", "4", "1500", "5", 2, 4, 1500, 5, "2  4  1500  5  0  0\r\n"},
      {8, "6", "11", "0", "5", 6, 3, 1000, 5, "6  3  1000  5  0  0\r\n"},
      {8, "6", "4", "20001", "", 6, 4, 1000, 1, "6  4  1000  1  0  0\r\n"},
      {8, "", "", "", "8", 2, 3, 1000, 1, "2  3  1000  1  0  0\r\n"},
      {1, "10", "10", "20000", "1", 10, 10, 20000, 1, "10  10  20000  1  0  0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed ") + c.rows + "|" + c.columns + "|" + c.zapTime + "|" + c.firstChannel +
                 " with " + std::to_string(c.channels) + " channels");
    SessionOptions options;
    options.channels = c.channels;
    START_SESSION(session, options);
    RunDialog(session, {[&](HWND dialog) {
      // All four fields are typed in each case, since an empty text clears the edit and so removes
      // the stored value that the dialog put there.
      TypeInto(dialog, IDC_ROWS, c.rows);
      TypeInto(dialog, IDC_COLUMNS, c.columns);
      TypeInto(dialog, IDC_ZAP_TIME, c.zapTime);
      TypeInto(dialog, IDC_FIRST_CHANNEL, c.firstChannel);
      Click(dialog, IDOK);
    }});
    // The replacements must reach the plugin's own values as well as the file, or the two would
    // differ until the next start.
    EXPECT_EQ(session.plugin().rows, c.expectedRows);
    EXPECT_EQ(session.plugin().columns, c.expectedColumns);
    EXPECT_EQ(session.plugin().zapTime, c.expectedZapTime);
    EXPECT_EQ(session.plugin().firstChannel, c.expectedFirstChannel);
    EXPECT_EQ(session.SettingsFile(), c.expectedFile);
  }
}

TEST(PreferencesDialog, CheckBoxAndListReachTheSettingsAtOk) {
  SessionOptions options;
  // Starts with both settings at 0, so the 1s at the end can come only from this dialog.
  options.settings = "2  3  1000  1  0  0\n";
  START_SESSION(session, options);
  RunDialog(session, {[&](HWND dialog) {
    Click(dialog, IDC_ALL_CHANNELS);
    // CB_SETCURSEL sends the dialog no notice of the change, so the new choice arrives only if the
    // list itself is read at OK.
    SendMessageA(GetDlgItem(dialog, IDC_QUALITY), CB_SETCURSEL, 1, 0);
    Click(dialog, IDOK);
  }});
  EXPECT_TRUE(session.plugin().allChannels);
  EXPECT_EQ(session.plugin().quality, 1);
  EXPECT_EQ(session.SettingsFile(), "2  3  1000  1  1  1\r\n");
}

// OK rewrites the file even when nothing changed; Cancel writes nothing and
// takes back what was typed, which has no effect while the dialog is open.
TEST(PreferencesDialog, OkWritesTheFileAndCancelLeavesEverything) {
  struct Case {
    const char* settings;
    const char* typedRows;  // null: nothing typed
    int button;
    int32_t expectedRows;
    const char* expectedFile;
  };
  // The stored line has single spaces and "\n", while the plugin writes double spaces and "\r\n".
  // A rewrite with the same values is therefore visible in the first case, and an untouched file
  // in the Cancel cases. Without a file, OK creates one with the defaults and Cancel leaves it
  // missing.
  static const Case cases[] = {
      {"5 4 2500 3 1 1\n", nullptr, IDOK, 5, "5  4  2500  3  1  1\r\n"},
      {nullptr, nullptr, IDOK, 2, "2  3  1000  1  0  0\r\n"},
      {"5 4 2500 3 1 1\n", "7", IDOK, 7, "7  4  2500  3  1  1\r\n"},
      {"5 4 2500 3 1 1\n", "7", IDCANCEL, 5, "5 4 2500 3 1 1\n"},
      {"5 4 2500 3 1 1\n", nullptr, IDCANCEL, 5, "5 4 2500 3 1 1\n"},
      {nullptr, "7", IDCANCEL, 2, "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.settings ? c.settings : "no file, ") + (c.typedRows ? "rows typed, " : "") +
                 (c.button == IDOK ? "OK" : "Cancel"));
    SessionOptions options;
    options.settings = c.settings;
    START_SESSION(session, options);
    // Taken before the dialog opens, as the value that must still hold while the typed one is on
    // screen.
    int32_t rowsBefore = session.plugin().rows;
    std::vector<DialogDriver::Step> steps;
    if (c.typedRows) {
      steps.push_back([&](HWND dialog) { TypeInto(dialog, IDC_ROWS, c.typedRows); });
      // A step of its own, so that everything the typing set off has been handled before the
      // plugin and the file are looked at.
      steps.push_back([&](HWND) {
        EXPECT_EQ(session.plugin().rows, rowsBefore) << "the typed value took effect before OK";
        EXPECT_EQ(session.SettingsFile(), c.settings ? c.settings : "<missing>") << "written before OK";
      });
    }
    // Added last in every case: it closes the dialog, and a step after it would not run.
    steps.push_back([&](HWND dialog) { Click(dialog, c.button); });
    RunDialog(session, steps);
    EXPECT_EQ(session.plugin().rows, c.expectedRows);
    EXPECT_EQ(session.SettingsFile(), c.expectedFile);
  }
}

// OK clears the planes and restarts a running run: a stop with restore, then a
// start at the first channel. Without a run OK starts none; Cancel leaves
// the planes and the run as they were.
TEST(PreferencesDialog, OkClearsThePlanesAndRestartsARunningRun) {
  struct Case {
    bool running;
    int button;
    bool planesCleared;
    Calls expectedCalls;
  };
  // The host is on channel 3 when the run starts; the run tunes the first channel, 5.
  static const char kRunning[] = "GetChannelState() -> 8, 5";
  static const char kIdle[] = "GetChannelState() -> 8, 3";
  // Opening the dialog asks for the channel state once, and OK asks twice more, running or not. In
  // the first case the stop returns the host to channel 3 and sets the mode flag back to false.
  // The new start then finds channel 3 and the flag false, sets the flag and tunes channel 5.
  // Without a run the three queries are all that the host sees, and after Cancel just the first.
  static const Case cases[] = {
      {true, IDOK, true,
       {kRunning,  // range of the first-channel up-down
        kRunning,  // validation of the dialog's values
        kRunning,  // validation once more after the dialog
        "Notify(Vitrel stop)", "SetChannel(3, 0, 0)", "SetModeFlag(false, 0)", "Notify(Vitrel start)",
        "GetChannelState() -> 8, 3", "GetModeFlag() -> false", "SetModeFlag(true, 0)", "SetChannel(5, 0, 0)"}},
      {true, IDCANCEL, false, {kRunning}},
      {false, IDOK, true, {kIdle, kIdle, kIdle}},
      {false, IDCANCEL, false, {kIdle}},
  };
  const BYTE kMark = 0x11;  // a luma that clearing replaces by 0x30
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running ? "running, " : "not running, ") + (c.button == IDOK ? "OK" : "Cancel"));
    SessionOptions options;
    options.settings = "2  3  1000  5  0  0\n";
    START_SESSION(session, options);
    VitrelView& plugin = session.plugin();
    if (c.running) {
      // The run has to be active before the dialog opens; ASSERT ends the test here, since the
      // expected calls make no sense without it.
      ASSERT_TRUE(session.Command(IDM_RUN));
    }
    ASSERT_EQ(plugin.active, c.running);
    plugin.picturePlanes[0][0] = kMark;
    // Drops the calls made by the session and by the start of the run, so the list below holds
    // just what the dialog caused.
    session.ClearHostCalls();
    RunDialog(session, {[&](HWND dialog) {
      // Types a new row count in every case, so the rows tell afterwards whether the values were
      // stored: 4 after OK, still 2 after Cancel.
      TypeInto(dialog, IDC_ROWS, "4");
      Click(dialog, c.button);
    }});
    Calls calls = session.HostCalls();
    EXPECT_EQ(calls, c.expectedCalls) << "got host calls:" << Join(calls) << "\nexpected:" << Join(c.expectedCalls);
    // A restarted run must be active again and an idle plugin still idle, so the state matches the
    // start of the case for both buttons.
    EXPECT_EQ(plugin.active, c.running);
    EXPECT_EQ(plugin.outputActive, c.running);
    EXPECT_EQ(plugin.rows, c.button == IDOK ? 4 : 2);
    // One marked byte stands for the planes: it reads 0x30 once they have been cleared and keeps
    // 0x11 otherwise.
    EXPECT_EQ(plugin.picturePlanes[0][0], c.planesCleared ? 0x30 : kMark);
  }
}

}  // namespace
