// The mosaic ("zapping") plug-in X_Vitrel: one object holds the settings, the
// state of a zapping run, the channel of each mosaic cell and the two picture
// planes that the host shows in place of the live picture during a run.
#pragma once

#include <windows.h>

#include <stdint.h>

#include "plugin_host.h"

class VitrelPlug : public IVideoPlugin {
 public:
  enum {
    kGridSize = 10,       // at most 10 x 10 cells
    kPlaneCount = 2,      // plane 0: even fields; plane 1: odd fields or whole frames
    kPlaneLines = 600,
    kPlaneLineBytes = 2048,  // 1024 YUY2 pixels
    kUnsetRows = 11,      // `rows` before the first Init: no settings yet
  };
  enum { kSettleTime = 80 };  // milliseconds after a switch before a cell is drawn

  VitrelPlug(IPluginHost* host, HINSTANCE instance);
  ~VitrelPlug() override;

  // IGenericPlugin
  void Init() override;
  int32_t GetPluginNumber() override;
  const char* GetName() override;
  const char* GetDescription() override;
  void ShowPreferences() override;  // the preferences dialog (prefs_dialog.cpp)
  bool HandleMessage(MSG* message) override;
  void HostHook() override;
  HMENU BuildMenu(int32_t unused) override;

  // IVideoPlugin: the host calls this once per picture.
  void DoVideoProcessing() override;

  // The host's channel count, for the range of the first channel.
  int32_t GetChannelCount();

  // Zapping controller
  void SetRunState(bool run, bool tellHost);
  void StepChannel();
  int32_t CellAtPoint(uint32_t x, uint32_t y);
  void JumpToCell(uint32_t x, uint32_t y);

  // Compositor; the pixel work (SamplePixel, PutPixel) is in core/cells.h.
  void ClearPlanes();
  void RenderCell(uint32_t cell);
  void ShrinkIntoCell(BYTE** source, BYTE* plane, uint32_t cell);

  // Settings
  void ApplySettings(int32_t rows, int32_t columns, int32_t zapTime, int32_t firstChannel,
                     bool allChannels, int32_t quality);
  void LoadSettings();
  void SaveSettings();

  int32_t channelMap[kGridSize][kGridSize];  // [column][row]; -1: no channel yet
  uint32_t currentCell;
  BYTE picturePlanes[kPlaneCount][kPlaneLines * kPlaneLineBytes];
  uint32_t lastSwitchTick;
  int32_t rows;
  int32_t columns;
  int32_t firstChannel;
  int32_t savedChannel;
  int32_t zapTime;  // milliseconds
  bool allChannels;
  bool switching;
  bool savedModeFlag;
  int32_t switchFromChannel;
  int32_t quality;  // 0 standard, 1 high
  int32_t fieldHeight;
  // A start began the run that goes on and no stop has ended it. Neither flag
  // of the bases tells: the host may set `active` without a start, and every
  // picture copies it into `outputActive`.
  bool runGoingOn;

 private:
  IChannelHost* Channels();
  HMENU HostMenuBar();
  void RenderStep();
};

#if defined(_MSC_VER)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Winvalid-offsetof"
// Hosts and tests that look inside the object find VitrelPlug's own fields
// right behind the IVideoPlugin part, in declaration order.
static_assert(offsetof(VitrelPlug, channelMap) == 24536, "VitrelPlug layout");
static_assert(offsetof(VitrelPlug, fieldHeight) == 24536 + 2458040, "VitrelPlug layout");
static_assert(offsetof(VitrelPlug, runGoingOn) == 24536 + 2458044, "runGoingOn follows the fields before it");
#pragma clang diagnostic pop
#endif
