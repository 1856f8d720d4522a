// The settings: the validation of every new set of values and the one-line
// file "Plugins/Vitrel/Vitrel.ini" below the current directory.
#include <windows.h>

#include <string.h>

#include "core/settings.h"
#include "vitrel_plug.h"

namespace {

// The current directory followed by the file part, in a buffer of 1024 bytes.
// When the call fails the path is the file part alone, from the root of the
// current drive. A directory too long for the file part behind it has no
// settings file: false.
bool SettingsPath(char (&path)[vitrel::kSettingsPathCapacity]) {
  path[0] = '\0';
  const DWORD length = GetCurrentDirectoryA(sizeof path, path);
  if (length >= sizeof path) return false;
  if (length == 0) path[0] = '\0';
  return vitrel::AppendToPath(path, sizeof path, vitrel::kSettingsFile);
}

// The settings file's bytes as a text-mode read gives them: the text ends at
// the first Ctrl-Z or at a read error.
class FileText {
 public:
  explicit FileText(HANDLE file) : file(file) {}

  int Peek() {
    if (at == filled && !Fill()) return -1;
    return static_cast<unsigned char>(buffer[at]);
  }
  void Skip() { ++at; }

 private:
  enum : char { kEndOfText = 0x1A };

  bool Fill() {
    at = filled = 0;
    DWORD got = 0;
    if (ended || !ReadFile(file, buffer, sizeof buffer, &got, nullptr) || got == 0) {
      ended = true;
      return false;
    }
    while (filled < got && buffer[filled] != kEndOfText) ++filled;
    ended = filled < got;
    return filled > 0;
  }

  HANDLE file;
  char buffer[512];
  DWORD at = 0;
  DWORD filled = 0;
  bool ended = false;
};

// Writes `line` as the whole content of a new file at `path`; false, with no
// file left behind, when any step fails.
bool WriteNewFile(const char* path, const char* line, size_t length) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  while (written && length > 0) {
    DWORD done = 0;
    written = WriteFile(file, line, static_cast<DWORD>(length), &done, nullptr) && done > 0;
    line += done;
    length -= done;
  }
  written = written && FlushFileBuffers(file);
  written = CloseHandle(file) && written;
  if (!written) DeleteFileA(path);
  return written;
}

// The new file's path: the settings file's `path` with the file part
// exchanged for the new file's, which is just as long.
void NewSettingsPath(const char (&path)[vitrel::kSettingsPathCapacity],
                     char (&newPath)[vitrel::kSettingsPathCapacity]) {
  const size_t directoryLength = strlen(path) - strlen(vitrel::kSettingsFile);
  memcpy(newPath, path, directoryLength);
  memcpy(newPath + directoryLength, vitrel::kNewSettingsFile, sizeof vitrel::kNewSettingsFile);
}

}  // namespace

void VitrelPlug::ApplySettings(int32_t givenRows, int32_t givenColumns, int32_t givenZapTime,
                               int32_t givenFirstChannel, bool givenAllChannels, int32_t givenQuality) {
  const vitrel::Settings given{givenRows,        givenColumns,     givenZapTime,
                               givenFirstChannel, givenAllChannels, givenQuality};
  const vitrel::Settings valid = vitrel::ValidSettings(given, [this] { return GetChannelCount(); });
  rows = valid.rows;
  columns = valid.columns;
  zapTime = valid.zapTime;
  firstChannel = valid.firstChannel;
  allChannels = valid.allChannels;
  quality = valid.quality;
}

void VitrelPlug::LoadSettings() {
  char path[vitrel::kSettingsPathCapacity];
  if (!SettingsPath(path)) return;
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  FileText text(file);
  const vitrel::Settings read =
      vitrel::ReadSettings(text, vitrel::Settings{rows, columns, zapTime, firstChannel, allChannels, quality});
  CloseHandle(file);
  ApplySettings(read.rows, read.columns, read.zapTime, read.firstChannel, read.allChannels, read.quality);
}

// The line goes to a new file beside the settings file, which takes the old
// one's place only once it is complete: a failed write leaves the old file
// as it was.
void VitrelPlug::SaveSettings() {
  char path[vitrel::kSettingsPathCapacity];
  if (!SettingsPath(path)) return;
  char newPath[sizeof path];
  NewSettingsPath(path, newPath);

  char line[vitrel::kSettingsLineCapacity];
  const size_t length =
      vitrel::SettingsLine(vitrel::Settings{rows, columns, zapTime, firstChannel, allChannels, quality}, line);
  if (!WriteNewFile(newPath, line, length)) return;
  if (!MoveFileExA(newPath, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) DeleteFileA(newPath);
}
