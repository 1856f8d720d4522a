// The settings file as the plug-in reads it at its first Init and writes it
// when the preferences are accepted, with the write failing part-way.
#include <gtest/gtest.h>

#include <sstream>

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
    EXPECT_FALSE(rig.scratch.Exists("Plugins\\Vitrel\\Vitrel.ini.new"));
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
        CreateDirectoryA("Plugins\\Vitrel\\Vitrel.ini.new", nullptr);
      }
      ASSERT_TRUE(!patch || patch->Applied());
      ModalDialogAnswer answer(IDOK);
      rig.Command(IDM_PREFERENCES);
      ASSERT_TRUE(answer.Answered()) << "no preferences dialog showed";
      EXPECT_EQ(rig.SettingsFileBytes(), old);
      EXPECT_EQ(Describe(rig.Vitrel()), "7 rows, 4 columns, 2500 ms, first channel 2, all channels off, quality 1")
          << "the accepted values hold in memory";
      if (c.fault == kNewFileCannotBeMade) {
        RemoveDirectoryA("Plugins\\Vitrel\\Vitrel.ini.new");
      } else {
        EXPECT_FALSE(rig.scratch.Exists("Plugins\\Vitrel\\Vitrel.ini.new")) << "the cut new file is removed";
      }
    }
    ModalDialogAnswer answer(IDOK);
    rig.Command(IDM_PREFERENCES);
    EXPECT_EQ(rig.SettingsFileBytes(), "7  4  2500  2  0  1\r\n");
  }
}

}  // namespace
