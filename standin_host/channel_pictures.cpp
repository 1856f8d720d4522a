/*
 * Draws the picture that each channel of the host shows, as YUY2 lines, either from a file of raw
 * frames or from a generated card: a coloured field with a white border, the channel number and a
 * moving ball. Render is the entry for each picture. It fetches a whole frame through one of two
 * caches, a buffer for each file source and a single synthetic frame shared by all channels
 * without a file, then copies out the lines of the wanted field or frame. The format fixes the
 * frame sizes and the ball's measures, so a change of format has to renew what was derived from
 * it.
 */
#include "channel_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host_error.h"

namespace {

const Rgb kChannelColours[] = {
    {200, 40, 40},  {40, 170, 60},   {50, 70, 200},   {220, 200, 40},
    {190, 50, 170}, {40, 180, 190},  {230, 130, 30},  {110, 60, 170},
    {150, 210, 60}, {240, 150, 170}, {20, 110, 110},  {130, 80, 40},
    {30, 40, 110},  {120, 120, 30},  {120, 170, 230}, {120, 30, 50},
};
const Rgb kNoChannelColour = {90, 90, 90};
const Rgb kWhite = {235, 235, 235};

// Digits 0 to 9, five pixels wide and seven high, one row a byte, top row
// first, bit 4 the leftmost pixel.
const uint8_t kDigitRows[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

// Packs a line of per-pixel colours into YUY2: each pair keeps both lumas
// and the mean of its two chromas.
void PackLine(const Yuv* pixels, int32_t width, uint8_t* line) {
  // Pixels are taken two at a time, so the width must be even: an odd one would read a pixel past
  // the end of the line.
  for (int32_t x = 0; x < width; x += 2, line += 4) {
    const Yuv& a = pixels[x];
    const Yuv& b = pixels[x + 1];
    line[0] = a.y;
    line[1] = static_cast<uint8_t>((a.u + b.u) / 2);
    line[2] = b.y;
    line[3] = static_cast<uint8_t>((a.v + b.v) / 2);
  }
}

}  // namespace

// The colours repeat after the sixteenth: channel 16 takes entry 15 and channel 17 takes entry 0
// again. The test for zero and below comes first because the index is formed from channel - 1.
Rgb ChannelColour(int32_t channel) {
  if (channel <= 0) return kNoChannelColour;
  return kChannelColours[(channel - 1) % (sizeof kChannelColours / sizeof kChannelColours[0])];
}

ChannelPictures::ChannelPictures(const PictureFormat& format, int32_t channelCount)
    : format(format), sources(static_cast<size_t>(channelCount)) {
  BuildBall();
}

// Tabulates half the ball's width for each of its 2 * radius + 1 rows, which DrawBall looks up by
// row. At 720x576 the radius is 41, the top row 427 and the travel 566. The ball starts 36 pixels
// from the left edge, so at full travel it ends about as far from the right one.
void ChannelPictures::BuildBall() {
  ballHalfWidths.clear();
  const int32_t radius = std::max(2, format.height / 14);
  ballTop = format.height * 13 / 16 - radius;
  ballTravel = std::max(0, format.width - 2 * radius - format.width / 10);
  for (int32_t dy = -radius; dy <= radius; ++dy)
    ballHalfWidths.push_back(
        static_cast<int32_t>(std::sqrt(double(radius) * radius - double(dy) * dy)));
}

bool ChannelPictures::showsFiles() const {
  for (const Source& source : sources)
    if (source.file) return true;
  return false;
}

// An attached file's frame count and buffer were worked out from the old frame size, hence the
// refusal, made before anything is altered. Resetting syntheticChannel forces the next synthetic
// picture to be drawn anew in the new size.
void ChannelPictures::ChangeFormat(const PictureFormat& changed) {
  if (showsFiles())
    throw HostError(HostError::kBadArguments,
                    "the picture format cannot change while a channel shows a file of " +
                        format.name() + " frames");
  format = changed;
  syntheticChannel = -1;
  BuildBall();
}

ChannelPictures::~ChannelPictures() {
  for (Source& source : sources)
    if (source.file) std::fclose(source.file);
}

// Every check comes before the source is touched, so a failed call leaves the channel with the
// file or card it had. On success the source owns the open file, and a file attached earlier is
// closed.
void ChannelPictures::AttachFile(int32_t channel, const std::string& path) {
  if (channel < 0 || channel >= static_cast<int32_t>(sources.size()))
    throw HostError(HostError::kBadArguments,
                    "--channel-file: there is no channel " + std::to_string(channel));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw HostError(HostError::kBadArguments, "--channel-file: cannot open " + path);
  const long frameBytes = static_cast<long>(format.lineBytes()) * format.height;
  long size = -1;
  if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
  // A failed seek or tell leaves -1 and is refused here with the empty file. The frame count is
  // therefore at least 1, which the modulo in Render needs.
  if (size <= 0 || size % frameBytes != 0) {
    std::fclose(file);
    throw HostError(HostError::kBadArguments,
                    "--channel-file: " + path + " holds " + std::to_string(size) +
                        " bytes, not a whole number of YUY2 frames of " +
                        std::to_string(format.width) + "x" + std::to_string(format.height) +
                        ", " + std::to_string(frameBytes) + " bytes each");
  }
  Source& source = sources[static_cast<size_t>(channel)];
  if (source.file) std::fclose(source.file);
  source.file = file;
  source.path = path;
  source.frameCount = size / frameBytes;
  source.loadedFrame = -1;
  source.frame.assign(static_cast<size_t>(frameBytes), 0);
}

// The channel is not checked here and must be an index into sources. The caller provides
// format.lines() line pointers, each with room for lineBytes() bytes.
void ChannelPictures::Render(int32_t channel, uint32_t number, uint8_t* const* lines) {
  Source& source = sources[static_cast<size_t>(channel)];
  if (source.file) {
    // Two interlaced pictures share one file frame: pictures 6 and 7 both use frame 3, the first
    // its even lines and the second its odd ones. Past the last frame the file starts again.
    const uint32_t framesBefore = format.interlaced ? number / 2 : number;
    LoadFileFrame(source,
                  static_cast<long>(framesBefore % static_cast<uint32_t>(source.frameCount)));
  } else if (channel != syntheticChannel) {
    BuildSyntheticFrame(channel);
  }
  const uint8_t* frame = source.file ? source.frame.data() : syntheticFrame.data();
  const int32_t parity = format.interlaced ? static_cast<int32_t>(number & 1) : 0;
  const int32_t step = format.interlaced ? 2 : 1;
  const size_t lineBytes = static_cast<size_t>(format.lineBytes());
  for (int32_t i = 0; i < format.lines(); ++i)
    std::memcpy(lines[i], frame + static_cast<size_t>(i * step + parity) * lineBytes, lineBytes);
  // The ball goes into the caller's lines and not into syntheticFrame, so the cached card stays
  // free of it and serves every position of the ball.
  if (!source.file) DrawBall(channel, number, lines);
}

void ChannelPictures::LoadFileFrame(Source& source, long frame) {
  if (frame == source.loadedFrame) return;
  const long frameBytes = static_cast<long>(source.frame.size());
  if (std::fseek(source.file, frame * frameBytes, SEEK_SET) != 0 ||
      std::fread(source.frame.data(), 1, source.frame.size(), source.file) != source.frame.size())
    throw HostError(HostError::kRunFailed,
                    "cannot read frame " + std::to_string(frame) + " of " + source.path);
  source.loadedFrame = frame;
}

void ChannelPictures::BuildSyntheticFrame(int32_t channel) {
  const int32_t w = format.width, h = format.height;
  const Yuv background = RgbToYuv(ChannelColour(channel));
  const Yuv white = RgbToYuv(kWhite);
  canvas.assign(static_cast<size_t>(w) * h, background);
  // The right and bottom bounds are exclusive, and the rectangle is clipped to the canvas.
  auto fill = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = std::max(0, y0); y < std::min(h, y1); ++y)
      for (int32_t x = std::max(0, x0); x < std::min(w, x1); ++x) canvas[size_t(y) * w + x] = white;
  };

  const int32_t border = std::max(2, w / 90);
  fill(0, 0, w, border);
  fill(0, h - border, w, h);
  fill(0, 0, border, h);
  fill(w - border, 0, w, h);

  // The number, centred a little above the middle, about a third of the height.
  const std::string digits = std::to_string(channel);
  const int32_t glyphs = static_cast<int32_t>(digits.size());
  // A glyph is 5 columns and a gap of 1, with no gap after the last, so n digits take 6n - 1
  // columns. For channel 12 at 720x576 the height allows a scale of 29 and the width 52; the
  // smaller wins, and the number is 319 pixels wide from x = 200.
  int32_t scale = std::max(1, h * 36 / 100 / 7);
  scale = std::max(1, std::min(scale, w * 8 / 10 / (6 * glyphs - 1)));
  const int32_t left = (w - (6 * glyphs - 1) * scale) / 2;
  const int32_t top = h * 45 / 100 - 7 * scale / 2;
  for (int32_t g = 0; g < glyphs; ++g) {
    // The lookup relies on a number without a minus sign, since each character must be a digit.
    const uint8_t* rows = kDigitRows[digits[static_cast<size_t>(g)] - '0'];
    for (int32_t row = 0; row < 7; ++row)
      for (int32_t col = 0; col < 5; ++col)
        if (rows[row] & (0x10 >> col)) {
          const int32_t x = left + (6 * g + col) * scale, y = top + row * scale;
          fill(x, y, x + scale, y + scale);
        }
  }

  syntheticFrame.assign(static_cast<size_t>(format.lineBytes()) * h, 0);
  for (int32_t y = 0; y < h; ++y)
    PackLine(&canvas[size_t(y) * w], w, syntheticFrame.data() + size_t(y) * format.lineBytes());
  syntheticChannel = channel;
}

void ChannelPictures::DrawBall(int32_t channel, uint32_t number, uint8_t* const* lines) const {
  // Once across and back every second, so that pictures one second apart match.
  const uint32_t rate = static_cast<uint32_t>(format.rate());
  // The phase runs up to half the rate and then back. At 50 pictures a second, pictures 10 and 40
  // both put the ball at 10/25 of its travel. The rate must be at least 2, or half would be a zero
  // divisor.
  const uint32_t phase = number % rate;
  const uint32_t half = rate / 2;
  const int32_t travelled =
      static_cast<int32_t>(int64_t(ballTravel) * (phase <= half ? phase : rate - phase) / half);
  const int32_t radius = static_cast<int32_t>(ballHalfWidths.size() / 2);
  const int32_t centre = format.width / 20 + radius + travelled;

  const Rgb field = ChannelColour(channel);
  // The complement of the channel's colour sets the ball off from the field.
  const Yuv ball =
      RgbToYuv(Rgb{uint8_t(255 - field.r), uint8_t(255 - field.g), uint8_t(255 - field.b)});
  const int32_t parity = format.interlaced ? static_cast<int32_t>(number & 1) : 0;
  const int32_t step = format.interlaced ? 2 : 1;
  for (int32_t i = 0; i < format.lines(); ++i) {
    // The offset is the row within the ball, counted in whole-frame lines, so the two fields of an
    // interlaced picture each draw their own alternate rows of it.
    const int32_t offset = i * step + parity - ballTop;
    if (offset < 0 || offset >= static_cast<int32_t>(ballHalfWidths.size())) continue;
    const int32_t span = ballHalfWidths[static_cast<size_t>(offset)];
    // The start is rounded down to an even pixel because a YUY2 pair shares its chroma and is
    // written whole; an edge can thus reach one pixel beyond the span.
    const int32_t x0 = std::max(0, centre - span) & ~1;
    const int32_t x1 = std::min(format.width, centre + span + 1);
    for (int32_t x = x0; x < x1; x += 2) {
      uint8_t* pair = lines[i] + 2 * x;
      pair[0] = pair[2] = ball.y;
      pair[1] = ball.u;
      pair[3] = ball.v;
    }
  }
}
