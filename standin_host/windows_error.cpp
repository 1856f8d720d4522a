/*
 * Builds one line from an error code: the system's text without its line end, the insert filled
 * in, the number behind.
 */
#include "windows_error.h"

std::string WindowsErrorText(DWORD error, const std::string& insert) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                 text, sizeof text, nullptr);
  std::string result = text;
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
    result.pop_back();
  // The search resumes behind the inserted text, so a "%1" within `insert` stays.
  for (size_t at = 0; (at = result.find("%1", at)) != std::string::npos; at += insert.size())
    result.replace(at, 2, insert);
  return result + " (error " + std::to_string(error) + ")";
}
