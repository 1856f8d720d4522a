#include "correction_tables.h"

#include <cmath>

#include "quadrel_filter.h"

int32_t lineWidths[kMaxHeight];
MapEntry mappingBlocks[kMaxWidth + 1][kMaxWidth];
int32_t builtWidth = -1;
int32_t builtHeight = -1;
uint32_t mappingGeneration = 0;

namespace {

constexpr double kHundredth = 0.01;
constexpr double kTwoThirds = 0.6666666666666666;
constexpr MapEntry kMaskedEntry = {kMaskedOffset, kMaskedOffset, kMaskedOffset, kMaskedOffset, 0, 0};

// Round(x) = ceil(x - 0.5), the nearest whole number with a half going down,
// kept within 0..limit before it becomes an integer (a negative width masks
// the whole line; NaN, which no in-range setting produces, also gives 0).
int32_t RoundWithin(double x, int32_t limit) {
  const double rounded = std::ceil(x - 0.5);
  if (!(rounded > 0.0)) return 0;
  if (rounded > limit) return limit > 0 ? limit : 0;
  return static_cast<int32_t>(rounded);
}

// (2 (50 - P) W) x 0.01. The product of whole numbers is exact in a double for
// every parameter a host can write (below 2^53), so it equals the integer
// product and cannot overflow.
double WidthOfParameter(int32_t parameter, int32_t width) {
  const double product = 2.0 * (50.0 - parameter) * width;
  return product * kHundredth;
}

// floor, ceil and Round for the block builder, whose values are positions
// within a line and weights up to 1024: for such values truncation toward zero
// and one step are exact, and much cheaper than the library calls.
inline int32_t FloorSmall(double x) {
  const int32_t t = static_cast<int32_t>(x);
  return t > x ? t - 1 : t;
}
inline int32_t CeilSmall(double x) {
  const int32_t t = static_cast<int32_t>(x);
  return t < x ? t + 1 : t;
}
inline int32_t RoundSmall(double x) { return CeilSmall(x - 0.5); }

void BuildTrapezoidWidths(const MaskSettings& s, int32_t height, int32_t width) {
  const double top = WidthOfParameter(s.param1, width);
  const double bottom = WidthOfParameter(s.param2, width);
  if (height == 1) {  // no slope; the one line is never corrected
    lineWidths[0] = RoundWithin(top, width);
    return;
  }
  const double slope = (bottom - top) / (height - 1);
  for (int32_t i = 0; i < height; ++i) lineWidths[i] = RoundWithin(i * slope + top, width);
}

void BuildComplexWidths(const MaskSettings& s, int32_t height, int32_t width) {
  const double a1 = WidthOfParameter(s.param1, width);
  const double a2 = WidthOfParameter(s.param2, width);
  const double a3 = WidthOfParameter(s.param3, width);
  const int32_t lastLine = height - 1;
  const double splitProduct = static_cast<double>(lastLine) * s.param4;  // exact, as integers
  const int32_t split = RoundWithin(splitProduct * kHundredth, lastLine);
  if (split > 0) {
    const double m = (a2 - a1) / split;
    for (int32_t i = 0; i < split; ++i) lineWidths[i] = RoundWithin(i * m + a1, width);
  }
  const int32_t secondLength = lastLine - split;
  if (secondLength == 0) {
    // The bend is on the last line (MaskParam4 = 100, or one line): the second
    // segment has no length and no slope, and the first ends there at a2.
    lineWidths[split] = RoundWithin(a2, width);
    return;
  }
  const double r = (a3 - a2) / secondLength;
  const double t = a3 - lastLine * r;
  for (int32_t i = split; i < height; ++i) lineWidths[i] = RoundWithin(i * r + t, width);
}

void BuildMaskBlock(int32_t k, int32_t width) {
  MapEntry* block = mappingBlocks[k];
  const double margin = (width - k) * 0.5;
  const double last = k + margin - 1;
  for (int32_t j = 0; j < width; ++j) {
    if (k == 0 || j < margin || j > last) {
      block[j] = kMaskedEntry;
      continue;
    }
    const double h = k == 1 ? (width - 1) * 0.5 : ((j - margin) / k) * width;
    block[j] = MakeMapEntry(h, j, width);
  }
}

}  // namespace

MaskSettings CurrentMaskSettings() {
  return MaskSettings{MaskType, MaskParam1, MaskParam2, MaskParam3, MaskParam4};
}

void BuildLineWidths(int32_t height, int32_t width) {
  BuildLineWidths(CurrentMaskSettings(), height, width);
}

void BuildLineWidths(const MaskSettings& settings, int32_t height, int32_t width) {
  if (height < 1) return;
  switch (settings.maskType) {
    case kMaskTrapezoid:
      BuildTrapezoidWidths(settings, height, width);
      break;
    case kMaskComplex:
      BuildComplexWidths(settings, height, width);
      break;
    default:
      for (int32_t i = 0; i < height; ++i) lineWidths[i] = width > 0 ? width : 0;
      break;
  }
}

void BuildMappingBlocks(int32_t width) { BuildMappingBlocks(MaskType, width); }

void BuildMappingBlocks(int32_t maskType, int32_t width) {
  if (width < 1) return;
  if (IsStretch(maskType)) {
    BuildStretchBlock(width);
    return;
  }
  ++mappingGeneration;
  for (int32_t k = 0; k <= width; ++k) BuildMaskBlock(k, width);
}

void BuildStretchBlock(int32_t width) {
  if (width < 1) return;
  ++mappingGeneration;
  MapEntry* block = mappingBlocks[width];
  for (int32_t j = 0; j < width; ++j) {
    const double d = static_cast<double>(j) / width;
    const double h = ((((1 - kTwoThirds * d) * d) + kTwoThirds) * d) * width;
    block[j] = MakeMapEntry(h, j, width);
  }
}

MapEntry MakeMapEntry(double h, int32_t j, int32_t width) {
  const int32_t left = FloorSmall(h);
  int32_t right = CeilSmall(h);
  const int32_t parity = j & 1;
  const int32_t pairStart = left - (left & 1);
  int32_t chromaA = pairStart + parity;
  // Between pixel pairs, the chroma of the same kind comes from the next pair.
  int32_t chromaB = (left < right && (left & 1)) ? pairStart + 2 + parity : chromaA;
  MapEntry entry;
  if (left < right) {
    entry.weightLeft = RoundSmall((right - h) * kWeightOne);
    entry.weightRight = RoundSmall((h - left) * kWeightOne);
  } else {
    entry.weightLeft = kWeightOne / 2;
    entry.weightRight = kWeightOne / 2;
  }
  // A sample past the line's end (the stretch's last pixel, or chroma in a line
  // of odd width) is taken from the line's last pixel of the same kind.
  if (right > width - 1) right = width - 1;
  if (chromaA > width - 1) chromaA -= 2;
  if (chromaB > width - 1) chromaB -= 2;
  entry.lumaLeft = 2 * left;
  entry.lumaRight = 2 * right;
  entry.chromaLeft = 2 * chromaA + 1;
  entry.chromaRight = 2 * chromaB + 1;
  return entry;
}

void RebuildTables(int32_t height, int32_t width) {
  const MaskSettings settings = CurrentMaskSettings();
  BuildLineWidths(settings, height, width);
  BuildMappingBlocks(settings.maskType, width);
  builtWidth = width;
  builtHeight = height;
}
