/*
 * Generates pseudo-random pictures in packed and planar formats, derives the same picture in
 * another format from a YUY2 one, and locates the first byte where two pictures differ. The three
 * size helpers settle how many planes, rows and bytes a format needs, and the generator, the plane
 * view and the converter all rely on them. The plane view borrows the frame's buffers, so the
 * frame must outlive it.
 */
#include "test_frame.h"

#include <sstream>

int32_t PlaneCount(PictureFormat format) {
  if (!IsPlanar(format)) return 1;
  return format == PictureFormat::kNv12 ? 2 : 3;
}

int32_t RowBytes(PictureFormat format, int32_t plane, int32_t width) {
  // Rounded up, so an odd width still has chroma for its last sample: width 5 gives 3 pairs, hence
  // 6 chroma bytes a row in NV12 and 3 in each chroma plane of the other planar formats.
  const int32_t pairs = (width + 1) / 2;
  if (!IsPlanar(format)) return 2 * width;
  if (plane == 0) return width;
  return format == PictureFormat::kNv12 ? 2 * pairs : pairs;
}

int32_t PlaneRows(PictureFormat format, int32_t plane, int32_t height) {
  return plane == 0 || !IsPlanar(format) ? height : (height + 1) / 2;
}

reference::Frame MakeFrame(PictureFormat format, int32_t width, int32_t height, uint32_t seed, int32_t padding) {
  reference::Frame frame{format, width, height, {}, {0, 0, 0}};
  // Adding 1 keeps seed 0 from starting at state 0, which the shifts below would never leave.
  uint32_t state = seed * 2654435761u + 1;
  for (int32_t p = 0; p < PlaneCount(format); ++p) {
    frame.strides[p] = RowBytes(format, p, width) + padding;
    frame.planes[p].resize(static_cast<size_t>(frame.strides[p]) * PlaneRows(format, p, height));
    for (uint8_t& byte : frame.planes[p]) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<uint8_t>(state >> 24);
    }
  }
  return frame;
}

PicturePlanes PlanesOf(reference::Frame& frame) {
  PicturePlanes planes = {};
  for (int32_t p = 0; p < PlaneCount(frame.format); ++p) {
    planes.data[p] = frame.planes[p].data();
    planes.stride[p] = frame.strides[p];
  }
  return planes;
}

PictureLayout LayoutOf(const reference::Frame& frame, bool fields) {
  return PictureLayout{frame.format, frame.width, frame.height, fields};
}

std::string FirstDifference(const reference::Frame& got, const reference::Frame& expected) {
  // Planes a format does not use are empty in both frames and compare equal, so the loop needs no
  // plane count.
  for (int32_t p = 0; p < 3; ++p) {
    if (got.planes[p] == expected.planes[p]) continue;
    for (size_t n = 0; n < got.planes[p].size(); ++n)
      if (got.planes[p][n] != expected.planes[p][n]) {
        std::ostringstream text;
        text << "plane " << p << ", row " << n / got.strides[p] << ", byte " << n % got.strides[p] << ": got "
             << int(got.planes[p][n]) << ", expected " << int(expected.planes[p][n]);
        return text.str();
      }
    return "plane " + std::to_string(p) + " has another size";
  }
  return "";
}

int32_t ChromaSourceLine(int32_t c, bool fields) { return fields ? 4 * (c / 2) + c % 2 : 2 * c; }

reference::Frame FromYuy2(const reference::Frame& yuy2, PictureFormat format, bool fields) {
  const int32_t width = yuy2.width, height = yuy2.height;
  // The fixed seed makes bytes that no source sample reaches repeatable, such as the last byte of
  // a 6-byte NV12 chroma row at width 5.
  reference::Frame frame = MakeFrame(format, width, height, 1);
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* line = yuy2.planes[0].data() + static_cast<size_t>(yuy2.strides[0]) * i;
    uint8_t* out = frame.Row(0, i);
    for (int32_t n = 0; n < width; ++n) {
      const bool wholePair = n - n % 2 + 1 < width;
      switch (format) {
        case PictureFormat::kYuy2: out[2 * n] = line[2 * n], out[2 * n + 1] = line[2 * n + 1]; break;
        case PictureFormat::kUyvy: out[2 * n + 1] = line[2 * n], out[2 * n] = line[2 * n + 1]; break;
        case PictureFormat::kYvyu:
          out[2 * n] = line[2 * n];
          // n ^ 1 names the other sample of the pair, which swaps the two chroma bytes; an
          // unpaired last sample keeps its chroma in place, as its partner would lie past the row.
          out[wholePair ? 2 * (n ^ 1) + 1 : 2 * n + 1] = line[2 * n + 1];
          break;
        default: out[n] = line[2 * n]; break;
      }
    }
  }
  if (!IsPlanar(format)) return frame;
  for (int32_t c = 0; c < (height + 1) / 2; ++c) {
    const uint8_t* line = yuy2.planes[0].data() + static_cast<size_t>(yuy2.strides[0]) * ChromaSourceLine(c, fields);
    for (int32_t n = 0; n < width; ++n) {
      const uint8_t chroma = line[2 * n + 1];
      if (format == PictureFormat::kNv12)
        frame.Row(1, c)[n] = chroma;
      else
        frame.Row((n % 2 == 1) != (format == PictureFormat::kYv12) ? 2 : 1, c)[n / 2] = chroma;
    }
  }
  return frame;
}
