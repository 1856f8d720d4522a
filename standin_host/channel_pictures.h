// The pictures of the host's channels. Each channel shows a moving synthetic
// picture of its own: a colour field with a white frame, the channel's number
// drawn large, and a ball that crosses the lower part once a second. A channel
// may instead show the frames of a raw YUY2 file, the form that
// `ffmpeg -pix_fmt yuyv422 -f rawvideo` writes, looping at its end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "picture_format.h"
#include "yuy2.h"

// The colour field of a channel; channel 0, which no plug-in tunes, is grey.
Rgb ChannelColour(int32_t channel);

class ChannelPictures {
 public:
  ChannelPictures(const PictureFormat& format, int32_t channelCount);
  ~ChannelPictures();
  ChannelPictures(const ChannelPictures&) = delete;
  ChannelPictures& operator=(const ChannelPictures&) = delete;

  // Channel `channel` shows the frames of `path` from now on (HostError).
  void AttachFile(int32_t channel, const std::string& path);
  bool showsFiles() const;

  // The channels show pictures of `format` from the next Render on. Not while
  // a channel shows a file, whose frames have the size they have (HostError).
  void ChangeFormat(const PictureFormat& format);

  // Writes picture `number` of `channel` into `lines`, one pointer a line of
  // the picture (a field of the frame when interlaced: parity number AND 1).
  void Render(int32_t channel, uint32_t number, uint8_t* const* lines);

 private:
  // A channel that shows a file, with its frame last read.
  struct Source {
    std::vector<uint8_t> frame;  // YUY2, height lines of lineBytes
    std::FILE* file = nullptr;
    std::string path;
    long frameCount = 0;
    long loadedFrame = -1;
  };

  void BuildSyntheticFrame(int32_t channel);
  void LoadFileFrame(Source& source, long frame);
  void DrawBall(int32_t channel, uint32_t number, uint8_t* const* lines) const;
  void BuildBall();

  PictureFormat format;
  std::vector<Source> sources;
  // The synthetic frame of one channel, the last shown: it is built again when
  // another channel shows, so that the memory held does not depend on how
  // many channels have been watched. The buffers keep the room they grew to.
  std::vector<uint8_t> syntheticFrame;
  int32_t syntheticChannel = -1;
  std::vector<Yuv> canvas;
  // The ball: its half width on each frame line from its top, built once.
  std::vector<int32_t> ballHalfWidths;
  int32_t ballTop = 0;
  int32_t ballTravel = 0;
};
