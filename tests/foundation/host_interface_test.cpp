// The host interface as the plug-in sees it: construction, accessors, and the
// parts of the layout that only a running program shows.
#include <gtest/gtest.h>

#include "plugin_host.h"

namespace {

// Overrides with empty bodies or fixed results make the interface instantiable, so that the tests
// exercise the fields and accessors of its bases.
class ProbePlugin : public IVideoPlugin {
 public:
  void Init() override {}
  int32_t GetPluginNumber() override { return 1; }
  const char* GetName() override { return "probe"; }
  const char* GetDescription() override { return "probe"; }
  void ShowPreferences() override {}
  bool HandleMessage(MSG*) override { return false; }
  void HostHook() override {}
  HMENU BuildMenu(int32_t) override { return nullptr; }
  void DoVideoProcessing() override {}
};

// Makes the host interface instantiable for the layout test, which needs a real object to measure
// but calls none of these methods.
class ProbeHost : public IPluginHost {
 public:
  void Notify(const char*) override {}
  void SetChannel(int32_t, int32_t, int32_t) override {}
  void GetChannelState(int32_t*, int32_t*) override {}
  bool GetModeFlag() override { return false; }
  void SetModeFlag(bool, int32_t) override {}
};

TEST(HostInterface, ConstructionClearsEveryField) {
  // Declared without braces, so the object is not zeroed beforehand and the expected values have
  // to come from construction itself.
  ProbePlugin plugin;
  IGenericPlugin& generic = plugin;
  EXPECT_EQ(generic.hInstance, nullptr);
  EXPECT_EQ(generic.hostWord, 0);
  EXPECT_EQ(generic.accelerators, nullptr);
  EXPECT_EQ(generic.host, nullptr);
  EXPECT_FALSE(generic.active);
  EXPECT_FALSE(generic.initialised);
  EXPECT_FALSE(generic.hostFlag);
  EXPECT_EQ(generic.hostNumber, 0);
  EXPECT_FALSE(generic.hostMark);
  EXPECT_EQ(plugin.frameInfo, nullptr);
  EXPECT_FALSE(plugin.videoFlagA);
  EXPECT_FALSE(plugin.outputActive);
  EXPECT_FALSE(plugin.videoFlagC);
  // ASSERT rather than EXPECT ends the test at the first line pointer that is not null, instead of
  // reporting one failure for each entry.
  for (auto& table : plugin.outputPictures)
    for (BYTE* line : table) ASSERT_EQ(line, nullptr);
}

TEST(HostInterface, AccessorsStoreWhatTheHostGives) {
  ProbePlugin plugin;
  IGenericPlugin* generic = &plugin;
  generic->SetActive(true);
  EXPECT_TRUE(generic->IsActive());
  // Checks that setting one flag leaves its neighbour alone.
  EXPECT_FALSE(generic->IsInitialised());
  generic->SetHostFlag(true);
  EXPECT_TRUE(generic->GetHostFlag());
  // A negative number shows that the sign survives storing and reading back.
  generic->SetHostNumber(-7);
  EXPECT_EQ(generic->GetHostNumber(), -7);
  generic->SetHostWord(0x12345678);
  EXPECT_EQ(generic->GetHostWord(), 0x12345678);
  generic->SetHostMark(true);
  EXPECT_TRUE(plugin.hostMark);
  // The handle is only stored and compared here, so it need not belong to a loaded module.
  HINSTANCE instance = reinterpret_cast<HINSTANCE>(0x400000);
  generic->SetInstance(instance);
  EXPECT_EQ(generic->GetInstance(), instance);
  EXPECT_EQ(generic->GetAccelerators(), nullptr);
}

TEST(HostInterface, HostReachesTheVideoPartThroughTypeInformation) {
  IGenericPlugin* generic = new ProbePlugin;
  // C++ forbids static_cast from a virtual base down to a derived class, so this step needs the
  // run-time type information.
  IVideoPlugin* video = dynamic_cast<IVideoPlugin*>(generic);
  ASSERT_NE(video, nullptr);
  // Compared as void pointers because comparing the typed ones would first convert video to its
  // base and find them equal.
  EXPECT_NE(static_cast<void*>(video), static_cast<void*>(generic)) << "IGenericPlugin is a virtual base";
  delete generic;  // through the virtual destructor
}

TEST(HostInterface, ChannelInterfaceLiesFourBytesIntoTheHostObject) {
  ProbeHost host;
  IPluginHost* object = &host;
  // The conversion adds the base's offset within the object, and the char pointers below measure
  // it in bytes. Both distances depend on the pointer size and on what is declared ahead of the
  // measured part.
  IChannelHost* channels = object;
  EXPECT_EQ(reinterpret_cast<char*>(channels) - reinterpret_cast<char*>(object), 4);
  EXPECT_EQ(reinterpret_cast<char*>(&object->mainWindow) - reinterpret_cast<char*>(object), 536);
}

}  // namespace
