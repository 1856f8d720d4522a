// The script of a scripted run: one timed action a line,
//
//   PICTURE ACTION ARGUMENTS...     # a comment
//
// PICTURE is the number of the picture (from 0) before which the action runs;
// a snapshot or screenshot instead writes that picture as shown, once it has
// been processed. Actions:
//   command ID            WM_COMMAND with this id, as a menu click sends it
//   key KEY               a key press through the accelerator table: X, Alt+1, Ctrl+PageUp...
//   dblclick X Y          a left double-click at this point of the client area, sent to
//                         the window under it as the mouse would
//   filter on|off         switches the filter on or off
//   filter KEY VALUE      sets the filter setting KEY, as the settings dialog does
//   window W H            makes the client area W x H pixels
//   channel N             the host tunes channel N itself
//   format WxHi|WxHp      the channels' pictures change to this format; the
//                         host initialises the mosaic plug-in again
//   prefs R C Z F A Q     opens the mosaic plug-in's preferences dialog through
//                         the host's menu item, types rows R, columns C, zapping
//                         time Z and first channel F, ticks all channels when A
//                         is 1, selects quality entry Q (-1: none) and presses OK
//   prefs cancel [R C Z F A Q]   the same with Cancel, typing nothing without values
//   prefs ok              OK on the dialog as it opens
//   snapshot NAME         writes NAME.png into the output folder: the picture the host
//                         shows, in its own size
//   screenshot NAME       writes NAME.png: the client area as the screen shows it
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "picture_format.h"

struct KeyPress {
  uint16_t virtualKey = 0;
  bool alt = false;
  bool control = false;
  bool shift = false;
};

// What the prefs action does in the preferences dialog.
struct PrefsEntry {
  enum { kMostTyped = 99999999 };  // the numbers are typed as decimal text

  bool typed = false;  // false: the values the dialog shows stay
  bool ok = true;      // OK, else Cancel
  int32_t rows = 0;
  int32_t columns = 0;
  int32_t zapTime = 0;
  int32_t firstChannel = 0;
  bool allChannels = false;
  int32_t quality = 0;  // the list entry; -1 selects none

  std::string Describe() const;
};

struct ScriptAction {
  enum Kind {
    kCommand,
    kKey,
    kDoubleClick,
    kFilterSwitch,
    kFilterSetting,
    kWindow,
    kChannel,
    kFormat,
    kPrefs,
    kSnapshot,
    kScreenshot
  };

  uint32_t picture = 0;
  Kind kind = kCommand;
  int32_t first = 0;   // command id, x, on (1) or off (0), value, width, channel
  int32_t second = 0;  // y, height
  std::string text;    // key, filter setting key, snapshot name
  KeyPress key;
  PictureFormat format;
  PrefsEntry prefs;
  int line = 0;
};

// Parses a key as the accelerator table names it: modifiers joined by "+",
// then a letter, a digit, F1 to F24 or a key name such as PageUp.
bool ParseKey(const std::string& text, KeyPress* key);

// Parses the script text (HostError kBadArguments, naming `name` and the line).
// The actions come out ordered by picture, in file order within a picture.
std::vector<ScriptAction> ParseScript(const std::string& text, const std::string& name);
