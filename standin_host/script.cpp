/*
 * Turns script text into a list of actions sorted by picture. ParseScript splits each line into
 * words, picks a branch by the verb and the number of its arguments, and leaves keys, numbers,
 * names and formats to helpers that return false on bad text. ParseScript turns such a failure
 * into a HostError carrying the script name and line, so one bad line ends the whole parse. What
 * depends on the running host, such as the number of channels, is not checked here.
 */
#include "script.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "host_error.h"

namespace {

struct NamedKey {
  const char* name;
  uint16_t virtualKey;
};

// Windows virtual-key codes of the named keys.
const NamedKey kNamedKeys[] = {
    {"Space", 0x20},  {"PageUp", 0x21}, {"PageDown", 0x22}, {"End", 0x23},  {"Home", 0x24},
    {"Left", 0x25},   {"Up", 0x26},     {"Right", 0x27},    {"Down", 0x28}, {"Insert", 0x2D},
    {"Delete", 0x2E}, {"Enter", 0x0D},  {"Escape", 0x1B},   {"Tab", 0x09},  {"Backspace", 0x08},
};

bool Integer(const std::string& text, int32_t* value) {
  // strtoll leaves errno alone when it succeeds, so an old ERANGE would make a good number look
  // out of range.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text.c_str(), &end, 10);
  // Empty text needs its own test, because strtoll then leaves end at the terminator just as after
  // a full read. The two limits catch values such as 3000000000, which fit a long long but not an
  // int32_t.
  if (text.empty() || *end != '\0' || errno == ERANGE || number < INT32_MIN || number > INT32_MAX)
    return false;
  *value = static_cast<int32_t>(number);
  return true;
}

bool SnapshotName(const std::string& text) {
  // RunScript builds a file name from this text, so dots and path separators are kept out.
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace

bool ParseKey(const std::string& text, KeyPress* key) {
  *key = KeyPress();
  std::string rest = text;
  // A plus sign separates only when something follows it. "Ctrl+PageUp" sets control and leaves
  // "PageUp", while "Alt+" stays whole, matches no key below and fails. Modifiers read before a
  // failure remain set in key.
  for (size_t plus; (plus = rest.find('+')) != std::string::npos && plus + 1 < rest.size();) {
    const std::string modifier = rest.substr(0, plus);
    if (modifier == "Alt")
      key->alt = true;
    else if (modifier == "Ctrl")
      key->control = true;
    else if (modifier == "Shift")
      key->shift = true;
    else
      return false;
    rest = rest.substr(plus + 1);
  }
  if (rest.size() == 1 &&
      ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= '0' && rest[0] <= '9'))) {
    // The virtual-key codes of these characters equal their ASCII codes. Small letters do not
    // match: the code of 'a', 0x61, is the key 1 of the number pad.
    key->virtualKey = static_cast<uint16_t>(rest[0]);
    return true;
  }
  int32_t function = 0;
  if (rest.size() >= 2 && rest[0] == 'F' && Integer(rest.substr(1), &function) && function >= 1 &&
      function <= 24) {
    // The codes of the function keys run on from F1 at 0x70, so F5 gives 0x70 + 5 - 1 = 0x74.
    key->virtualKey = static_cast<uint16_t>(0x70 + function - 1);
    return true;
  }
  for (const NamedKey& named : kNamedKeys)
    if (rest == named.name) {
      key->virtualKey = named.virtualKey;
      return true;
    }
  return false;
}

std::vector<ScriptAction> ParseScript(const std::string& text, const std::string& name) {
  std::vector<ScriptAction> actions;
  std::istringstream lines(text);
  std::string line;
  // Counts blank lines and comment lines too, so that the number in an error matches the one an
  // editor shows.
  for (int number = 1; std::getline(lines, line); ++number) {
    const size_t hash = line.find('#');
    // Cut before the line is split into words, so no argument can contain a '#'.
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<std::string> word;
    for (std::string w; words >> w;) word.push_back(w);
    if (word.empty()) continue;

    // Returns the error instead of throwing it, which leaves the throw visible at each use.
    auto bad = [&](const std::string& what) -> HostError {
      return HostError(HostError::kBadArguments, name + ":" + std::to_string(number) + ": " + what);
    };
    ScriptAction action;
    action.line = number;
    int32_t picture = 0;
    if (!Integer(word[0], &picture) || picture < 0)
      throw bad("a line begins with the picture number, got '" + word[0] + "'");
    action.picture = static_cast<uint32_t>(picture);
    if (word.size() < 2) throw bad("no action after the picture number");
    const std::string& verb = word[1];
    // "10 window 640 480" has four words, so count is 2 and argument 0 is word[2].
    const size_t count = word.size() - 2;
    // Does not check i against the number of words; each branch tests count before it calls this.
    auto argument = [&](size_t i, int32_t* value) {
      if (!Integer(word[2 + i], value))
        throw bad(verb + ": '" + word[2 + i] + "' is not a whole number");
    };

    if (verb == "command" && count == 1) {
      action.kind = ScriptAction::kCommand;
      argument(0, &action.first);
      // CarryOut packs the id into the low 16 bits of a WM_COMMAND parameter, and a larger one
      // would be cut.
      if (action.first < 1 || action.first > 0xFFFF)
        throw bad("command: the id lies from 1 to 65535");
    } else if (verb == "key" && count == 1) {
      action.kind = ScriptAction::kKey;
      action.text = word[2];
      if (!ParseKey(action.text, &action.key)) throw bad("key: cannot read '" + action.text + "'");
    } else if (verb == "dblclick" && count == 2) {
      action.kind = ScriptAction::kDoubleClick;
      argument(0, &action.first);
      argument(1, &action.second);
      // Both coordinates travel in 16 bits each of the mouse message's parameter.
      if (action.first < 0 || action.second < 0 || action.first > 0xFFFF || action.second > 0xFFFF)
        throw bad("dblclick: the point lies from 0 to 65535");
    } else if (verb == "filter" && count == 1 && (word[2] == "on" || word[2] == "off")) {
      action.kind = ScriptAction::kFilterSwitch;
      action.first = word[2] == "on";
    } else if (verb == "filter" && count == 2) {
      // With two arguments the first is always a key, so "filter on 1" sets a setting named "on".
      // Whether the filter has the key is tested in CarryOut, where its settings are at hand.
      action.kind = ScriptAction::kFilterSetting;
      action.text = word[2];
      argument(1, &action.first);
    } else if (verb == "window" && count == 2) {
      action.kind = ScriptAction::kWindow;
      argument(0, &action.first);
      argument(1, &action.second);
      if (action.first < 64 || action.second < 64 || action.first > 4096 || action.second > 4096)
        throw bad("window: the size lies from 64 x 64 to 4096 x 4096");
    } else if (verb == "channel" && count == 1) {
      action.kind = ScriptAction::kChannel;
      // Any whole number passes here; CarryOut compares it with the host's channel count.
      argument(0, &action.first);
    } else if (verb == "format" && count == 1) {
      action.kind = ScriptAction::kFormat;
      std::string problem;
      // The problem text begins with "needs", so the message reads "format needs ...".
      if (!ParsePictureFormat(word[2], &action.format, &problem)) throw bad("format " + problem);
    } else if (verb == "prefs" && (count == 1 || count == 6 || count == 7)) {
      action.kind = ScriptAction::kPrefs;
      PrefsEntry& prefs = action.prefs;
      size_t from = 0;
      // One or seven arguments begin with the button, while six are the bare values and keep the
      // default OK. In "prefs cancel 3 4 5 1 0 -1" count is 7 and from becomes 1, so the rows come
      // from word[3] and the quality from word[8].
      if (count != 6) {
        if (word[2] != "ok" && word[2] != "cancel")
          throw bad("prefs: ok or cancel, or the six values, got '" + word[2] + "'");
        prefs.ok = word[2] == "ok";
        if (prefs.ok && count == 7) throw bad("prefs ok takes no values: the values alone mean OK");
        from = 1;
      }
      if (count != 1) {
        prefs.typed = true;
        // The order of these pointers is the order of the values in the script: rows, columns,
        // zapping time, first channel.
        int32_t* const typed[] = {&prefs.rows, &prefs.columns, &prefs.zapTime, &prefs.firstChannel};
        for (size_t i = 0; i < 4; ++i) {
          argument(from + i, typed[i]);
          if (*typed[i] < 0 || *typed[i] > PrefsEntry::kMostTyped)
            throw bad("prefs: the edits take numbers from 0 to 99999999, got " +
                      std::to_string(*typed[i]));
        }
        int32_t all = 0;
        argument(from + 4, &all);
        argument(from + 5, &prefs.quality);
        if (all != 0 && all != 1) throw bad("prefs: all channels is 0 or 1");
        if (prefs.quality < -1 || prefs.quality > 1)
          throw bad("prefs: the quality list has the entries 0 and 1, or -1 for none");
        prefs.allChannels = all == 1;
      }
    } else if ((verb == "snapshot" || verb == "screenshot") && count == 1) {
      action.kind = verb == "snapshot" ? ScriptAction::kSnapshot : ScriptAction::kScreenshot;
      action.text = word[2];
      if (!SnapshotName(action.text)) throw bad(verb + ": a name of letters, digits, - and _");
    } else {
      throw bad("cannot read the action '" + line.substr(line.find(verb)) + "'");
    }
    actions.push_back(action);
  }
  // RunScript walks the list once with an index that only moves forward, so the pictures must
  // ascend. The sort is stable because actions of one picture build on each other in file order.
  std::stable_sort(
      actions.begin(), actions.end(),
      [](const ScriptAction& a, const ScriptAction& b) { return a.picture < b.picture; });
  return actions;
}

// Gives the text for the run's log. When nothing was typed it is the button alone, since the
// number fields then hold defaults that never reach the dialog.
std::string PrefsEntry::Describe() const {
  std::string text;
  if (typed)
    text = "rows " + std::to_string(rows) + ", columns " + std::to_string(columns) +
           ", zapping time " + std::to_string(zapTime) + ", first channel " +
           std::to_string(firstChannel) + ", all channels " + (allChannels ? "1" : "0") +
           ", quality " + std::to_string(quality) + "; ";
  return text + (ok ? "OK" : "Cancel");
}
