/*
 * Builds a descriptor whose line pointers lead into pictures owned by the same frame, so they are
 * valid only while that frame lives.
 */
#include "video_frame.h"

VideoFrame::VideoFrame(int32_t width, int32_t height, bool interlaced) : info(new VideoFrameInfo()) {
  info->interlaced = interlaced ? 1 : 0;
  info->width = width;
  info->height = height;
  const int32_t lines = interlaced ? height / 2 : height;
  for (int i = 0; i < VideoFrameInfo::kPictureTables; ++i) {
    pictures.emplace_back(new Yuy2Picture(width, lines));
    for (int y = 0; y < VideoFrameInfo::kLinesPerPicture; ++y) info->pictures[i][y] = pictures.back()->Lines()[y];
  }
}
