// The six settings of the mosaic: the one validation rule every new set of
// values passes, the line of the settings file, and its path.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace vitrel {

struct Settings {
  int32_t rows;
  int32_t columns;
  int32_t zapTime;  // milliseconds
  int32_t firstChannel;
  bool allChannels;
  int32_t quality;  // 0 standard, 1 high
};

// The values of the first initialisation, and what replaces an invalid value.
constexpr Settings kInitialSettings{2, 3, 1000, 1, false, 0};
constexpr int32_t kMaxGrid = 10;
constexpr int32_t kMaxZapTime = 20000;

// Every value that lies outside its range is replaced by its fixed value,
// never pulled to the nearer bound. `channelCount` () asks the host for its
// channel count; it is called only when the first channel is at least 1.
template <class ChannelCount>
Settings ValidSettings(const Settings& given, ChannelCount channelCount) {
  auto within = [](int32_t value, int32_t lowest, int32_t highest) { return value >= lowest && value <= highest; };
  Settings valid;
  valid.rows = within(given.rows, 1, kMaxGrid) ? given.rows : kInitialSettings.rows;
  valid.columns = within(given.columns, 1, kMaxGrid) ? given.columns : kInitialSettings.columns;
  valid.zapTime = within(given.zapTime, 1, kMaxZapTime) ? given.zapTime : kInitialSettings.zapTime;
  valid.firstChannel = given.firstChannel >= 1 && given.firstChannel < channelCount() ? given.firstChannel
                                                                                      : kInitialSettings.firstChannel;
  valid.allChannels = given.allChannels;
  valid.quality = within(given.quality, 0, 1) ? given.quality : kInitialSettings.quality;
  return valid;
}

// Reads the six values of a settings file in their order, separated by any
// run of whitespace, over `values`: reading stops at the first value that is
// missing, not a number or too large for its type, which keeps its value in
// `values` like all after it. Each number is an optional sign and decimal
// digits, as a C++ stream reads it. The first channel is read unsigned (a
// minus sign negates it modulo 2^32) and taken as signed; any non-zero number
// turns `allChannels` on.
//
// `text` gives the file's bytes: Peek() the next one (0 to 255) or -1 at the
// end, Skip() moves past it.
template <class Text>
Settings ReadSettings(Text& text, Settings values);

// The file's one line as it lies on disk: six decimals separated by two
// spaces, ended by the CR LF of a text file. Returns its length.
constexpr size_t kSettingsLineCapacity = 80;
size_t SettingsLine(const Settings& values, char (&line)[kSettingsLineCapacity]);

// The settings file below the current directory, and the file that a save
// writes beside it before it takes the file's place. The two names are of one
// length, so that the new file's path fits wherever the settings file's does
// (the 260 characters of a plain Windows path included).
constexpr const char kSettingsFolder[] = "Plugins/Vitrel/";
constexpr const char kSettingsFile[] = "/Plugins/Vitrel/Vitrel.ini";
constexpr const char kNewSettingsFile[] = "/Plugins/Vitrel/Vitrel.new";
static_assert(sizeof kNewSettingsFile == sizeof kSettingsFile, "one length for both names");
constexpr size_t kSettingsPathCapacity = 1024;

// Appends `part` to the text in `path`, a buffer of `capacity` bytes. When the
// whole and its terminating zero would not fit, `path` is left as it was and
// the result is false.
bool AppendToPath(char* path, size_t capacity, const char* part);

namespace detail {

inline bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// An optional sign, then digits up to the first non-digit, into `*number`
// when they fit: a signed type takes -(max + 1) to max, an unsigned one
// -max to max, a negative value wrapping. Nothing is stored on failure.
template <class Number, class Text>
bool ReadNumber(Text& text, Number* number) {
  while (IsSpace(text.Peek())) text.Skip();
  bool negative = false;
  if (text.Peek() == '-' || text.Peek() == '+') {
    negative = text.Peek() == '-';
    text.Skip();
  }
  const bool isSigned = static_cast<Number>(-1) < 0;
  const uint32_t limit = isSigned ? (negative ? 0x80000000u : 0x7FFFFFFFu) : 0xFFFFFFFFu;
  uint32_t magnitude = 0;
  bool digits = false;
  for (int c = text.Peek(); c >= '0' && c <= '9'; c = text.Peek()) {
    const uint32_t digit = static_cast<uint32_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
    digits = true;
    text.Skip();
  }
  if (!digits) return false;
  *number = static_cast<Number>(negative ? 0u - magnitude : magnitude);
  return true;
}

}  // namespace detail

template <class Text>
Settings ReadSettings(Text& text, Settings values) {
  uint32_t firstChannel = 0;
  int32_t allChannels = 0;
  if (!detail::ReadNumber(text, &values.rows) || !detail::ReadNumber(text, &values.columns) ||
      !detail::ReadNumber(text, &values.zapTime) || !detail::ReadNumber(text, &firstChannel))
    return values;
  values.firstChannel = static_cast<int32_t>(firstChannel);
  if (!detail::ReadNumber(text, &allChannels)) return values;
  values.allChannels = allChannels != 0;
  detail::ReadNumber(text, &values.quality);
  return values;
}

}  // namespace vitrel
