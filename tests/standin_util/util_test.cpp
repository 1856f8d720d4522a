// The util stand-in under Wine: strings by language, and the error log.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "util_lib.h"

namespace {

// The library is loaded on the first call and then shared by the tests. It is a static because
// each Lang and DebugLog keeps a reference to it.
const UtilLibrary& Util() {
  static UtilLibrary util;
  return util;
}

TEST(Util, ExportsEveryMemberThePlugInImports) { EXPECT_EQ(Util().Missing(), "") << "util.dll lacks these"; }

// The variable is set before the Lang is built and initialised, so the language is in place
// whichever of the two reads it. The text is returned as a copy because lang is destroyed on
// return. A null pointer is recorded as a failure and becomes "(null)", which lets the remaining
// cases run.
std::string StringIn(const char* language, int id) {
  SetEnvironmentVariableA("UTIL_LANGUAGE", language);
  UtilLibrary::Lang lang(Util());
  lang.LangInit(GetModuleHandleA(nullptr));
  const char* text = lang.GetString(id);
  EXPECT_NE(text, nullptr);
  return text ? text : "(null)";
}

TEST(CLang, AnswersInTheChosenLanguage) {
  ASSERT_EQ(Util().Missing(), "");
  struct Case {
    const char* language;
    int id;
    const char* expected;
  };
  // Windows keeps string resources in blocks of 16 ids. 31024 to 31039 form one block, so 31030 is
  // a gap beside 31028 and 31032, while 31047 falls in the next block and id 1 in the very first.
  static const Case cases[] = {
      {"en", 31028, "About Vitrel"},
      {"fr", 31028, "A propos de Vitrel"},
      {"en", 31032, "First channel"},
      {"fr", 31032, "Premi\xe8re cha\xeene"},  // code page 1252
      {"1036", 31032, "Premi\xe8re cha\xeene"},
      {"en", 31047, "Only in English"},
      {"fr", 31047, ""},  // no French string: no English fall-back
      {"en", 31030, ""},  // no string in the block
      {"en", 1, ""},      // no block at all
      {"en", -5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + std::to_string(c.id));
    EXPECT_EQ(StringIn(c.language, c.id), c.expected);
  }
  // A null value removes the variable, so later tests in this process don't inherit the last
  // language.
  SetEnvironmentVariableA("UTIL_LANGUAGE", nullptr);
}

// Windows ends its messages with a line break, which is stripped here because the log is expected
// to hold the text without one. A failed lookup has length 0 and gives an empty string.
std::string SystemText(DWORD error) {
  char text[512] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text, sizeof text, nullptr);
  std::string s(text, length);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Binary mode keeps each "\r\n" as it stands, which the searches for line ends rely on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(CDebugLog, PutsTheWindowsErrorTextIntoTheMessage) {
  ASSERT_EQ(Util().Missing(), "");
  char folder[MAX_PATH];
  GetTempPathA(sizeof folder, folder);
  std::string path = std::string(folder) + "util_test.log";
  // A log left by an earlier run could satisfy the searches below by itself.
  DeleteFileA(path.c_str());
  SetEnvironmentVariableA("UTIL_LOG_FILE", path.c_str());

  std::string errorText = SystemText(ERROR_FILE_NOT_FOUND);
  // With an empty text, the comparison below could not tell a replaced "%s" from a dropped one.
  ASSERT_FALSE(errorText.empty());
  {
    UtilLibrary::DebugLog log(Util());
    log.LOGWinStringError(1, "Error: CreateFileA in Probe: %s (%d%% %s)", ERROR_FILE_NOT_FOUND);
  }
  {
    // A second object writes to the same file, so the test also shows that a new log appends and
    // doesn't start the file afresh.
    UtilLibrary::DebugLog log(Util());
    log.LOGWinStringError(2, "second line", ERROR_ACCESS_DENIED);
  }
  SetEnvironmentVariableA("UTIL_LOG_FILE", nullptr);

  std::string log = ReadFile(path);
  size_t firstEnd = log.find("\r\n");
  ASSERT_NE(firstEnd, std::string::npos) << "got log: " << log;
  std::string first = log.substr(0, firstEnd);
  // Only the first "%s" is replaced; the rest of the text is not a format.
  std::string expected = "[1] Error: CreateFileA in Probe: " + errorText + " (%d%% %s)";
  EXPECT_NE(first.find(expected), std::string::npos) << "got " << first << ", expected it to hold " << expected;
  EXPECT_EQ(first.find('\n'), std::string::npos) << "the error text keeps no line break";
  // The search starts at the end of the first line, which also checks the order of the two.
  EXPECT_NE(log.find("[2] second line\r\n", firstEnd), std::string::npos) << "got log: " << log;
  DeleteFileA(path.c_str());
}

}  // namespace
