// A video plug-in object as a host reaches it, whatever compiler built the
// host: the plug-in library is built in Microsoft's C++ object model, and a
// host calls its operations by slot number and reads and writes its fields at
// their byte offsets. Nothing here depends on the compiler's own object model:
// the records below are plain data laid out by hand, and every call goes
// through a table entry with the thiscall convention.
//
//   GenericPlugin* plugin = getPlugin(&host, module);   // GetPlugin's result
//   VideoPlugin* video = FindVideoPart(plugin);          // through the type information
//   video->frameInfo = &frameInfo;
//   plugin->Init();                                      // slot 1
//   video->DoVideoProcessing();                          // slot 0 of the video table
//   plugin->Destroy();                                   // slot 0 with flag 1: destroys and frees
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "host_object.h"

namespace plugin_abi {

// The slots of the IGenericPlugin table. Slot 0 is the scalar deleting
// destructor, which takes one flag argument (bit 0: free the storage).
enum GenericSlot : int {
  kScalarDeletingDestructor = 0,
  kInit = 1,
  kGetPluginNumber = 2,
  kGetName = 3,
  kGetDescription = 4,
  kShowPreferences = 5,
  kHandleMessage = 6,
  kIsActive = 7,
  kSetActive = 8,
  kIsInitialised = 9,
  kHostHook = 10,
  kGetHostFlag = 11,
  kSetHostFlag = 12,
  kGetHostNumber = 13,
  kSetHostNumber = 14,
  kSetHostMark = 15,
  kBuildMenu = 16,
  kGetHostWord = 17,
  kSetHostWord = 18,
  kGetAccelerators = 19,
  kSetInstance = 20,
  kGetInstance = 21,
  kGenericSlotCount = 22,
};

// The one slot of the IVideoPlugin part's own table.
enum VideoSlot : int { kDoVideoProcessing = 0 };

// The size of util's CLang part, which lies between the IVideoPlugin part's
// table pointer and its pointer to the virtual-base table: it decides where
// frameInfo and the output pictures lie.
constexpr size_t kLangPartSize = 520;

typedef const void* const* Table;

// Entry `slot` of the table that `self` starts with, called with the thiscall
// convention. A bool travels as a byte in AL or as a 32-bit stack argument.
template <typename Result, typename... Arguments>
Result CallSlot(const void* self, int slot, Arguments... arguments) {
  typedef Result(__attribute__((thiscall)) * Entry)(const void*, Arguments...);
  const Table table = *static_cast<const Table*>(self);
  return reinterpret_cast<Entry>(const_cast<void*>(table[slot]))(self, arguments...);
}

}  // namespace plugin_abi

// The IGenericPlugin part, which GetPlugin returns. It is the object's
// virtual base and lies at its end.
struct GenericPlugin {
  plugin_abi::Table table;
  HINSTANCE hInstance;
  int32_t hostWord;
  ACCEL* accelerators;
  IPluginHost* host;
  bool active;
  bool initialised;
  bool hostFlag;
  int32_t hostNumber;
  bool hostMark;
  uint32_t hostReserved[3];

  // Destroys the whole object and frees its storage.
  void Destroy() { Call<void*>(plugin_abi::kScalarDeletingDestructor, 1u); }
  void Init() { Call<void>(plugin_abi::kInit); }
  int32_t GetPluginNumber() { return Call<int32_t>(plugin_abi::kGetPluginNumber); }
  const char* GetName() { return Call<const char*>(plugin_abi::kGetName); }
  const char* GetDescription() { return Call<const char*>(plugin_abi::kGetDescription); }
  void ShowPreferences() { Call<void>(plugin_abi::kShowPreferences); }
  bool HandleMessage(MSG* message) { return Call<uint8_t>(plugin_abi::kHandleMessage, message) != 0; }
  bool IsActive() { return Call<uint8_t>(plugin_abi::kIsActive) != 0; }
  void SetActive(bool value) { Call<void>(plugin_abi::kSetActive, Flag(value)); }
  bool IsInitialised() { return Call<uint8_t>(plugin_abi::kIsInitialised) != 0; }
  void HostHook() { Call<void>(plugin_abi::kHostHook); }
  bool GetHostFlag() { return Call<uint8_t>(plugin_abi::kGetHostFlag) != 0; }
  void SetHostFlag(bool value) { Call<void>(plugin_abi::kSetHostFlag, Flag(value)); }
  int32_t GetHostNumber() { return Call<int32_t>(plugin_abi::kGetHostNumber); }
  void SetHostNumber(int32_t value) { Call<void>(plugin_abi::kSetHostNumber, value); }
  void SetHostMark(bool value) { Call<void>(plugin_abi::kSetHostMark, Flag(value)); }
  HMENU BuildMenu(int32_t unused) { return Call<HMENU>(plugin_abi::kBuildMenu, unused); }
  int32_t GetHostWord() { return Call<int32_t>(plugin_abi::kGetHostWord); }
  void SetHostWord(int32_t value) { Call<void>(plugin_abi::kSetHostWord, value); }
  ACCEL* GetAccelerators() { return Call<ACCEL*>(plugin_abi::kGetAccelerators); }
  void SetInstance(HINSTANCE value) { Call<void>(plugin_abi::kSetInstance, value); }
  HINSTANCE GetInstance() { return Call<HINSTANCE>(plugin_abi::kGetInstance); }

  template <typename Result, typename... Arguments>
  Result Call(int slot, Arguments... arguments) {
    return plugin_abi::CallSlot<Result>(this, slot, arguments...);
  }
  static uint32_t Flag(bool value) { return value ? 1 : 0; }
};

// The IVideoPlugin part: its own table, util's CLang part, the pointer to the
// virtual-base table, then the fields that the host writes and reads in place.
struct VideoPlugin {
  enum { kOutputPictures = 10, kOutputLines = 600 };

  plugin_abi::Table table;
  BYTE langPart[plugin_abi::kLangPartSize];
  const int32_t* virtualBaseTable;
  VideoFrameInfo* frameInfo;
  bool videoFlagA;
  bool outputActive;
  bool videoFlagC;
  BYTE* outputPictures[kOutputPictures][kOutputLines];

  void DoVideoProcessing() { plugin_abi::CallSlot<void>(this, plugin_abi::kDoVideoProcessing); }
};

// The plug-in library's one export.
typedef GenericPlugin*(__cdecl* GetPluginFunction)(IPluginHost* host, HINSTANCE instance);

// The object's type information, read as a host's dynamic_cast reads it:
// the table's entry -1 leads to the complete object and its class hierarchy.
namespace plugin_abi {

// The start of the complete object that `part` (any part with a table) lies in.
BYTE* CompleteObject(const void* part);
// The decorated name of the complete object's class, ".?AVVitrelPlug@@".
const char* CompleteClassName(const void* part);
// The part of class `decoratedName` (".?AVIVideoPlugin@@") of the object that
// `part` lies in, or null when its class has no such public base.
void* FindPart(const void* part, const char* decoratedName);

}  // namespace plugin_abi

// The IVideoPlugin part of the object that `plugin` belongs to, or null.
inline VideoPlugin* FindVideoPart(GenericPlugin* plugin) {
  return static_cast<VideoPlugin*>(plugin_abi::FindPart(plugin, ".?AVIVideoPlugin@@"));
}

static_assert(sizeof(void*) == 4, "the plug-in interface is 32-bit");
static_assert(offsetof(GenericPlugin, hInstance) == 4, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, hostWord) == 8, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, accelerators) == 12, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, host) == 16, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, active) == 20, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, initialised) == 21, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, hostFlag) == 22, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, hostNumber) == 24, "GenericPlugin layout");
static_assert(offsetof(GenericPlugin, hostMark) == 28, "GenericPlugin layout");
static_assert(sizeof(GenericPlugin) == 44, "GenericPlugin ends with twelve bytes of the host's");
static_assert(offsetof(VideoPlugin, langPart) == 4, "VideoPlugin layout");
static_assert(offsetof(VideoPlugin, virtualBaseTable) == 524, "VideoPlugin layout");
static_assert(offsetof(VideoPlugin, frameInfo) == 528, "VideoPlugin layout");
static_assert(offsetof(VideoPlugin, videoFlagA) == 532, "VideoPlugin layout");
static_assert(offsetof(VideoPlugin, outputActive) == 533, "VideoPlugin layout");
static_assert(offsetof(VideoPlugin, videoFlagC) == 534, "VideoPlugin layout");
static_assert(offsetof(VideoPlugin, outputPictures) == 536, "VideoPlugin layout");
static_assert(sizeof(VideoPlugin) == 536 + 10 * 600 * 4, "VideoPlugin layout");
