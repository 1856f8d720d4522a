// The settings file as the plug-in reads it at its first Init and writes it
// when the preferences are accepted, with the write failing part-way.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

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

// The plug-in's own WriteFile, which writes a few bytes and then finds the
// disk full.
const void* realWriteFile = nullptr;

BOOL WINAPI WriteFileUntilTheDiskIsFull(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  typedef BOOL(WINAPI * WriteFileFunction)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED);
  DWORD part = size < 5 ? size : 5;
  reinterpret_cast<WriteFileFunction>(const_cast<void*>(realWriteFile))(file, data, part, written, overlapped);
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

BOOL WINAPI FlushFails(HANDLE) {
  SetLastError(ERROR_DISK_FULL);
  return FALSE;
}

// The disk goes away between writing the new file and putting it in place.
BOOL WINAPI MoveFailsAsTheDiskVanishes(LPCSTR, LPCSTR, DWORD) {
  SetLastError(ERROR_NOT_READY);
  return FALSE;
}

// A save that fails at any step leaves the old file as it was and no new
// file behind, while the plug-in goes on with the values accepted in the
// dialog; the next save that succeeds writes them.
TEST(VitrelSettings, AFailedSaveKeepsTheOldFileWhole) {
  enum Fault { kDiskFullPartWay, kFlushFails, kNewFileCannotBeMade, kDiskVanishes };
  static const struct {
    const char* name;
    Fault fault;
  } cases[] = {
      {"the disk is full part-way", kDiskFullPartWay},
      {"the data cannot be flushed", kFlushFails},
      {"the new file cannot be made", kNewFileCannotBeMade},
      {"the disk vanishes before the new file takes the old one's place", kDiskVanishes},
  };
  const char old[] = "4 4 500 2 0 1";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VitrelRig rig;
    ASSERT_RIG(rig);
    rig.WriteSettings(old);
    rig.Generic()->Init();
    // What the user typed into the dialog: the dialog shows these and OK
    // reads them back.
    rig.Vitrel()->rows = 7;
    rig.Vitrel()->zapTime = 2500;
    {
      std::unique_ptr<ImportPatch> patch;
      if (c.fault == kDiskFullPartWay) {
        patch.reset(new ImportPatch(rig.plugin.Module(), "kernel32.dll", "WriteFile",
                                    reinterpret_cast<void*>(&WriteFileUntilTheDiskIsFull)));
        realWriteFile = patch->Original();
      } else if (c.fault == kFlushFails) {
        patch.reset(new ImportPatch(rig.plugin.Module(), "kernel32.dll", "FlushFileBuffers",
                                    reinterpret_cast<void*>(&FlushFails)));
      } else if (c.fault == kDiskVanishes) {
        patch.reset(new ImportPatch(rig.plugin.Module(), "kernel32.dll", "MoveFileExA",
                                    reinterpret_cast<void*>(&MoveFailsAsTheDiskVanishes)));
      } else {
        CreateDirectoryA("Plugins\\Vitrel\\Vitrel.new", nullptr);
      }
      ASSERT_TRUE(!patch || patch->Applied());
      ModalDialogAnswer answer(IDOK);
      rig.Command(IDM_PREFERENCES);
      ASSERT_TRUE(answer.Answered()) << "no preferences dialog showed";
      EXPECT_EQ(rig.SettingsFileBytes(), old);
      EXPECT_EQ(Describe(rig.Vitrel()), "7 rows, 4 columns, 2500 ms, first channel 2, all channels off, quality 1")
          << "the accepted values hold in memory";
      if (c.fault == kNewFileCannotBeMade) {
        RemoveDirectoryA("Plugins\\Vitrel\\Vitrel.new");
      } else {
        EXPECT_FALSE(rig.scratch.Exists("Plugins\\Vitrel\\Vitrel.new")) << "the cut new file is removed";
      }
    }
    ModalDialogAnswer answer(IDOK);
    rig.Command(IDM_PREFERENCES);
    EXPECT_EQ(rig.SettingsFileBytes(), "7  4  2500  2  0  1\r\n");
  }
}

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
