/*
 * Text takes two steps on its way to a standard stream: the ANSI bytes become UTF-16, then UTF-8,
 * which goes out in one WriteFile call. Without a usable stream a write does nothing, so callers
 * need not ask first.
 */
#include "standard_streams.h"

#include <algorithm>

namespace {

const char kProgram[] = "standin_host";

}  // namespace

std::string Utf8FromAnsi(const std::string& text) {
  // Text with every byte below 0x80, the empty text included, comes back unchanged, so the
  // conversions below have at least one byte to work on.
  if (std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; })) return text;
  const int size = static_cast<int>(text.size());
  const int wideLength = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wideLength), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, &wide[0], wideLength);
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &utf8[0], length, nullptr, nullptr);
  return utf8;
}

bool HasStandardStream(DWORD stream) {
  HANDLE handle = GetStdHandle(stream);
  if (!handle || handle == INVALID_HANDLE_VALUE) return false;
  // A handle of another type, FILE_TYPE_UNKNOWN for one, counts as no stream.
  const DWORD type = GetFileType(handle);
  return type == FILE_TYPE_CHAR || type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

void WriteStandardStream(DWORD stream, const std::string& text) {
  if (!HasStandardStream(stream)) return;
  const std::string utf8 = Utf8FromAnsi(text);
  DWORD written = 0;
  WriteFile(GetStdHandle(stream), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void WriteErrorLine(const std::string& text) {
  WriteStandardStream(STD_ERROR_HANDLE, std::string(kProgram) + ": " + text + "\n");
}
