/*
 * Binds references straight into a plug-in object's memory, so reads and writes through the view
 * reach the live object, which must outlive the view.
 */
#include "vitrel_view.h"

namespace {

// Plain address arithmetic: the result is right only while VitrelFields matches the object's
// layout byte for byte, starting sizeof(VideoPlugin) bytes in.
VitrelFields& FieldsBehind(VideoPlugin* video) {
  return *reinterpret_cast<VitrelFields*>(reinterpret_cast<BYTE*>(video) + sizeof(VideoPlugin));
}

}  // namespace

// Members initialise in declaration order, so `generic`, `video` and `fields` must stay declared
// ahead of the references bound through them.
VitrelView::VitrelView(GenericPlugin* genericPart, VideoPlugin* videoPart)
    : generic(*genericPart),
      video(*videoPart),
      fields(FieldsBehind(videoPart)),
      hInstance(generic.hInstance),
      host(generic.host),
      active(generic.active),
      initialised(generic.initialised),
      frameInfo(video.frameInfo),
      outputActive(video.outputActive),
      outputPictures(video.outputPictures),
      channelMap(fields.channelMap),
      currentCell(fields.currentCell),
      picturePlanes(fields.picturePlanes),
      lastSwitchTick(fields.lastSwitchTick),
      rows(fields.rows),
      columns(fields.columns),
      firstChannel(fields.firstChannel),
      savedChannel(fields.savedChannel),
      zapTime(fields.zapTime),
      allChannels(fields.allChannels),
      switching(fields.switching),
      savedModeFlag(fields.savedModeFlag),
      switchFromChannel(fields.switchFromChannel),
      quality(fields.quality),
      fieldHeight(fields.fieldHeight),
      runGoingOn(fields.runGoingOn) {}

void VitrelView::SetSettings(int32_t newRows, int32_t newColumns, int32_t newZapTime, int32_t newFirstChannel,
                             bool newAllChannels, int32_t newQuality) {
  rows = newRows;
  columns = newColumns;
  zapTime = newZapTime;
  firstChannel = newFirstChannel;
  allChannels = newAllChannels;
  quality = newQuality;
}
