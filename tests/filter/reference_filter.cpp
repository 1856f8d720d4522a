/*
 * Works out directly what a corrected picture must contain, for tests to compare with. Settings
 * become a width for each line; a width and an output pixel become a MapEntry, which holds two
 * source positions with weights, or -1 for black; one sample loop then applies the entries to a
 * copy of the line. The two picture functions share these steps and differ in layout: one takes
 * YUY2 lines and returns a code, the other takes packed or planar frames, if asked field by field.
 * No state is kept between calls.
 */
#include "reference_filter.h"

#include <algorithm>
#include <cmath>

namespace reference {
namespace {

// Only 2 is the stretch; an unknown type gets full-width lines, which no pass changes.
bool IsStretchType(int32_t maskType) { return maskType == 2; }

// Round(x) = ceil(x - 0.5), then kept within 0..width.
int32_t WidthFromReal(double x, int32_t width) {
  // Halves go down: 2.5 gives 2, while 2.6 gives 3.
  const double r = std::ceil(x - 0.5);
  if (r < 0) return 0;
  if (r > width) return width;
  return static_cast<int32_t>(r);
}

double ParameterWidth(int64_t p, int32_t width) {
  // The product stays a 64-bit whole number and is scaled once. At width 720, p = 10 gives 57600,
  // then 576; a p above 50 gives a negative width, which WidthFromReal turns into 0.
  const int64_t product = 2 * (50 - p) * width;
  return static_cast<double>(product) * 0.01;
}

// The largest pixel number below `width` with the parity of n.
int32_t LastPixelOfKind(int32_t n, int32_t width) {
  // For width 720, n = 720 gives 718 and n = 721 gives 719, so a clipped chroma position keeps its
  // kind.
  const int32_t last = width - 1;
  return (last - n) % 2 == 0 ? last : last - 1;
}

MapEntry EntryAt(double h, int32_t j, int32_t width) {
  const double floorH = std::floor(h);
  const double ceilH = std::ceil(h);
  int32_t left = static_cast<int32_t>(floorH);
  int32_t right = static_cast<int32_t>(ceilH);
  const int32_t p = j % 2;
  // q is the even pixel of left's pair, and p picks U or V by the output pixel's parity. For h =
  // 11.25 and an even j, chroma blends pixels 10 and 12, luma pixels 11 and 12, with weights 768
  // and 256.
  const int32_t q = left % 2 == 0 ? left : left - 1;
  int32_t a, b;
  if (h == floorH || left % 2 == 0) {
    a = q + p;
    b = q + p;
  } else {
    a = q + p;
    b = q + 2 + p;
  }
  MapEntry e;
  if (left < right) {
    e.weightLeft = static_cast<int32_t>(std::ceil((ceilH - h) * 1024 - 0.5));
    e.weightRight = static_cast<int32_t>(std::ceil((h - floorH) * 1024 - 0.5));
  } else {
    // Both sides are the same luma sample here, so two halves of 1024 return it unchanged.
    e.weightLeft = 512;
    e.weightRight = 512;
  }
  if (right >= width) right = width - 1;
  if (a >= width) a = LastPixelOfKind(a, width);
  if (b >= width) b = LastPixelOfKind(b, width);
  e.lumaLeft = 2 * left;
  e.lumaRight = 2 * right;
  e.chromaLeft = 2 * a + 1;
  e.chromaRight = 2 * b + 1;
  return e;
}

}  // namespace

std::vector<int32_t> LineWidths(const FilterSettings& s, int32_t height, int32_t width) {
  std::vector<int32_t> widths(height > 0 ? height : 0, width);
  if (height < 1 || (s.maskType != 0 && s.maskType != 1)) return widths;
  if (s.maskType == 0) {
    const double top = ParameterWidth(s.param1, width);
    const double bottom = ParameterWidth(s.param2, width);
    // A single line has no slope; the division below would be by zero.
    if (height == 1) {
      widths[0] = WidthFromReal(top, width);
      return widths;
    }
    const double slope = (bottom - top) / (height - 1);
    for (int32_t i = 0; i < height; ++i) widths[i] = WidthFromReal(i * slope + top, width);
    return widths;
  }
  const double a1 = ParameterWidth(s.param1, width);
  const double a2 = ParameterWidth(s.param2, width);
  const double a3 = ParameterWidth(s.param3, width);
  // Widened to 64 bits because param4 may lie far outside 0..100; the split is then clamped to a
  // valid line.
  const int64_t splitProduct = static_cast<int64_t>(height - 1) * s.param4;
  const int32_t split = WidthFromReal(static_cast<double>(splitProduct) * 0.01, height - 1);
  for (int32_t i = 0; i < split; ++i) {
    const double m = (a2 - a1) / split;
    widths[i] = WidthFromReal(i * m + a1, width);
  }
  // With the bend on the last line the lower part has no length, so param3 goes unused and the
  // division by zero below is avoided.
  if (split == height - 1) {
    widths[split] = WidthFromReal(a2, width);
    return widths;
  }
  for (int32_t i = split; i < height; ++i) {
    const double r = (a3 - a2) / ((height - 1) - split);
    const double t = a3 - (height - 1) * r;
    widths[i] = WidthFromReal(i * r + t, width);
  }
  return widths;
}

MapEntry BlockEntry(int32_t width, int32_t k, int32_t j) {
  // The margin may end in a half: k = 575 of 720 gives 72.5, so only pixels 73 to 646 show the
  // picture.
  const double margin = (width - k) * 0.5;
  const double last = k + margin - 1;
  if (k == 0 || j < margin || j > last) return MapEntry{-1, -1, -1, -1, 0, 0};
  const double h = k == 1 ? (width - 1) * 0.5 : ((j - margin) / k) * width;
  return EntryAt(h, j, width);
}

MapEntry StretchEntry(int32_t width, int32_t j) {
  // The curve keeps both ends and the centre in place. Its slope is 2/3 at the edges, which widens
  // them, and 7/6 in the middle; pixel 72 of 720 reads from about 54.72.
  const double d = static_cast<double>(j) / width;
  const double c = 0.6666666666666666;
  const double h = ((((1 - c * d) * d) + c) * d) * width;
  return EntryAt(h, j, width);
}

namespace {

// The entry of output pixel j of a line of width k.
MapEntry EntryOfLine(int32_t width, int32_t k, bool stretch, int32_t j) {
  return stretch ? StretchEntry(width, j) : BlockEntry(width, k, j);
}

// One kind of sample of a line, one per pixel (luma, or each pixel's chroma
// of its kind), corrected from the original samples.
void CorrectSamples(std::vector<uint8_t>& samples, int32_t width, int32_t k, bool stretch, bool chroma,
                    bool maskOnly) {
  // A source may lie to the left of j, where the loop has already written, so it reads from a
  // copy.
  const std::vector<uint8_t> source = samples;
  for (int32_t j = 0; j < width; ++j) {
    const MapEntry e = EntryOfLine(width, k, stretch, j);
    if (e.lumaLeft == -1) {
      samples[j] = chroma ? 128 : 16;
      continue;
    }
    if (maskOnly) continue;
    const int32_t left = chroma ? (e.chromaLeft - 1) / 2 : e.lumaLeft / 2;
    const int32_t right = chroma ? (e.chromaRight - 1) / 2 : e.lumaRight / 2;
    // The shift divides by 1024 and drops the rest: 100 and 104 with weights 768 and 256 give 101.
    samples[j] = static_cast<uint8_t>((source[left] * e.weightLeft + source[right] * e.weightRight) >> 10);
  }
}

// Where pixel n's luma and chroma of its kind lie in a packed line: YVYU
// holds a pair's V before its U; the last pixel of an odd width has its
// pair's first chroma byte.
int32_t LumaByte(PictureFormat format, int32_t n) { return format == PictureFormat::kUyvy ? 2 * n + 1 : 2 * n; }
int32_t ChromaByte(PictureFormat format, int32_t n, int32_t width) {
  if (format == PictureFormat::kUyvy) return 2 * n;
  // n + 1 - n % 2 is the pair's odd pixel; if it lies past the width, the pair is incomplete and
  // the swap does not apply.
  if (format == PictureFormat::kYvyu && n + 1 - n % 2 < width) return n % 2 == 0 ? 2 * n + 3 : 2 * n - 1;
  return 2 * n + 1;
}

void CorrectPackedLine(uint8_t* line, PictureFormat format, int32_t width, int32_t k, bool stretch, bool maskOnly) {
  std::vector<uint8_t> luma(width), chroma(width);
  for (int32_t n = 0; n < width; ++n) {
    luma[n] = line[LumaByte(format, n)];
    chroma[n] = line[ChromaByte(format, n, width)];
  }
  CorrectSamples(luma, width, k, stretch, false, maskOnly);
  CorrectSamples(chroma, width, k, stretch, true, maskOnly);
  for (int32_t n = 0; n < width; ++n) {
    line[LumaByte(format, n)] = luma[n];
    line[ChromaByte(format, n, width)] = chroma[n];
  }
}

}  // namespace

int32_t CorrectPicture(std::vector<std::vector<uint8_t>>& lines, int32_t width, int32_t height,
                       const FilterSettings& s) {
  if (width > 768 || height > 576) return 1000;
  const bool stretch = IsStretchType(s.maskType);
  const std::vector<int32_t> widths = LineWidths(s, height, width);
  for (int32_t i = 1; i < height; ++i) {
    const int32_t k = widths[i];
    // Stretched lines have the full width too, but still need the pass.
    if (k == width && !stretch) continue;
    CorrectPackedLine(lines[i].data(), PictureFormat::kYuy2, width, k, stretch, s.doOnlyMasking != 0);
  }
  return stretch ? 1333 : 1000;
}

void CorrectFrame(Frame& frame, const FilterSettings& s, bool fields) {
  const int32_t width = frame.width, height = frame.height;
  const bool stretch = IsStretchType(s.maskType), maskOnly = s.doOnlyMasking != 0;
  const bool planar = IsPlanar(frame.format);
  const int32_t pictures = fields ? 2 : 1;
  // Picture p holds the lines p, p + pictures, ...
  std::vector<int32_t> widths[2];
  for (int32_t p = 0; p < pictures; ++p) {
    // Rounds up for the first field: 5 lines split into 3 and 2.
    const int32_t lines = (height - p + pictures - 1) / pictures;
    widths[p] = LineWidths(s, lines, width);
  }
  auto needsWork = [&](int32_t k) { return stretch || k != width; };
  for (int32_t i = 0; i < height; ++i) {
    const int32_t p = i % pictures, row = i / pictures;
    const int32_t k = widths[p][row];
    if (row == 0 || !needsWork(k)) continue;
    if (!planar) {
      CorrectPackedLine(frame.Row(0, i), frame.format, width, k, stretch, maskOnly);
      continue;
    }
    std::vector<uint8_t> luma(frame.Row(0, i), frame.Row(0, i) + width);
    CorrectSamples(luma, width, k, stretch, false, maskOnly);
    std::copy(luma.begin(), luma.end(), frame.Row(0, i));
  }
  if (!planar) return;
  for (int32_t c = 0; c < (height + 1) / 2; ++c) {
    const int32_t p = c % pictures, row = c / pictures;
    if (row == 0) continue;
    const int32_t k = widths[p][2 * row];
    if (!needsWork(k)) continue;
    // Pixel n's chroma: U n/2 for an even n, V n/2 for an odd one.
    const bool nv12 = frame.format == PictureFormat::kNv12, yv12 = frame.format == PictureFormat::kYv12;
    auto at = [&](int32_t n) -> uint8_t& {
      if (nv12) return frame.Row(1, c)[2 * (n / 2) + n % 2];
      const bool v = n % 2 == 1;
      // V lies in plane 2, except in YV12, where the two chroma planes change places.
      return frame.Row(v != yv12 ? 2 : 1, c)[n / 2];
    };
    std::vector<uint8_t> chroma(width);
    for (int32_t n = 0; n < width; ++n) chroma[n] = at(n);
    CorrectSamples(chroma, width, k, stretch, true, maskOnly);
    for (int32_t n = 0; n < width; ++n) at(n) = chroma[n];
  }
}

}  // namespace reference
