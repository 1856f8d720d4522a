// The host's video plug-in interface as a plug-in sees it: the two base classes
// of every video plug-in, the host's per-picture descriptor and the host object.
// Host and plug-in share these records by their memory layout (32-bit x86), so
// the layout is pinned below.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "util.h"

class IPluginHost;

// The host's descriptor of the current picture. The host owns and fills it;
// the plug-in only reads the fields named here.
struct VideoFrameInfo {
  enum { kLinesPerPicture = 600, kPictureTables = 10 };
  typedef BYTE* PictureLines[kLinesPerPicture];

  BYTE hostData0[2];
  BYTE interlaced;     // non-zero: each picture is one field of a frame
  BYTE hostData3;
  int32_t fieldIndex;  // current table of `pictures`; bit 0 set: odd field
  int32_t hostData8;
  int32_t width;       // pixels
  int32_t height;      // lines of the frame; a field has half as many
  int32_t hostData20[2];
  PictureLines pictures[kPictureTables];  // recent pictures, YUY2 lines
};

// The host's channel services: the second interface of the host object.
class IChannelHost {
 public:
  virtual void SetChannel(int32_t channel, int32_t optionA, int32_t optionB) = 0;
  virtual void GetChannelState(int32_t* count, int32_t* current) = 0;
  virtual bool GetModeFlag() = 0;
  virtual void SetModeFlag(bool value, int32_t option) = 0;

 protected:
  ~IChannelHost() = default;
};

// The primary interface of the host object.
class IHostNotify {
 public:
  virtual void Notify(const char* text) = 0;

 protected:
  ~IHostNotify() = default;
};

// The host object handed to GetPlugin: its notices, its channel interface
// 4 bytes in, and its main window 536 bytes in.
class IPluginHost : public IHostNotify, public IChannelHost {
 public:
  BYTE hostData[528];  // the host's own state
  HWND mainWindow;

 protected:
  ~IPluginHost() = default;
};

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

// The plug-in library's one export.
typedef IGenericPlugin*(__cdecl* GetPluginFunction)(IPluginHost* host, HINSTANCE instance);

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(sizeof(void*) == 4, "the host interface is 32-bit");
static_assert(offsetof(VideoFrameInfo, interlaced) == 2, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, fieldIndex) == 4, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, width) == 12, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, height) == 16, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, pictures) == 28, "VideoFrameInfo layout");
static_assert(sizeof(VideoFrameInfo::PictureLines) == 2400, "VideoFrameInfo layout");
static_assert(sizeof(IHostNotify) == 4, "IChannelHost lies 4 bytes into the host object");
static_assert(offsetof(IPluginHost, mainWindow) == 536, "IPluginHost layout");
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
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
