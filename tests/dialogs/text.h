// Texts of windows and resources as UTF-8, so that tests compare them with
// plain literals whatever the ANSI code page.
#pragma once

#include <windows.h>

#include <string>

inline std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &result[0], size, nullptr, nullptr);
  return result;
}

inline std::string WindowText(HWND window) {
  WCHAR text[512] = L"";
  GetWindowTextW(window, text, 512);
  return Utf8(text);
}

inline std::string ItemText(HWND dialog, int control) { return WindowText(GetDlgItem(dialog, control)); }
