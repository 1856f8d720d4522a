// The fields of an X_Vitrel plug-in object by their names, for the tests
// that look inside it. The object is laid out in Microsoft's object model:
// the IVideoPlugin part first, VitrelPlug's own fields right behind it, and
// the IGenericPlugin part (the virtual base) at the end. The view binds a
// reference to each field in whichever part it lies.
//
//   VitrelView vitrel(plugin.Generic(), plugin.Video());
//   EXPECT_TRUE(vitrel.active);            // IGenericPlugin
//   EXPECT_EQ(vitrel.channelMap[0][0], 5); // VitrelPlug
#pragma once

#include <windows.h>

#include <stddef.h>
#include <stdint.h>

#include "plugin_abi.h"

// VitrelPlug's own fields in declaration order; they start where the
// IVideoPlugin part ends.
struct VitrelFields {
  enum { kGridSize = 10, kPlaneCount = 2, kPlaneLines = 600, kPlaneLineBytes = 2048 };

  int32_t channelMap[kGridSize][kGridSize];  // [column][row]; -1: no channel yet
  uint32_t currentCell;
  BYTE picturePlanes[kPlaneCount][kPlaneLines * kPlaneLineBytes];
  uint32_t lastSwitchTick;
  int32_t rows;
  int32_t columns;
  int32_t firstChannel;
  int32_t savedChannel;
  int32_t zapTime;
  bool allChannels;
  bool switching;
  bool savedModeFlag;
  int32_t switchFromChannel;
  int32_t quality;
  int32_t fieldHeight;
  bool runGoingOn;  // a start began the run that goes on; a stop ends it
};

static_assert(sizeof(VideoPlugin) == 24536, "VitrelPlug's fields start at 24536");
static_assert(offsetof(VitrelFields, picturePlanes) == 404, "VitrelFields layout");
static_assert(offsetof(VitrelFields, lastSwitchTick) == 404 + 2 * 600 * 2048, "VitrelFields layout");
static_assert(offsetof(VitrelFields, allChannels) == offsetof(VitrelFields, lastSwitchTick) + 24, "VitrelFields layout");
static_assert(offsetof(VitrelFields, switchFromChannel) == offsetof(VitrelFields, allChannels) + 4, "VitrelFields layout");
static_assert(offsetof(VitrelFields, fieldHeight) == 2458040, "VitrelFields layout");
// runGoingOn was added behind fieldHeight, so that no field before it moved.
static_assert(offsetof(VitrelFields, runGoingOn) == offsetof(VitrelFields, fieldHeight) + 4, "VitrelFields layout");
static_assert(sizeof(VitrelFields) == offsetof(VitrelFields, runGoingOn) + 4, "VitrelFields layout");

class VitrelView {
 public:
  VitrelView(GenericPlugin* generic, VideoPlugin* video);
  VitrelView(const VitrelView&) = delete;
  VitrelView& operator=(const VitrelView&) = delete;

  // The six settings at once, in the file's order, as a test types them into
  // the preferences dialog: it shows these fields and OK reads them back.
  void SetSettings(int32_t newRows, int32_t newColumns, int32_t newZapTime, int32_t newFirstChannel,
                   bool newAllChannels, int32_t newQuality);

  GenericPlugin& generic;
  VideoPlugin& video;
  VitrelFields& fields;

  // IGenericPlugin
  HINSTANCE& hInstance;
  IPluginHost*& host;
  bool& active;
  bool& initialised;
  // IVideoPlugin
  VideoFrameInfo*& frameInfo;
  bool& outputActive;
  BYTE* (&outputPictures)[VideoPlugin::kOutputPictures][VideoPlugin::kOutputLines];
  // VitrelPlug
  int32_t (&channelMap)[VitrelFields::kGridSize][VitrelFields::kGridSize];
  uint32_t& currentCell;
  BYTE (&picturePlanes)[VitrelFields::kPlaneCount][VitrelFields::kPlaneLines * VitrelFields::kPlaneLineBytes];
  uint32_t& lastSwitchTick;
  int32_t& rows;
  int32_t& columns;
  int32_t& firstChannel;
  int32_t& savedChannel;
  int32_t& zapTime;
  bool& allChannels;
  bool& switching;
  bool& savedModeFlag;
  int32_t& switchFromChannel;
  int32_t& quality;
  int32_t& fieldHeight;
  bool& runGoingOn;
};
