// X_Vitrel.dll as a host built by another compiler reaches it: every slot of
// the IGenericPlugin table called by its number and seen at work on the
// fields at their byte offsets, the IVideoPlugin table, the deleting
// destructor's flag, the walk through the type information, and the host
// object called back in its own layout.
//
// VITREL_ABI_LIBRARY names another build of the plug-in to check (the build
// runs these tests against one whose header has two operations swapped, and
// expects them to fail).
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>

#include "modal_dialog.h"
#include "vitrel_rig.h"

namespace {

using plugin_abi::CallSlot;

std::string LibraryUnderTest() {
  char name[MAX_PATH] = "";
  const DWORD length = GetEnvironmentVariableA("VITREL_ABI_LIBRARY", name, sizeof name);
  return length > 0 && length < sizeof name ? name : kVitrelLibrary;
}

struct AbiRig : VitrelRig {
  static RigOptions Options(const std::string& library) {
    RigOptions options;
    options.library = library.c_str();
    options.currentChannel = 3;
    return options;
  }
  explicit AbiRig(const std::string& library = LibraryUnderTest()) : VitrelRig(Options(library)) {}

  BYTE* At(size_t offset) { return reinterpret_cast<BYTE*>(Generic()) + offset; }
  uint32_t Word(size_t offset) {
    uint32_t value;
    memcpy(&value, At(offset), 4);
    return value;
  }
  void SetWord(size_t offset, uint32_t value) { memcpy(At(offset), &value, 4); }
  uint32_t Slot(int slot) { return CallSlot<uint32_t>(Generic(), slot); }
  uint8_t ByteSlot(int slot) { return CallSlot<uint8_t>(Generic(), slot); }
  void SetSlot(int slot, uint32_t value) { CallSlot<void>(Generic(), slot, value); }
};

// GetPlugin's object before Init: the base constructors cleared every field
// but those that VitrelPlug's constructor sets.
TEST(VitrelAbi, ConstructionClearsTheBaseFields) {
  ScratchDirectory scratch({"Plugins"});
  ScriptedHost host;
  LoadedPlugin plugin(LibraryUnderTest().c_str(), &host);
  ASSERT_TRUE(plugin.Video()) << plugin.Error();
  const GenericPlugin& generic = *plugin.Generic();
  EXPECT_EQ(generic.hInstance, plugin.Module());
  EXPECT_EQ(generic.hostWord, 0);
  EXPECT_NE(generic.accelerators, nullptr);
  EXPECT_EQ(generic.host, &host);
  EXPECT_FALSE(generic.active);
  EXPECT_FALSE(generic.initialised);
  EXPECT_FALSE(generic.hostFlag);
  EXPECT_EQ(generic.hostNumber, 0);
  EXPECT_FALSE(generic.hostMark);
  const VideoPlugin& video = *plugin.Video();
  EXPECT_EQ(video.frameInfo, nullptr);
  EXPECT_FALSE(video.videoFlagA);
  EXPECT_FALSE(video.outputActive);
  EXPECT_FALSE(video.videoFlagC);
  for (auto& table : video.outputPictures)
    for (BYTE* line : table) ASSERT_EQ(line, nullptr);
}

// The host object's own layout, as this compiler gives it.
TEST(VitrelAbi, TheChannelInterfaceLiesFourBytesIntoTheHostObject) {
  ScriptedHost host;
  IPluginHost* object = &host;
  IChannelHost* channels = object;
  EXPECT_EQ(reinterpret_cast<char*>(channels) - reinterpret_cast<char*>(object), 4);
  EXPECT_EQ(reinterpret_cast<char*>(&object->mainWindow) - reinterpret_cast<char*>(object), 536);
}

// The accessor pairs of the table, each with the field it reads and writes.
TEST(VitrelAbi, AccessorSlotsReadAndWriteTheirFieldsAtTheirOffsets) {
  struct Accessor {
    const char* name;
    int getSlot;
    int setSlot;
    size_t offset;
    bool byteWide;
    uint32_t value;  // distinct per field, so that a slot wired to another field shows
  };
  static const Accessor accessors[] = {
      {"active", 7, 8, 20, true, 1},
      {"hostFlag", 11, 12, 22, true, 1},
      {"hostNumber", 13, 14, 24, false, 0x13141516},
      {"hostWord", 17, 18, 8, false, 0x08090A0B},
      {"hInstance", 21, 20, 4, false, 0x00400000},
  };
  AbiRig rig;
  ASSERT_RIG(rig);
  for (const Accessor& a : accessors) {
    SCOPED_TRACE(a.name);
    rig.SetSlot(a.setSlot, a.value);
    const uint32_t stored = a.byteWide ? *rig.At(a.offset) : rig.Word(a.offset);
    EXPECT_EQ(stored, a.value) << "slot " << a.setSlot << " stored " << stored << " at offset " << a.offset;
    if (a.byteWide) {
      *rig.At(a.offset) = 0;
      EXPECT_EQ(rig.ByteSlot(a.getSlot), 0) << "slot " << a.getSlot;
      *rig.At(a.offset) = 1;
      EXPECT_EQ(rig.ByteSlot(a.getSlot), 1) << "slot " << a.getSlot;
    } else {
      rig.SetWord(a.offset, ~a.value);
      EXPECT_EQ(rig.Slot(a.getSlot), ~a.value) << "slot " << a.getSlot;
    }
  }
  rig.SetSlot(plugin_abi::kSetActive, 0);

  rig.SetSlot(15, 1);  // SetHostMark
  EXPECT_EQ(*rig.At(28), 1) << "hostMark";
  *rig.At(21) = 1;
  EXPECT_EQ(rig.ByteSlot(9), 1) << "IsInitialised reads offset 21";
  const uint32_t accelerators = rig.Word(12);
  EXPECT_NE(accelerators, 0u);
  rig.SetWord(12, 0x12345678);
  EXPECT_EQ(rig.Slot(19), 0x12345678u) << "GetAccelerators reads offset 12";
  rig.SetWord(12, accelerators);
  EXPECT_EQ(rig.Word(16), reinterpret_cast<uint32_t>(static_cast<IPluginHost*>(&rig.host))) << "host at offset 16";
}

// The plug-in's own operations, each called by its slot number.
TEST(VitrelAbi, OperationSlotsDoTheirOwnWork) {
  AbiRig rig;
  ASSERT_RIG(rig);
  VideoPlugin* video = rig.Video();
  EXPECT_EQ(*rig.At(21), 0);
  CallSlot<void>(rig.Generic(), 1);  // Init
  EXPECT_EQ(*rig.At(21), 1) << "Init sets initialised";
  const BYTE* const* outputTables = reinterpret_cast<BYTE* const*>(reinterpret_cast<BYTE*>(video) + 536);
  EXPECT_EQ(outputTables[0], rig.Vitrel()->picturePlanes[0]) << "Init points the output tables at the planes";

  EXPECT_EQ(rig.Slot(2), 2000u);
  EXPECT_STREQ(CallSlot<const char*>(rig.Generic(), 3), "Vitrel v2.0");
  EXPECT_STREQ(CallSlot<const char*>(rig.Generic(), 4), "Vitrel - The zapping plugin of Ondavi");

  rig.InstallMenu();  // BuildMenu, slot 16, through the rig
  HMENU bar = CallSlot<HMENU>(rig.Generic(), 16, 0);
  ASSERT_NE(bar, nullptr);
  char title[32] = "";
  GetMenuStringA(bar, 0, title, sizeof title, MF_BYPOSITION);
  EXPECT_STREQ(title, "Vitrel");
  DestroyMenu(bar);

  {
    ModalDialogAnswer answer(IDCANCEL);
    CallSlot<void>(rig.Generic(), 5);  // ShowPreferences
    EXPECT_TRUE(answer.Answered()) << "slot 5 opened no dialog";
    EXPECT_EQ(answer.Owner(), rig.host.Window());
  }

  MSG other = {};
  other.message = WM_MOUSEMOVE;
  EXPECT_EQ(CallSlot<uint8_t>(rig.Generic(), 6, &other), 0);
  MSG run = {};
  run.message = WM_COMMAND;
  run.wParam = IDM_RUN;
  EXPECT_EQ(CallSlot<uint8_t>(rig.Generic(), 6, &run), 1) << "HandleMessage takes the Run command";
  EXPECT_EQ(*rig.At(20), 1) << "the run sets active";
  EXPECT_EQ(*(reinterpret_cast<BYTE*>(video) + 533), 1) << "outputActive at 533 follows active";

  // DoVideoProcessing, slot 0 of the video table, reads frameInfo at 528 and
  // draws the current cell once the channel has settled.
  VideoFrameInfo* const* frameInfo = reinterpret_cast<VideoFrameInfo* const*>(reinterpret_cast<BYTE*>(video) + 528);
  EXPECT_EQ(*frameInfo, rig.frame.Info());
  const uint32_t rendersBefore = rig.Renders();
  rig.clock->ticks += 200;
  rig.frame.Info()->fieldIndex = 0;
  CallSlot<void>(video, 0);
  rig.clock->ticks += 200;
  CallSlot<void>(video, 0);
  EXPECT_GT(rig.Renders(), rendersBefore) << "slot 0 of the video table drew no cell";
}

// Flag 0 destroys the object and leaves its storage to the caller; flag 1,
// as every other test's host uses it, also frees it.
TEST(VitrelAbi, TheDeletingDestructorTakesItsFlag) {
  AbiRig rig;
  ASSERT_RIG(rig);
  rig.InstallMenu();
  rig.Generic()->Init();
  ASSERT_TRUE(rig.Command(IDM_RUN));
  ASSERT_TRUE(rig.host.IsChecked(IDM_RUN));
  GenericPlugin* generic = rig.Generic();
  BYTE* storage = plugin_abi::CompleteObject(generic);
  void* result = CallSlot<void*>(generic, plugin_abi::kScalarDeletingDestructor, 0u);
  EXPECT_EQ(result, storage) << "it answers the complete object";
  EXPECT_EQ(*(reinterpret_cast<BYTE*>(generic) + 20), 0) << "the destructor clears active";
  EXPECT_FALSE(rig.host.IsChecked(IDM_RUN)) << "the destructor clears the Run check mark";
  free(storage);  // the plug-in's storage comes from msvcrt.dll's heap, as ours does
  rig.view.reset();
  rig.plugin.Forget();

  // Flag 1 on a second object: destroyed (its run's check mark goes) and freed.
  auto getPlugin = reinterpret_cast<GetPluginFunction>(
      reinterpret_cast<void*>(GetProcAddress(rig.plugin.Module(), "GetPlugin")));
  GenericPlugin* second = getPlugin(&rig.host, rig.plugin.Module());
  ASSERT_NE(second, nullptr);
  FindVideoPart(second)->frameInfo = rig.frame.Info();
  second->Init();
  MSG run = {};
  run.message = WM_COMMAND;
  run.wParam = IDM_RUN;
  ASSERT_TRUE(second->HandleMessage(&run));
  ASSERT_TRUE(rig.host.IsChecked(IDM_RUN));
  CallSlot<void*>(second, plugin_abi::kScalarDeletingDestructor, 1u);
  EXPECT_FALSE(rig.host.IsChecked(IDM_RUN));
}

// The class tree as a host's dynamic_cast sees it through entry -1 of a table.
TEST(VitrelAbi, TypeInformationLeadsToEveryPart) {
  AbiRig rig;
  ASSERT_RIG(rig);
  GenericPlugin* generic = rig.Generic();
  BYTE* complete = plugin_abi::CompleteObject(generic);
  EXPECT_STREQ(plugin_abi::CompleteClassName(generic), ".?AVVitrelPlug@@");
  EXPECT_EQ(plugin_abi::CompleteObject(rig.Video()), complete) << "both tables lead to one object";
  struct Part {
    const char* name;
    ptrdiff_t offset;  // from the IVideoPlugin part; -1: the IGenericPlugin part
  };
  static const Part parts[] = {
      {".?AVVitrelPlug@@", 0}, {".?AVIVideoPlugin@@", 0}, {".?AVCLang@@", 4},
      {".?AVCDebugLog@@", 4},  {".?AVIGenericPlugin@@", -1},
  };
  for (const Part& p : parts) {
    SCOPED_TRACE(p.name);
    void* expected = p.offset < 0 ? static_cast<void*>(generic) : complete + p.offset;
    EXPECT_EQ(plugin_abi::FindPart(generic, p.name), expected);
  }
  EXPECT_EQ(plugin_abi::FindPart(generic, ".?AVNoSuchClass@@"), nullptr);
  EXPECT_EQ(static_cast<void*>(rig.Video()), complete) << "IVideoPlugin is the first part";
  EXPECT_GE(reinterpret_cast<BYTE*>(generic) - complete,
            static_cast<ptrdiff_t>(sizeof(VideoPlugin) + sizeof(VitrelFields)))
      << "the virtual base lies behind VitrelPlug's fields";
}

// The plug-in calls the host object through its two tables and reads its
// main window 536 bytes in: the records of host_object.h mean the same to
// both compilers, bool results and arguments included.
TEST(VitrelAbi, TheHostObjectIsCalledInItsOwnLayout) {
  AbiRig rig;
  ASSERT_RIG(rig);
  rig.host.switchDelay = -1;
  rig.host.modeFlag = true;
  rig.InstallMenu();
  rig.Generic()->Init();
  ASSERT_TRUE(rig.Command(IDM_RUN));
  EXPECT_TRUE(rig.host.IsChecked(IDM_RUN)) << "the check mark goes to the menu of the window at offset 536";
  ASSERT_TRUE(rig.Command(IDM_RUN));
  const std::vector<std::string> expected = {
      "Notify(Vitrel start)", "GetChannelState() -> 20, 3", "GetModeFlag() -> true", "SetModeFlag(true, 0)",
      "SetChannel(1, 0, 0)",  "Notify(Vitrel stop)",         "SetChannel(3, 0, 0)",   "SetModeFlag(true, 0)"};
  EXPECT_EQ(rig.host.calls, expected) << Join(rig.host.calls);
}

}  // namespace
