/*
 * Turns the argument list into an Options value or throws a HostError at the first thing wrong.
 * ParseOptions walks the list once, and small helpers check each value's form and range. Rules
 * that join two options wait until the walk is over, so the options may come in any order. A
 * repeated option replaces its earlier value, except for the channel files, which add up.
 */
#include "options.h"

#include <cerrno>
#include <cstdlib>

#include "host_error.h"

// The limits and defaults in this text are written out by hand. A change to a range in
// ParseOptions or to a default in Options has to be made here too.
const char kUsage[] =
    "usage: standin_host [options]\n"
    "  --plugins DIR          folder of X_Vitrel.dll and FLT_Quadrel.dll (default: Plugins beside\n"
    "                         the program)\n"
    "  --channels N           the channel count the host reports, 2 to 1000: channels 1 to N-1,\n"
    "                         channel 0 being no channel (default 12: channels 1 to 11)\n"
    "  --channel N            channel tuned at start, 0 for none (default 1)\n"
    "  --format WxHi|WxHp     interlaced fields or progressive frames (default 720x576i)\n"
    "  --progressive          the same as --format 640x480p\n"
    "  --tune-delay N         pictures from SetChannel until the new channel shows (default 3)\n"
    "  --channel-file C=PATH  channel C (1 to N-1) shows the raw YUY2 frames of PATH, frames of\n"
    "                         the picture format (829440 bytes each for 720x576)\n"
    "  --ini PATH             the host's settings file (default standin_host.ini in the current\n"
    "                         directory)\n"
    "  --window WxH           the main window's client area, where the picture is shown, from\n"
    "                         64x64 to 4096x4096 (default 720x576)\n"
    "  --pictures N           scripted run: N pictures without real-time waiting, then exit\n"
    "  --script FILE          scripted run: the timed actions of FILE\n"
    "  --out DIR              folder for host.log and a scripted run's snapshots (default for a\n"
    "                         scripted run: the current directory; else no log)\n"
    "  --memory-every N       logs the working set and pagefile usage of the process before\n"
    "                         every Nth picture, and at the end of a scripted run\n"
    "  --help                 this text\n"
    "exit codes:\n"
    "  0  the host ran to its end: its window was closed, or a scripted run ran every\n"
    "     picture without an error\n"
    "  1  the host failed while it ran: its window, its log, the output folder or a\n"
    "     snapshot could not be made, a channel's file could not be read, or the window\n"
    "     was closed during a scripted run\n"
    "  2  a wrong option, or a script that cannot be read or carried out (a channel or\n"
    "     a filter setting that the host does not have, a change of format while a\n"
    "     channel shows a file): nothing runs, or the run stops at that action\n"
    "  3  neither plug-in could be loaded\n"
    "  4  a scripted run ran every picture, but with errors, each said on the error\n"
    "     output and logged in host.log: an action that failed (a key that no\n"
    "     accelerator takes, a filter action without the filter), a dialog that the\n"
    "     script does not answer, a plug-in left out, a value of the ini file not used\n"
    "     as written\n";

namespace {

// The client area of the main window, in pixels each way.
const int32_t kSmallestWindow = 64;
const int32_t kLargestWindow = 4096;

// Does not return, so code after a call can rely on the condition that was checked.
[[noreturn]] void Bad(const std::string& text) {
  throw HostError(HostError::kBadArguments, text + " (--help lists the options)");
}

// Both limits are allowed values. The whole text must be used up: "12a" stops at the 'a' and is
// refused. Leading blanks and a plus sign pass, as strtoll accepts them.
int64_t WholeNumber(const std::string& option, const std::string& text, int64_t low, int64_t high) {
  // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would look
  // like a new one.
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // The test for empty text is needed because strtoll then stops at the closing zero, as it does
  // after a good number.
  if (text.empty() || *end != '\0' || errno == ERANGE || value < low || value > high)
    Bad(option + " needs a whole number from " + std::to_string(low) + " to " +
        std::to_string(high) + ", got '" + text + "'");
  return value;
}

// "WxH" with both numbers within `low` and `high`.
bool ReadSize(const std::string& text, int32_t low, int32_t high, int32_t* width,
              int32_t* height) {
  // The first 'x' splits the text, so in "720x576x2" the second part is "576x2", which the digit
  // test refuses. A capital 'X' does not count.
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const std::string parts[2] = {text.substr(0, x), text.substr(x + 1)};
  int32_t* const values[2] = {width, height};
  for (int i = 0; i < 2; ++i) {
    const std::string& digits = parts[i];
    // Digits only, so no sign or blank gets through, and at most six of them, so that strtol
    // cannot overflow.
    if (digits.empty() || digits.size() > 6 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      return false;
    const long value = std::strtol(digits.c_str(), nullptr, 10);
    // The width is stored before the height is checked; after a false result the outputs may be
    // half changed and must not be used.
    if (value < low || value > high) return false;
    *values[i] = static_cast<int32_t>(value);
  }
  return true;
}

PictureFormat Format(const std::string& text) {
  PictureFormat format;
  std::string problem;
  if (!ParsePictureFormat(text, &format, &problem)) Bad("--format " + problem);
  return format;
}

}  // namespace

// The result can be used without further range checks on its numbers. Whether files and folders
// exist is not looked at here.
Options ParseOptions(const std::vector<std::string>& arguments) {
  Options options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& option = arguments[i];
    // Moves `i` on to the value, and the loop's own step then passes over it. `option` still
    // refers to the name, which the error texts need. The next argument is taken whatever it looks
    // like: "--out --help" names a folder "--help".
    auto value = [&]() -> const std::string& {
      if (i + 1 >= arguments.size()) Bad(option + " needs a value");
      return arguments[++i];
    };
    if (option == "--plugins") {
      options.pluginFolder = value();
    } else if (option == "--channels") {
      options.channelCount = static_cast<int32_t>(WholeNumber(option, value(), 2, 1000));
    } else if (option == "--channel") {
      // 999 is the highest number that the largest channel count allows; the check against the
      // actual count follows the loop.
      options.startChannel = static_cast<int32_t>(WholeNumber(option, value(), 0, 999));
    } else if (option == "--format") {
      options.format = Format(value());
    } else if (option == "--progressive") {
      // Shares one field with --format, so the later of the two on the command line decides.
      options.format = Format("640x480p");
    } else if (option == "--tune-delay") {
      options.tuneDelay = static_cast<int32_t>(WholeNumber(option, value(), 0, 1000));
    } else if (option == "--channel-file") {
      const std::string& text = value();
      // The first '=' splits, so the path may contain more of them: "3=a=b.yuv" is channel 3 with
      // the path "a=b.yuv". A missing number is left to WholeNumber, which refuses empty text.
      const size_t equals = text.find('=');
      if (equals == std::string::npos || equals + 1 == text.size())
        Bad("--channel-file needs C=PATH, got '" + text + "'");
      options.channelFiles.emplace_back(
          static_cast<int32_t>(WholeNumber(option, text.substr(0, equals), 0, 999)),
          text.substr(equals + 1));
    } else if (option == "--ini") {
      options.iniPath = value();
    } else if (option == "--window") {
      const std::string& text = value();
      if (!ReadSize(text, kSmallestWindow, kLargestWindow, &options.clientWidth,
                    &options.clientHeight))
        Bad("--window needs WxH from " + std::to_string(kSmallestWindow) + "x" +
            std::to_string(kSmallestWindow) + " to " + std::to_string(kLargestWindow) + "x" +
            std::to_string(kLargestWindow) + ", got '" + text + "'");
    } else if (option == "--pictures") {
      // The range starts at 1 because 0 in this field means that the run is not scripted.
      options.pictures = static_cast<uint32_t>(WholeNumber(option, value(), 1, 1000000));
    } else if (option == "--script") {
      options.scriptPath = value();
    } else if (option == "--out") {
      options.outFolder = value();
    } else if (option == "--memory-every") {
      options.memoryEvery = static_cast<uint32_t>(WholeNumber(option, value(), 1, 1000000));
    } else if (option == "--help") {
      // Only sets the flag. The remaining arguments are still checked, so a wrong one after --help
      // throws all the same.
      options.help = true;
    } else {
      Bad("unknown argument '" + option + "'");
    }
  }
  // Has to wait for the final count: "--channel 20 --channels 30" is fine, while "--channel 20"
  // alone fails against the default of 12.
  if (options.startChannel >= options.channelCount)
    Bad("--channel: there is no channel " + std::to_string(options.startChannel) +
        " among the channels 0 to " + std::to_string(options.channelCount - 1));
  // Channel 0 is the host's "no channel": it has no pictures of its own.
  for (const auto& file : options.channelFiles)
    if (file.first < 1 || file.first >= options.channelCount)
      Bad("--channel-file: there is no channel " + std::to_string(file.first) +
          "; the channels are 1 to " + std::to_string(options.channelCount - 1));
  // Without a number of pictures the script would be silently ignored, so it is refused instead.
  if (!options.scripted() && !options.scriptPath.empty())
    Bad("--script belongs to a scripted run, which needs --pictures");
  return options;
}
