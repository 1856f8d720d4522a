// The settings rule, the settings line and its reading, the settings path and
// the menu labels: the plain parts of the plug-in's settings and menu.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/menu_label.h"
#include "core/settings.h"
#include "settings_text.h"

namespace {

using vitrel::Settings;

// Joins all six fields into one string, so that a single EXPECT_EQ compares two whole Settings and
// a failure prints both of them readably. A field left out here would go unchecked by the tests
// that compare through this text.
std::string Describe(const Settings& s) {
  std::ostringstream text;
  text << s.rows << " rows, " << s.columns << " columns, " << s.zapTime << " ms, first channel "
       << s.firstChannel << ", all channels " << (s.allChannels ? "on" : "off") << ", quality " << s.quality;
  return text.str();
}

// Each case starts from kInitialSettings and fills the fields in order; the first token that is no
// number or does not fit stops the reading, and the fields from there on keep their initial
// values. "4 x 9 9 9 9" therefore changes rows to 4 and nothing else: the nines after the x are
// not picked up.
TEST(ReadSettings, ReadsUpToTheFirstBadValue) {
  static const struct {
    const char* name;
    const char* text;
    // The first channel wraps modulo 2^32 where the other numbers must fit a signed 32-bit value:
    // 4294967295 becomes -1 and -4294967295 becomes 1. The lowest limit is spelled -2147483647 - 1
    // because 2147483648 by itself does not fit a 32-bit int.
    Settings expected;
  } cases[] = {
      {"empty", "", {2, 3, 1000, 1, false, 0}},
      {"two values", "5 4", {5, 4, 1000, 1, false, 0}},
      {"the written form", "10  9  20000  7  1  1\r\n", {10, 9, 20000, 7, true, 1}},
      {"out of range values are read as they are", "0 11 0 0 7 2", {0, 11, 0, 0, true, 2}},
      {"tabs, line ends, runs of spaces", " \t2\t3\r\n\r\n1000 \n 1    0\t\t1", {2, 3, 1000, 1, false, 1}},
      {"one value a line", "4\n5\n600\n2\n1\n0\n", {4, 5, 600, 2, true, 0}},
      {"stops at text", "4 x 9 9 9 9", {4, 3, 1000, 1, false, 0}},
      {"stops at a number too large for 32 bits", "3 3 99999999999 5 1 1", {3, 3, 1000, 1, false, 0}},
      {"the first channel is read unsigned", "3 3 500 4294967295 1 1", {3, 3, 500, -1, true, 1}},
      {"but must fit 32 bits", "3 3 500 4294967296 1 1", {3, 3, 500, 1, false, 0}},
      {"any non-zero number turns all channels on", "1 1 1 1 -3 0", {1, 1, 1, 1, true, 0}},
      {"anything after the sixth value is ignored", "1 2 3 4 0 1 junk 8", {1, 2, 3, 4, false, 1}},
      {"a missing last value", "1 2 3 4 1", {1, 2, 3, 4, true, 0}},
      {"signs", "+4 -5 +600 -1 +1 -0", {4, -5, 600, -1, true, 0}},
      {"a sign alone", "4 - 5", {4, 3, 1000, 1, false, 0}},
      {"a number runs into text", "4 5x 6", {4, 5, 1000, 1, false, 0}},
      {"the 32-bit limits", "2147483647 -2147483648 2147483648 1 1 1", {2147483647, -2147483647 - 1, 1000, 1, false, 0}},
      {"a negative first channel wraps", "1 1 1 -4294967295 0 0", {1, 1, 1, 1, false, 0}},
      {"leading zeros and vertical space", "\v\f0004 00000000005", {4, 5, 1000, 1, false, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(ReadSettingsFromString(c.text, vitrel::kInitialSettings)), Describe(c.expected));
    // The same table is held against a stream-based reader, so a mistaken expectation fails here
    // even if the plug-in's reader agrees with it.
    EXPECT_EQ(Describe(stream_reference::ReadSettings(c.text, vitrel::kInitialSettings)), Describe(c.expected))
        << "the reference stream reads it otherwise";
  }
}

// Each field is judged by itself: with 8 channels, {11, 11, 20001, 8, true, 2} loses every number
// but keeps its true. The first channel must lie below the channel count, so 7 of 8 stays while 8
// of 8 becomes 1.
TEST(ValidSettings, ReplacesEachInvalidValueByItsFixedValue) {
  static const struct {
    Settings given;
    int32_t channelCount;
    Settings expected;
    // A first channel below 1 is rejected without asking for the channel count, hence 0 queries in
    // those cases; otherwise the count is asked for exactly once.
    int hostQueries;
  } cases[] = {
      {{1, 1, 1, 1, false, 0}, 8, {1, 1, 1, 1, false, 0}, 1},
      {{10, 10, 20000, 7, true, 1}, 8, {10, 10, 20000, 7, true, 1}, 1},
      {{11, 11, 20001, 8, true, 2}, 8, {2, 3, 1000, 1, true, 0}, 1},
      {{0, 0, 0, 0, false, -1}, 8, {2, 3, 1000, 1, false, 0}, 0},
      {{-5, -5, -5, -5, false, 0}, 8, {2, 3, 1000, 1, false, 0}, 0},
      {{3, 4, 500, 1, false, 0}, 1, {3, 4, 500, 1, false, 0}, 1},
      {{3, 4, 500, 2, false, 0}, 1, {3, 4, 500, 1, false, 0}, 1},
      {{3, 4, 500, 5, false, 0}, 6, {3, 4, 500, 5, false, 0}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Describe(c.given) + ", count " + std::to_string(c.channelCount));
    int queries = 0;
    Settings got = vitrel::ValidSettings(c.given, [&] {
      ++queries;
      return c.channelCount;
    });
    EXPECT_EQ(Describe(got), Describe(c.expected));
    EXPECT_EQ(queries, c.hostQueries) << "channel count queries";
  }
}

TEST(SettingsLine, IsSixDecimalsSeparatedByTwoSpaces) {
  static const struct {
    Settings values;
    const char* expected;
  } cases[] = {
      {{2, 3, 1000, 1, false, 0}, "2  3  1000  1  0  0\r\n"},
      {{10, 10, 20000, 123, true, 1}, "10  10  20000  123  1  1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    char line[vitrel::kSettingsLineCapacity];
    size_t length = vitrel::SettingsLine(c.values, line);
    // Built from the returned length, so the length must cover the line end too: 21 characters for
    // the first case.
    EXPECT_EQ(std::string(line, length), c.expected);
  }
}

TEST(SettingsPath, NeverWritesPastItsBuffer) {
  const size_t capacity = vitrel::kSettingsPathCapacity;
  const size_t filePart = strlen(vitrel::kSettingsFile);  // 26
  static const struct {
    // The name needs 26 characters and the terminator one more: 997 + 26 + 1 fills the 1024 bytes
    // exactly, and 998 is one too many.
    size_t directoryLength;
    bool fits;
  } cases[] = {{0, true}, {3, true}, {997, true}, {998, false}, {1022, false}, {1023, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "directory of " << c.directoryLength << " characters");
    // The 64 bytes of '#' behind the capacity show any write past it.
    std::vector<char> buffer(capacity + 64, '#');
    std::string directory(c.directoryLength, 'd');
    // The terminator is copied along, since AppendToPath is given no length for the text already
    // there.
    memcpy(buffer.data(), directory.c_str(), directory.size() + 1);
    bool got = vitrel::AppendToPath(buffer.data(), capacity, vitrel::kSettingsFile);
    EXPECT_EQ(got, c.fits);
    // A refused append must leave the directory as it was, with no part of the file name added.
    std::string expected = c.fits ? directory + vitrel::kSettingsFile : directory;
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(std::string(buffer.data() + capacity, 64), std::string(64, '#')) << "bytes behind the buffer";
    // Checks the table itself against the constants, so a changed file name or capacity shows up
    // here.
    EXPECT_EQ(c.fits, c.directoryLength + filePart < capacity);
  }
}

// Label and hint share 63 characters and a terminator, and only the label gives way: a hint of 6
// leaves 57 of 200. The accented literals are split because an f straight after \xE9 would be read
// as another hex digit.
TEST(MenuLabel, CutsALongLabelAndKeepsTheKeyHint) {
  static const struct {
    std::string label;
    const char* hint;
    std::string expected;
  } cases[] = {
      {"Run", "\tX", "Run\tX"},
      {"Pr\xE9" "f\xE9rences", "\tAlt+1", "Pr\xE9" "f\xE9rences\tAlt+1"},
      {std::string(61, 'a'), "\tX", std::string(61, 'a') + "\tX"},
      {std::string(62, 'a'), "\tX", std::string(61, 'a') + "\tX"},
      {std::string(200, 'b'), "\tAlt+2", std::string(57, 'b') + "\tAlt+2"},
      {"", "\tX", "\tX"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "label of " << c.label.size() << " characters");
    char buffer[vitrel::kMenuLabelCapacity + 16];
    memset(buffer, '#', sizeof buffer);
    vitrel::ComposeMenuLabel(buffer, vitrel::kMenuLabelCapacity, c.label.c_str(), c.hint);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(std::string(buffer + vitrel::kMenuLabelCapacity, 16), std::string(16, '#'));
  }
}

}  // namespace
