// The settings file as the plug-in reads it at its first Init and writes it
// when the preferences are accepted: with the write failing part-way, with
// another program holding the file, and with a crash at any step.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "debug_output.h"
#include "modal_dialog.h"
#include "vitrel_rig.h"

namespace {

std::string Describe(const VitrelView* v) {
  std::ostringstream text;
  text << v->rows << " rows, " << v->columns << " columns, " << v->zapTime << " ms, first channel "
       << v->firstChannel << ", all channels " << (v->allChannels ? "on" : "off") << ", quality " << v->quality;
  return text.str();
}

const char kNoFile[] = "<missing>";

TEST(VitrelSettings, TheFirstInitLoadsTheFile) {
  static const struct {
    const char* name;
    const char* file;  // null: no file
    int32_t channelCount;
    const char* expected;
  } cases[] = {
      {"no file", nullptr, 20, "2 rows, 3 columns, 1000 ms, first channel 1, all channels off, quality 0"},
      {"empty file", "", 20, "2 rows, 3 columns, 1000 ms, first channel 1, all channels off, quality 0"},
      {"two values", "5 4", 20, "5 rows, 4 columns, 1000 ms, first channel 1, all channels off, quality 0"},
      {"invalid values", "0 11 0 0 7 2", 20, "2 rows, 3 columns, 1000 ms, first channel 1, all channels on, quality 0"},
      {"one value a line, the upper edges", "10\n10\n20000\n7\n0\n1\n", 8,
       "10 rows, 10 columns, 20000 ms, first channel 7, all channels off, quality 1"},
      {"past the upper edges", "11  10  20001  8  1  1\r\n", 8,
       "2 rows, 10 columns, 1000 ms, first channel 1, all channels on, quality 1"},
      {"one channel", "2  3  1000  1  0  0\r\n", 1,
       "2 rows, 3 columns, 1000 ms, first channel 1, all channels off, quality 0"},
      {"a Ctrl-Z ends the text, as in a text-mode read", "5 4\x1a 600 3 1 1", 20,
       "5 rows, 4 columns, 1000 ms, first channel 1, all channels off, quality 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RigOptions options;
    options.channelCount = c.channelCount;
    VitrelRig rig(options);
    ASSERT_RIG(rig);
    if (c.file) rig.WriteSettings(c.file);
    rig.Generic()->Init();
    EXPECT_EQ(Describe(rig.Vitrel()), c.expected);
    EXPECT_EQ(rig.SettingsFileBytes(), c.file ? c.file : kNoFile) << "loading writes nothing";
  }
}

// The file is read in blocks; a number may span two of them.
TEST(VitrelSettings, ANumberMaySpanTwoReadsOfTheFile) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.WriteSettings(std::string(511, ' ') + "10  9  700  4  1  1\r\n");
  rig.Generic()->Init();
  EXPECT_EQ(Describe(rig.Vitrel()), "10 rows, 9 columns, 700 ms, first channel 4, all channels on, quality 1");
}

TEST(VitrelSettings, ALaterInitDoesNotReadTheFileAgain) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  rig.Generic()->Init();
  rig.WriteSettings("5 5 500 5 1 1");
  rig.Generic()->Init();
  EXPECT_EQ(Describe(rig.Vitrel()), "2 rows, 3 columns, 1000 ms, first channel 1, all channels off, quality 0");
}

// OK in the preferences dialog writes the line even when nothing changed;
// Cancel writes nothing.
TEST(VitrelSettings, ThePreferencesWriteTheLineOnOkOnly) {
  static const struct {
    WORD answer;
    const char* expected;
  } cases[] = {
      {IDOK, "2  3  1000  1  1  0\r\n"},
      {IDCANCEL, "0 11 0 0 7 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer == IDOK ? "OK" : "Cancel");
    VitrelRig rig;
    ASSERT_RIG(rig);
    rig.WriteSettings("0 11 0 0 7 2");
    rig.Generic()->Init();
    ModalDialogAnswer answer(c.answer);
    EXPECT_TRUE(rig.Command(IDM_PREFERENCES));
    ASSERT_TRUE(answer.Answered()) << "no preferences dialog showed";
    EXPECT_EQ(answer.Owner(), rig.host.Window());
    EXPECT_EQ(rig.SettingsFileBytes(), c.expected);
    EXPECT_FALSE(rig.scratch.Exists("Plugins\\Vitrel\\Vitrel.new"));
  }
}

// The host's log as util writes it, into a file of the test's own while the
// object lives: each report without its time stamp ("[1] Error: ...").
class ReportLog {
 public:
  explicit ReportLog(const ScratchDirectory& scratch) : path(scratch.Path() + "\\Ondavi.log") {
    SetEnvironmentVariableA("UTIL_LOG_FILE", path.c_str());
  }
  ~ReportLog() { SetEnvironmentVariableA("UTIL_LOG_FILE", nullptr); }

  std::vector<std::string> Reports() const {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> reports;
    for (std::string line; std::getline(file, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t level = line.find('[');
      reports.push_back(level == std::string::npos ? line : line.substr(level));
    }
    return reports;
  }

 private:
  std::string path;
};

// The report of a save that did not land, `failure` naming the call and
// file, with the system's text for `error`.
std::string SaveReport(const char* failure, DWORD error) {
  char text[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, sizeof text,
                 nullptr);
  std::string system = text;
  while (!system.empty() && (system.back() == '\r' || system.back() == '\n')) system.pop_back();
  return std::string("[1] Error: ") + failure + " in VitrelPlug::SaveSettings: " + system;
}

// Stand-ins for the plug-in's own imports of kernel32, each a fault of the
// disk or of the system.
const void* realWriteFile = nullptr;
const void* realCreateFile = nullptr;
bool diskGone = false;

// Writes a few bytes and then finds the disk full.
BOOL WINAPI WriteFileUntilTheDiskIsFull(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  DWORD part = size < 5 ? size : 5;
  reinterpret_cast<decltype(&WriteFile)>(const_cast<void*>(realWriteFile))(file, data, part, written, overlapped);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

BOOL WINAPI FlushFails(HANDLE) {
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

// No file opens for writing on a write-protected disk.
HANDLE WINAPI CreateFileOnAWriteProtectedDisk(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
  SetLastError(ERROR_WRITE_PROTECT);
  return INVALID_HANDLE_VALUE;
}

// The disk goes away between writing the new file and putting it in place;
// from then on no file opens either.
BOOL WINAPI MoveFailsAsTheDiskVanishes(LPCSTR, LPCSTR, DWORD) {
  diskGone = true;
  SetLastError(ERROR_NOT_READY);
  return FALSE;
}

HANDLE WINAPI CreateFileUntilTheDiskVanishes(LPCSTR path, DWORD access, DWORD sharing, LPSECURITY_ATTRIBUTES security,
                                             DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (diskGone) {
    SetLastError(ERROR_NOT_READY);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<decltype(&CreateFileA)>(const_cast<void*>(realCreateFile))(
      path, access, sharing, security, disposition, flags, templateFile);
}

// A current directory of 1000 characters: the file part no longer fits
// behind it in the plug-in's 1024 bytes.
DWORD WINAPI CurrentDirectoryOf1000Characters(DWORD size, LPSTR buffer) {
  const DWORD length = 1000;
  if (size <= length) return length + 1;
  memset(buffer, 'd', length);
  buffer[length] = '\0';
  return length;
}

// One of the plug-in's imports pointed at a stand-in; `original`, when not
// null, receives the real function.
struct Fault {
  const char* function;
  const void* replacement;
  const void** original;
};

// A save that fails at any step leaves the old file as it was and no new
// file behind, and is reported in the host's log, while the plug-in goes on
// with the values accepted in the dialog; the next save that succeeds writes
// them.
TEST(VitrelSettings, AFailedSaveKeepsTheOldFileWholeAndIsReported) {
  static const struct {
    const char* name;
    std::vector<Fault> faults;
    const char* failure;  // what the report names
    DWORD error;
  } cases[] = {
      {"the disk is full part-way",
       {{"WriteFile", reinterpret_cast<const void*>(&WriteFileUntilTheDiskIsFull), &realWriteFile}},
       "WriteFile of Vitrel.new",
       ERROR_DISK_FULL},
      {"the data cannot be flushed",
       {{"FlushFileBuffers", reinterpret_cast<const void*>(&FlushFails), nullptr}},
       "FlushFileBuffers of Vitrel.new",
       ERROR_DISK_FULL},
      {"the disk is write-protected: neither the new file nor the old one opens",
       {{"CreateFileA", reinterpret_cast<const void*>(&CreateFileOnAWriteProtectedDisk), nullptr}},
       "CreateFileA of Vitrel.ini",
       ERROR_WRITE_PROTECT},
      {"the disk vanishes before the new file takes the old one's place",
       {{"MoveFileExA", reinterpret_cast<const void*>(&MoveFailsAsTheDiskVanishes), nullptr},
        {"CreateFileA", reinterpret_cast<const void*>(&CreateFileUntilTheDiskVanishes), &realCreateFile}},
       "CreateFileA of Vitrel.ini",
       ERROR_NOT_READY},
      {"the current directory leaves no room for the file's name",
       {{"GetCurrentDirectoryA", reinterpret_cast<const void*>(&CurrentDirectoryOf1000Characters), nullptr}},
       "GetCurrentDirectoryA",
       ERROR_FILENAME_EXCED_RANGE},
  };
  const char old[] = "4 4 500 2 0 1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VitrelRig rig;
    ASSERT_RIG(rig);
    ReportLog log(rig.scratch);
    rig.WriteSettings(old);
    rig.Generic()->Init();
    // What the user typed into the dialog: the dialog shows these and OK
    // reads them back.
    rig.Vitrel()->rows = 7;
    rig.Vitrel()->zapTime = 2500;
    {
      diskGone = false;
      std::vector<std::unique_ptr<ImportPatch>> patches;
      for (const Fault& fault : c.faults) {
        patches.emplace_back(new ImportPatch(rig.plugin.Module(), "kernel32.dll", fault.function, fault.replacement));
        ASSERT_TRUE(patches.back()->Applied()) << fault.function;
        if (fault.original) *fault.original = patches.back()->Original();
      }
      ModalDialogAnswer answer(IDOK);
      rig.Command(IDM_PREFERENCES);
      ASSERT_TRUE(answer.Answered()) << "no preferences dialog showed";
      EXPECT_EQ(rig.SettingsFileBytes(), old);
      EXPECT_EQ(Describe(rig.Vitrel()), "7 rows, 4 columns, 2500 ms, first channel 2, all channels off, quality 1")
          << "the accepted values hold in memory";
      EXPECT_FALSE(rig.scratch.Exists("Plugins\\Vitrel\\Vitrel.new")) << "the cut new file is removed";
      EXPECT_EQ(log.Reports(), std::vector<std::string>{SaveReport(c.failure, c.error)});
    }
    ModalDialogAnswer answer(IDOK);
    rig.Command(IDM_PREFERENCES);
    EXPECT_EQ(rig.SettingsFileBytes(), "7  4  2500  2  0  1\r\n");
    EXPECT_EQ(log.Reports().size(), 1u) << "a save that lands reports nothing";
  }
}

// Another program's handle on a file, opened and closed on a thread of its
// own with the given sharing, as a virus scanner, an editor or a back-up
// tool holds the settings file.
class FileHolder {
 public:
  FileHolder(const char* path, DWORD sharing) : path(path), sharing(sharing) {
    opened = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread = CreateThread(nullptr, 0, Hold, this, 0, nullptr);
    WaitForSingleObject(opened, INFINITE);
  }
  ~FileHolder() {
    LetGo();
    CloseHandle(opened);
    CloseHandle(release);
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  bool Holds() const { return file != INVALID_HANDLE_VALUE; }

  // Returns once the handle is closed.
  void LetGo() {
    if (!thread) return;
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
  }

 private:
  static DWORD WINAPI Hold(void* holder) {
    FileHolder& self = *static_cast<FileHolder*>(holder);
    self.file =
        CreateFileA(self.path, GENERIC_READ, self.sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    SetEvent(self.opened);
    WaitForSingleObject(self.release, INFINITE);
    if (self.file != INVALID_HANDLE_VALUE) CloseHandle(self.file);
    return 0;
  }

  const char* path;
  DWORD sharing;
  HANDLE file = INVALID_HANDLE_VALUE;
  HANDLE opened, release, thread;
};

// The plug-in's waits between tries, through its import of Sleep: each
// returns at once and is added up. Once `letGoAfter` milliseconds of waiting
// have passed, `holder` lets go of its file, as a scanner does when it has
// seen it.
class Waits {
 public:
  Waits(HMODULE module, FileHolder* holder, DWORD letGoAfter)
      : patch(module, "kernel32.dll", "Sleep", reinterpret_cast<const void*>(&Wait)),
        holder(holder),
        letGoAfter(letGoAfter) {
    current = this;
  }
  ~Waits() { current = nullptr; }

  bool Applied() const { return patch.Applied(); }
  DWORD Total() const { return total; }

 private:
  static void WINAPI Wait(DWORD milliseconds) {
    current->total += milliseconds;
    if (current->holder && current->total >= current->letGoAfter) current->holder->LetGo();
  }

  static Waits* current;
  ImportPatch patch;
  FileHolder* holder;
  DWORD letGoAfter;
  DWORD total = 0;
};

Waits* Waits::current = nullptr;

const DWORD kNever = INFINITE;

// Another program holds the settings file while the user presses OK: the
// new line lands whenever writing to the file is possible at all, by taking
// the old file's place once the holder lets go within a short wait, or else
// by writing over the file as a holder that shares writing allows; only when
// neither is possible does the old line stay, and the failed save is
// reported. A folder that bears the new file's name blocks no save. The
// plug-in waits well under a second in all, even for a holder that never
// lets go.
TEST(VitrelSettings, ASaveLandsWhereverAnotherProgramLetsItWrite) {
  static const struct {
    const char* name;
    DWORD sharing;        // of the other program's handle on the settings file; 0: no handle
    DWORD letGoAfter;     // milliseconds of the plug-in's waiting, or kNever
    bool newNameIsAFolder;
    bool oldFile;
    bool landed;          // else the old line stays, reported as a sharing violation
  } cases[] = {
      {"read sharing", FILE_SHARE_READ, kNever, false, true, false},
      {"read sharing for 100 ms, as a scanner looks at a file", FILE_SHARE_READ, 100, false, true, true},
      {"read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, kNever, false, true, true},
      {"read, write and delete sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, kNever, false, true,
       true},
      {"a folder named Vitrel.new", 0, kNever, true, true, true},
      {"a folder named Vitrel.new and no settings file yet", 0, kNever, true, false, true},
      {"a folder named Vitrel.new and read sharing", FILE_SHARE_READ, kNever, true, true, false},
  };
  const std::string old = "4  4  500  2  0  1\r\n";
  const std::string typedLine = "7  4  2500  2  0  1\r\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VitrelRig rig;
    ASSERT_RIG(rig);
    ReportLog log(rig.scratch);
    if (c.oldFile) rig.WriteSettings(old);
    rig.Generic()->Init();
    rig.Vitrel()->SetSettings(7, 4, 2500, 2, false, 1);  // as typed into the dialog, whatever was loaded
    if (c.newNameIsAFolder) {
      ASSERT_TRUE(CreateDirectoryA("Plugins\\Vitrel\\Vitrel.new", nullptr));
    }
    {
      std::unique_ptr<FileHolder> holder;
      if (c.sharing) {
        holder.reset(new FileHolder(kSettingsFile, c.sharing));
        ASSERT_TRUE(holder->Holds());
      }
      Waits waits(rig.plugin.Module(), holder.get(), c.letGoAfter);
      ASSERT_TRUE(waits.Applied());
      ModalDialogAnswer answer(IDOK);
      rig.Command(IDM_PREFERENCES);
      ASSERT_TRUE(answer.Answered()) << "no preferences dialog showed";
      EXPECT_LT(waits.Total(), 1000u) << "milliseconds of waiting";
    }
    EXPECT_EQ(rig.SettingsFileBytes(), c.landed ? typedLine : old);
    EXPECT_EQ(log.Reports(), c.landed ? std::vector<std::string>{}
                                      : std::vector<std::string>{
                                            SaveReport("CreateFileA of Vitrel.ini", ERROR_SHARING_VIOLATION)});
    const DWORD newName = GetFileAttributesA("Plugins\\Vitrel\\Vitrel.new");
    if (c.newNameIsAFolder)
      EXPECT_TRUE(newName != INVALID_FILE_ATTRIBUTES && (newName & FILE_ATTRIBUTE_DIRECTORY)) << "the folder stays";
    else
      EXPECT_EQ(newName, INVALID_FILE_ATTRIBUTES) << "no new file is left behind";
  }
}

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// A crash at any step of a save leaves one whole line at the start of the
// file, the old one or the new one, which loads whole; the next save writes
// its line over whatever the crash left. The child program crashes just
// before its plug-in's call number N to a function that changes files, for
// N = 1, 2, ... until a save ends without a crash. Another program that
// holds the file and shares writing has the line written in place.
struct CrashCase {
  const char* name;
  DWORD sharing;  // of another program's handle on the settings file; 0: no handle
};

void PrintTo(const CrashCase& c, std::ostream* out) { *out << c.name; }

class SettingsSaveCrash : public testing::TestWithParam<CrashCase> {};

const CrashCase kCrashCases[] = {
    {"ReplacingTheFile", 0},
    {"WritingInPlace", FILE_SHARE_READ | FILE_SHARE_WRITE},
};

TEST_P(SettingsSaveCrash, AtAnyStepLeavesOneWholeLine) {
  enum : DWORD { kCrashed = 9 };  // the child's exit code for its crash
  // The old line is the longer one, so that the line written in place is
  // cut behind it.
  const std::string old = "10  10  20000  7  1  1\r\n";
  const std::string typed = "2  3  1000  1  0  0\r\n";  // what the child types into the dialog
  const std::string child = "\"" + BesideThisProgram("vitrel_save_child.exe") + "\" ";
  bool saved = false;
  for (int call = 1; !saved && call <= 100; ++call) {
    SCOPED_TRACE(testing::Message() << "a crash just before call " << call);
    VitrelRig rig;
    ASSERT_RIG(rig);
    rig.WriteSettings(old);
    {
      std::unique_ptr<FileHolder> holder;
      if (GetParam().sharing) holder.reset(new FileHolder(kSettingsFile, GetParam().sharing));
      const DebuggedRun run = RunUnderDebugger(child + std::to_string(call));
      ASSERT_TRUE(run.finished) << run.error;
      ASSERT_TRUE(run.exitCode == kCrashed || run.exitCode == 0)
          << "exit code " << run.exitCode << " (1: the child's set-up failed)";
      saved = run.exitCode == 0;
    }
    const std::string bytes = rig.SettingsFileBytes();
    const bool oldKept = StartsWith(bytes, old);
    ASSERT_TRUE(oldKept || StartsWith(bytes, typed)) << "got \"" << bytes << "\"";
    if (saved) {
      EXPECT_EQ(bytes, typed) << "a save that ends leaves its line and nothing else";
    }

    rig.Generic()->Init();
    rig.Vitrel()->rows = 5;  // as typed into the dialog
    ModalDialogAnswer answer(IDOK);
    rig.Command(IDM_PREFERENCES);
    EXPECT_EQ(rig.SettingsFileBytes(), oldKept ? "5  10  20000  7  1  1\r\n" : "5  3  1000  1  0  0\r\n");
    EXPECT_FALSE(rig.scratch.Exists("Plugins\\Vitrel\\Vitrel.new"));
  }
  EXPECT_TRUE(saved) << "no save ended within 100 calls";
}

INSTANTIATE_TEST_SUITE_P(VitrelSettings, SettingsSaveCrash, testing::ValuesIn(kCrashCases),
                         [](const testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// Paths below the scratch directory are plain ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The form of a path that Windows takes at any length.
std::wstring Unlimited(const std::string& path) { return L"\\\\?\\" + Wide(path); }

void RemoveLongTree(const std::string& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((Unlimited(folder) + L"\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::string item = folder + "\\" + std::string(name.begin(), name.end());
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        RemoveLongTree(item);
      else
        DeleteFileW(Unlimited(item).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  RemoveDirectoryW(Unlimited(folder).c_str());
}

std::string ReadLongFile(const std::string& path) {
  HANDLE file = CreateFileW(Unlimited(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kNoFile;
  char bytes[256];
  DWORD length = 0;
  ReadFile(file, bytes, sizeof bytes, &length, nullptr);
  CloseHandle(file);
  return std::string(bytes, length);
}

// The longest current directory below `root` in which a settings file can be
// made with CreateFileA, as the plug-in makes it: folders of 100 characters,
// then one last folder of each length from the longest current directory
// that Windows takes (MAX_PATH - 2 characters; Wine takes longer ones but
// then loses its search path for libraries) down. It holds the settings
// folder and the file with `settings`. At the end `root` is current again
// and the tree is gone.
class LongestCurrentDirectory {
 public:
  LongestCurrentDirectory(const std::string& root, const std::string& settings) : root(root), top(root + "\\long") {
    std::string parent = top;
    CreateDirectoryW(Unlimited(parent).c_str(), nullptr);
    while (parent.size() + 1 + 100 + 1 + 100 < MAX_PATH) {
      parent += "\\" + std::string(100, 'd');
      CreateDirectoryW(Unlimited(parent).c_str(), nullptr);
    }
    for (size_t length = MAX_PATH - 2; length > parent.size() + 1; --length) {
      const std::string candidate = parent + "\\" + std::string(length - parent.size() - 1, 'e');
      if (Enter(candidate, settings)) {
        path = candidate;
        return;
      }
      SetCurrentDirectoryA(root.c_str());
      RemoveLongTree(candidate);
    }
  }
  ~LongestCurrentDirectory() {
    SetCurrentDirectoryA(root.c_str());
    RemoveLongTree(top);
  }

  // Empty when no directory below `root` takes a settings file.
  const std::string& Path() const { return path; }
  std::string SettingsFileBytes() const { return ReadLongFile(path + "\\" + kSettingsFile); }
  bool Exists(const char* relative) const {
    return GetFileAttributesW(Unlimited(path + "\\" + relative).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

 private:
  static bool Enter(const std::string& directory, const std::string& settings) {
    CreateDirectoryW(Unlimited(directory).c_str(), nullptr);
    CreateDirectoryW(Unlimited(directory + "\\Plugins").c_str(), nullptr);
    CreateDirectoryW(Unlimited(directory + "\\Plugins\\Vitrel").c_str(), nullptr);
    char current[MAX_PATH * 2] = "";
    if (!SetCurrentDirectoryA(directory.c_str()) || GetCurrentDirectoryA(sizeof current, current) != directory.size())
      return false;
    HANDLE file = CreateFileA((directory + "/Plugins/Vitrel/Vitrel.ini").c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool complete = WriteFile(file, settings.data(), static_cast<DWORD>(settings.size()), &written, nullptr) &&
                          written == settings.size();
    CloseHandle(file);
    return complete;
  }

  std::string root;
  std::string top;
  std::string path;
};

// The new file has a name as long as the settings file's, so that saving
// works under every directory in which the settings file can be made.
TEST(VitrelSettings, SavesUnderTheLongestDirectoryThatTakesTheFile) {
  VitrelRig rig;
  ASSERT_RIG(rig);
  LongestCurrentDirectory directory(rig.scratch.Path(), "4 4 500 2 0 1");
  ASSERT_NE(directory.Path(), "") << "no directory takes a settings file";
  SCOPED_TRACE(testing::Message() << "a current directory of " << directory.Path().size() << " characters");
  rig.Generic()->Init();
  EXPECT_EQ(Describe(rig.Vitrel()), "4 rows, 4 columns, 500 ms, first channel 2, all channels off, quality 1");
  rig.Vitrel()->rows = 7;  // as typed into the dialog
  ModalDialogAnswer answer(IDOK);
  rig.Command(IDM_PREFERENCES);
  ASSERT_TRUE(answer.Answered()) << "no preferences dialog showed";
  EXPECT_EQ(directory.SettingsFileBytes(), "7  4  500  2  0  1\r\n");
  EXPECT_FALSE(directory.Exists("Plugins\\Vitrel\\Vitrel.new"));
}

}  // namespace
