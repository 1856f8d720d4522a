// The settings: the validation of every new set of values and the one-line
// file "Plugins/Vitrel/Vitrel.ini" below the current directory.
#include <windows.h>

#include <stdio.h>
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

// How long a save waits for another program to let go of the settings file
// or of the new one before it writes the line in place: a virus scanner or an
// indexer holds a file it has just seen for some milliseconds. Waits of 10,
// 20, 40 and 80 ms between five tries, 150 ms in all, outlast such a look and
// pass unnoticed after a click on OK, even when the holder never lets go.
constexpr DWORD kFirstReplaceWait = 10;
constexpr int kReplaceWaits = 4;

// The call that failed in a save, on which file, and its Windows error; no
// call: the step succeeded.
struct SaveFailure {
  const char* call;
  const char* file;
  DWORD error;

  explicit operator bool() const { return call != nullptr; }
};

constexpr SaveFailure kSaved = {nullptr, nullptr, ERROR_SUCCESS};

SaveFailure Failed(const char* call, const char* file) { return SaveFailure{call, file, GetLastError()}; }

// One CDebugLog for the one report of a save that did not land.
void ReportFailedSave(const SaveFailure& failure) {
  char text[160];
  _snprintf(text, sizeof text - 1, "Error: %s%s%s in VitrelPlug::SaveSettings: %%s", failure.call,
            failure.file ? " of " : "", failure.file ? failure.file : "");
  text[sizeof text - 1] = '\0';
  CDebugLog log;
  log.LOGWinStringError(1, text, failure.error);
}

// A write that takes nothing would never end: it counts as a fault.
bool WriteAll(HANDLE file, const char* bytes, size_t length) {
  while (length > 0) {
    DWORD done = 0;
    if (!WriteFile(file, bytes, static_cast<DWORD>(length), &done, nullptr)) return false;
    if (done == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += done;
    length -= done;
  }
  return true;
}

// Writes `line` from the start of `file` and cuts the file at its end, then
// flushes and closes it. `name` names the file in a report.
SaveFailure WriteWholeFile(HANDLE file, const char* name, const char* line, size_t length) {
  SaveFailure failure = kSaved;
  if (!WriteAll(file, line, length))
    failure = Failed("WriteFile", name);
  else if (!SetEndOfFile(file))
    failure = Failed("SetEndOfFile", name);
  else if (!FlushFileBuffers(file))
    failure = Failed("FlushFileBuffers", name);
  if (!CloseHandle(file) && !failure) failure = Failed("CloseHandle", name);
  return failure;
}

// Access denied or a sharing violation: another program has the file open.
bool HeldByAnotherProgram(DWORD error) { return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION; }

// Puts the complete new file in the settings file's place, waiting a little
// while another program holds either of them.
bool ReplaceSettingsFile(const char* newPath, const char* path) {
  DWORD wait = kFirstReplaceWait;
  for (int waits = 0;; ++waits, wait *= 2) {
    if (MoveFileExA(newPath, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    if (waits == kReplaceWaits || !HeldByAnotherProgram(GetLastError())) return false;
    Sleep(wait);
  }
}

// Writes the line over the settings file itself, which a program holding the
// file allows when it shares writing. Never torn means here: the line goes
// in one write from the start, and the cut follows, so that a reader or a
// crash finds the old line or the new one whole at the start of the file;
// between the write and the cut, at most the end of a longer old line lies
// behind the new one, and loading ignores it after the sixth value. What the
// holder itself writes meanwhile is its own affair.
SaveFailure WriteInPlace(const char* path, const char* line, size_t length) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Failed("CreateFileA", "Vitrel.ini");
  return WriteWholeFile(file, "Vitrel.ini", line, length);
}

// The new file's path: the settings file's `path` with the file part
// exchanged for the new file's, which is just as long.
void NewSettingsPath(const char (&path)[vitrel::kSettingsPathCapacity],
                     char (&newPath)[vitrel::kSettingsPathCapacity]) {
  const size_t directoryLength = strlen(path) - strlen(vitrel::kSettingsFile);
  memcpy(newPath, path, directoryLength);
  memcpy(newPath + directoryLength, vitrel::kNewSettingsFile, sizeof vitrel::kNewSettingsFile);
}

// The line goes to a new file beside the settings file, which takes the old
// one's place only once it is complete: a crash at any moment leaves the old
// line or the new one. A new file that fails part-way (a full disk, say) is
// removed and the old file kept, since a write in place could then fail
// part-way too. When the new file cannot be made (a folder of its name, say)
// or cannot take the old one's place (another program holds the settings
// file), the line is written in place.
SaveFailure SaveLine(const char (&path)[vitrel::kSettingsPathCapacity], const char* line, size_t length) {
  char newPath[sizeof path];
  NewSettingsPath(path, newPath);
  HANDLE newFile = CreateFileA(newPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (newFile != INVALID_HANDLE_VALUE) {
    const SaveFailure failure = WriteWholeFile(newFile, "Vitrel.new", line, length);
    if (!failure && ReplaceSettingsFile(newPath, path)) return kSaved;
    DeleteFileA(newPath);
    if (failure) return failure;
  }
  return WriteInPlace(path, line, length);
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

// A save that does not land is reported in the host's log; the values in
// memory stay as accepted.
void VitrelPlug::SaveSettings() {
  char path[vitrel::kSettingsPathCapacity];
  if (!SettingsPath(path)) {
    ReportFailedSave(SaveFailure{"GetCurrentDirectoryA", nullptr, ERROR_FILENAME_EXCED_RANGE});
    return;
  }
  char line[vitrel::kSettingsLineCapacity];
  const size_t length =
      vitrel::SettingsLine(vitrel::Settings{rows, columns, zapTime, firstChannel, allChannels, quality}, line);
  const SaveFailure failure = SaveLine(path, line, length);
  if (failure) ReportFailedSave(failure);
}
