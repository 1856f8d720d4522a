// The host's descriptor of the current picture, filled with synthetic YUY2
// pictures: table i of `pictures` shows picture i.
//
//   VideoFrame frame(720, 576, true);      // interlaced: fields of 288 lines
//   frame.picture(3).Fill(200);            // what table 3 shows
//   plugin.Video()->frameInfo = frame.Info();
//   frame.Info()->fieldIndex = 3;
#pragma once

#include <memory>
#include <vector>

#include "host_object.h"
#include "yuy2_picture.h"

class VideoFrame {
 public:
  // `height` is the frame's; each picture of an interlaced frame is one field
  // of height / 2 lines.
  VideoFrame(int32_t width, int32_t height, bool interlaced);

  VideoFrameInfo* Info() { return info.get(); }
  Yuy2Picture& Picture(int index) { return *pictures[static_cast<size_t>(index)]; }

 private:
  std::unique_ptr<VideoFrameInfo> info;
  std::vector<std::unique_ptr<Yuy2Picture>> pictures;
};
