// The host object and the host's picture descriptor, as a plug-in sees them.
// They have no virtual destructor and no virtual base, so every compiler for
// 32-bit Windows lays them out alike and calls their operations alike (by
// table slot, with the thiscall convention): a host built by any compiler
// hands them to a plug-in built by any other.
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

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

static_assert(sizeof(void*) == 4, "the host interface is 32-bit");
static_assert(offsetof(VideoFrameInfo, interlaced) == 2, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, fieldIndex) == 4, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, width) == 12, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, height) == 16, "VideoFrameInfo layout");
static_assert(offsetof(VideoFrameInfo, pictures) == 28, "VideoFrameInfo layout");
static_assert(sizeof(VideoFrameInfo::PictureLines) == 2400, "VideoFrameInfo layout");
static_assert(sizeof(IHostNotify) == 4, "IChannelHost lies 4 bytes into the host object");
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(IPluginHost, mainWindow) == 536, "IPluginHost layout");
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif
