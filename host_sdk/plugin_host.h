// The host's video plug-in interface as a plug-in sees it: the two base
// classes of every video plug-in. The host reaches them in Microsoft's C++
// object model (slot order, the virtual-base pointer, the type information),
// so a plug-in that derives from them is built in that model, and the layout
// is pinned below.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "host_object.h"
#include "util.h"

// Base of every plug-in; the host holds a plug-in through this part.
class IGenericPlugin {
 public:
  IGenericPlugin() = default;
  virtual ~IGenericPlugin() {}

  virtual void Init() = 0;
  virtual int32_t GetPluginNumber() = 0;
  virtual const char* GetName() = 0;
  virtual const char* GetDescription() = 0;
  virtual void ShowPreferences() = 0;
  virtual bool HandleMessage(MSG* message) = 0;
  virtual bool IsActive() { return active; }
  virtual void SetActive(bool value) { active = value; }
  virtual bool IsInitialised() { return initialised; }
  virtual void HostHook() = 0;
  virtual bool GetHostFlag() { return hostFlag; }
  virtual void SetHostFlag(bool value) { hostFlag = value; }
  virtual int32_t GetHostNumber() { return hostNumber; }
  virtual void SetHostNumber(int32_t value) { hostNumber = value; }
  virtual void SetHostMark(bool value) { hostMark = value; }
  virtual HMENU BuildMenu(int32_t unused) = 0;
  virtual int32_t GetHostWord() { return hostWord; }
  virtual void SetHostWord(int32_t value) { hostWord = value; }
  virtual ACCEL* GetAccelerators() { return accelerators; }
  virtual void SetInstance(HINSTANCE value) { hInstance = value; }
  virtual HINSTANCE GetInstance() { return hInstance; }

  HINSTANCE hInstance = nullptr;
  int32_t hostWord = 0;
  ACCEL* accelerators = nullptr;
  IPluginHost* host = nullptr;
  bool active = false;
  bool initialised = false;
  bool hostFlag = false;
  int32_t hostNumber = 0;
  bool hostMark = false;
  uint32_t hostReserved[3];  // the host's; a plug-in neither writes nor reads them
};

// Base of every video plug-in: the language object, the picture the host
// hands over and the pictures the plug-in shows in its place.
class IVideoPlugin : public CLang, public virtual IGenericPlugin {
 public:
  enum { kOutputPictures = 10, kOutputLines = 600 };

  IVideoPlugin() {
    for (auto& table : outputPictures)
      for (BYTE*& line : table) line = nullptr;
  }
  ~IVideoPlugin() override {}

  // Called by the host once per picture.
  virtual void DoVideoProcessing() = 0;

  VideoFrameInfo* frameInfo = nullptr;
  bool videoFlagA = false;
  bool outputActive = false;
  bool videoFlagC = false;
  BYTE* outputPictures[kOutputPictures][kOutputLines];
};

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(IGenericPlugin, hInstance) == 4, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, hostWord) == 8, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, accelerators) == 12, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, host) == 16, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, active) == 20, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, initialised) == 21, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, hostFlag) == 22, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, hostNumber) == 24, "IGenericPlugin layout");
static_assert(offsetof(IGenericPlugin, hostMark) == 28, "IGenericPlugin layout");
static_assert(sizeof(IGenericPlugin) - offsetof(IGenericPlugin, hostReserved) == 12,
              "IGenericPlugin ends with twelve bytes of the host's");
static_assert(offsetof(IVideoPlugin, videoFlagA) == offsetof(IVideoPlugin, frameInfo) + 4,
              "IVideoPlugin layout");
static_assert(offsetof(IVideoPlugin, outputActive) == offsetof(IVideoPlugin, frameInfo) + 5,
              "IVideoPlugin layout");
static_assert(offsetof(IVideoPlugin, videoFlagC) == offsetof(IVideoPlugin, frameInfo) + 6,
              "IVideoPlugin layout");
static_assert(offsetof(IVideoPlugin, outputPictures) == offsetof(IVideoPlugin, frameInfo) + 8,
              "outputPictures follows the three flags");
static_assert(sizeof(IVideoPlugin::outputPictures) == 10 * 600 * 4, "outputPictures layout");
#if defined(_MSC_VER)
// Microsoft's layout: IVideoPlugin's table pointer, the CLang part, the
// pointer to the virtual-base table, then frameInfo.
static_assert(sizeof(CLang) == 520, "the CLang part decides where frameInfo lies");
static_assert(offsetof(IVideoPlugin, frameInfo) == 528, "IVideoPlugin layout");
static_assert(sizeof(IGenericPlugin) == 44, "IGenericPlugin layout");
#endif
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif
