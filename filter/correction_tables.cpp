#include "correction_tables.h"

#if defined(__SSE2__)
#include "avx_intrinsics.h"
#endif

namespace {

constexpr double kHundredth = 0.01;
constexpr double kTwoThirds = 0.6666666666666666;
constexpr MapEntry kMaskedEntry = {kMaskedOffset, kMaskedOffset, kMaskedOffset, kMaskedOffset, 0, 0};

// floor, ceil and Round for values well inside the int32 range, such as the
// block builder's positions within a line and weights up to 1024: for them
// truncation toward zero and one step are exact, and much cheaper than the
// library calls. (Without branches: which way a weight rounds is as good as
// random.)
inline int32_t FloorSmall(double x) {
  const int32_t t = static_cast<int32_t>(x);
  return t - static_cast<int32_t>(t > x);
}
inline int32_t CeilSmall(double x) {
  const int32_t t = static_cast<int32_t>(x);
  return t + static_cast<int32_t>(t < x);
}
inline int32_t RoundSmall(double x) { return CeilSmall(x - 0.5); }

// Round(x) = ceil(x - 0.5), the nearest whole number with a half going down,
// kept within 0..limit before it becomes an integer (a negative width masks
// the whole line; NaN, which no in-range setting produces, also gives 0).
// Since limit is whole, ceil(y) > 0 exactly when y > 0 and ceil(y) > limit
// exactly when y > limit; between the two y is small enough for CeilSmall.
int32_t RoundWithin(double x, int32_t limit) {
  const double y = x - 0.5;
  if (!(y > 0.0)) return 0;
  if (y > limit) return limit > 0 ? limit : 0;
  return CeilSmall(y);
}

// (2 (50 - P) W) x 0.01. For any parameter a host can write and any width up
// to 7680 the product of whole numbers stays below 2^53, so in a double it is
// exactly the integer product, and it cannot overflow.
double WidthOfParameter(int32_t parameter, int32_t width) {
  const double product = 2.0 * (50.0 - parameter) * width;
  return product * kHundredth;
}

void BuildTrapezoidWidths(const MaskSettings& s, int32_t height, int32_t width, int32_t* lineWidths) {
  const double top = WidthOfParameter(s.param1, width);
  const double bottom = WidthOfParameter(s.param2, width);
  if (height == 1) {  // no slope; the one line is never corrected
    lineWidths[0] = RoundWithin(top, width);
    return;
  }
  const double slope = (bottom - top) / (height - 1);
  for (int32_t i = 0; i < height; ++i) lineWidths[i] = RoundWithin(i * slope + top, width);
}

void BuildComplexWidths(const MaskSettings& s, int32_t height, int32_t width, int32_t* lineWidths) {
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

// The entry rule. L = floor(h) and R = ceil(h); between pixel pairs (L odd,
// h not whole) the chroma of the output's kind comes from the next pair too.
inline MapEntry EntryOf(double h, int32_t j, int32_t width) {
  const int32_t left = FloorSmall(h);
  int32_t right = CeilSmall(h);
  const int32_t parity = j & 1;
  const int32_t pairStart = left - (left & 1);
  int32_t chromaA = pairStart + parity;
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

#if defined(__SSE2__)

// 32-bit lanes 0 and 1 from the two 64-bit lanes of a double comparison.
inline __m128i LaneMasks(__m128d comparison) {
  return _mm_shuffle_epi32(_mm_castpd_si128(comparison), _MM_SHUFFLE(3, 3, 2, 0));
}

inline __m128i Select(__m128i mask, __m128i ifSet, __m128i ifClear) {
  return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
}

// The chroma samples A and B (pixel numbers) of entries whose left luma
// samples are `left`: the pair of the left sample, with `parity` choosing its
// U or V, and the next pair when the position is not whole and the left
// sample is odd; a sample past the last pixel is taken from the pair before.
inline void ChromaSamples(__m128i left, __m128i notWhole, __m128i parity, __m128i lastPixel, __m128i* chromaA,
                          __m128i* chromaB) {
  const __m128i one = _mm_set1_epi32(1);
  const __m128i two = _mm_set1_epi32(2);
  const __m128i leftOdd = _mm_and_si128(left, one);
  const __m128i a = _mm_add_epi32(_mm_sub_epi32(left, leftOdd), parity);
  const __m128i nextPair = _mm_and_si128(notWhole, _mm_cmpeq_epi32(leftOdd, one));
  const __m128i b = _mm_add_epi32(a, _mm_and_si128(nextPair, two));
  *chromaA = _mm_sub_epi32(a, _mm_and_si128(_mm_cmpgt_epi32(a, lastPixel), two));
  *chromaB = _mm_sub_epi32(b, _mm_and_si128(_mm_cmpgt_epi32(b, lastPixel), two));
}

// Two entries from their luma offsets (left, right of the first entry, then
// of the second), chroma offsets and weights: six fields each, three stores
// of four.
inline void StoreEntryPair(MapEntry* entries, __m128i luma, __m128i chroma, __m128i weights) {
  __m128i* out = reinterpret_cast<__m128i*>(entries);
  _mm_storeu_si128(out, _mm_unpacklo_epi64(luma, chroma));
  _mm_storeu_si128(out + 1, _mm_unpacklo_epi64(weights, _mm_srli_si128(luma, 8)));
  _mm_storeu_si128(out + 2, _mm_unpackhi_epi64(chroma, weights));
}

// The entries of pixels first, first + 1, ... of a block of k >= 2, two at a
// time: the entry rule as in EntryOf, in two lanes. Returns the first pixel
// left for the one-at-a-time loop.
//
// The weights come from one value, x = (h - L) 1024 - 0.5: the right weight
// is Round((h - L) 1024) = ceil(x), and the left one, Round((R - h) 1024) =
// ceil(1023.5 - (h - L) 1024), is 1023 - floor(x). Both equal EntryOf's,
// since every step is exact: in a mask block h is 0 or at least W / 2k >=
// 0.5, so R - h and h - L are exact (R <= 2h), and so are the products by
// 1024 and the subtractions of 0.5 within 1024.
int32_t BuildEntryPairs(MapEntry* block, int32_t first, int32_t end, double margin, int32_t k, int32_t width) {
  const __m128d marginV = _mm_set1_pd(margin);
  const __m128d kV = _mm_set1_pd(k);
  const __m128d widthV = _mm_set1_pd(width);
  const __m128d weightV = _mm_set1_pd(kWeightOne);
  const __m128d halfV = _mm_set1_pd(0.5);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i lastPixel = _mm_set1_epi32(width - 1);
  const __m128i halfWeight = _mm_set1_epi32(kWeightOne / 2);
  const __m128i lastWeight = _mm_set1_epi32(kWeightOne - 1);
  // Output pixels j and j + 1 have the parities of first and first + 1.
  const __m128i parity = _mm_setr_epi32(first & 1, (first + 1) & 1, 0, 0);
  const __m128d twoV = _mm_set1_pd(2.0);
  __m128d jV = _mm_setr_pd(first, first + 1);
  int32_t j = first;
  for (; j + 2 <= end; j += 2, jV = _mm_add_pd(jV, twoV)) {
    const __m128d h = _mm_mul_pd(_mm_div_pd(_mm_sub_pd(jV, marginV), kV), widthV);
    // h >= 0: truncation is the floor; the ceil is one more unless h is whole.
    const __m128i left = _mm_cvttpd_epi32(h);
    const __m128d leftD = _mm_cvtepi32_pd(left);
    const __m128d notWholeD = _mm_cmplt_pd(leftD, h);
    const __m128i notWhole = LaneMasks(notWholeD);
    __m128i right = _mm_sub_epi32(left, notWhole);
    const __m128d x = _mm_sub_pd(_mm_mul_pd(_mm_sub_pd(h, leftD), weightV), halfV);
    const __m128i t = _mm_cvttpd_epi32(x);
    const __m128d tD = _mm_cvtepi32_pd(t);
    const __m128i ceilX = _mm_sub_epi32(t, LaneMasks(_mm_cmplt_pd(tD, x)));
    const __m128i floorX = _mm_add_epi32(t, LaneMasks(_mm_cmplt_pd(x, tD)));
    const __m128i weightLeft = Select(notWhole, _mm_sub_epi32(lastWeight, floorX), halfWeight);
    const __m128i weightRight = Select(notWhole, ceilX, halfWeight);
    __m128i chromaA, chromaB;
    ChromaSamples(left, notWhole, parity, lastPixel, &chromaA, &chromaB);
    right = Select(_mm_cmpgt_epi32(right, lastPixel), lastPixel, right);
    const __m128i luma = _mm_unpacklo_epi32(_mm_add_epi32(left, left), _mm_add_epi32(right, right));
    const __m128i chroma = _mm_unpacklo_epi32(_mm_add_epi32(_mm_add_epi32(chromaA, chromaA), one),
                                              _mm_add_epi32(_mm_add_epi32(chromaB, chromaB), one));
    StoreEntryPair(block + j, luma, chroma, _mm_unpacklo_epi32(weightLeft, weightRight));
  }
  return j;
}

// BuildEntryPairs four at a time. Floor and ceil are the processor's own
// rounding of doubles here, exact like the truncations above.
__attribute__((target("avx2"))) int32_t BuildEntryQuads(MapEntry* block, int32_t first, int32_t end, double margin,
                                                        int32_t k, int32_t width) {
  const __m256d marginV = _mm256_set1_pd(margin);
  const __m256d kV = _mm256_set1_pd(k);
  const __m256d widthV = _mm256_set1_pd(width);
  const __m256d weightV = _mm256_set1_pd(kWeightOne);
  const __m256d halfV = _mm256_set1_pd(0.5);
  const __m256d fourV = _mm256_set1_pd(4.0);
  const __m128i one = _mm_set1_epi32(1);
  const __m128i lastPixel = _mm_set1_epi32(width - 1);
  const __m128i halfWeight = _mm_set1_epi32(kWeightOne / 2);
  const __m128i lastWeight = _mm_set1_epi32(kWeightOne - 1);
  const __m128i parity = _mm_setr_epi32(first & 1, (first + 1) & 1, first & 1, (first + 1) & 1);
  __m256d jV = _mm256_setr_pd(first, first + 1, first + 2, first + 3);
  int32_t j = first;
  for (; j + 4 <= end; j += 4, jV = _mm256_add_pd(jV, fourV)) {
    const __m256d h = _mm256_mul_pd(_mm256_div_pd(_mm256_sub_pd(jV, marginV), kV), widthV);
    const __m256d leftD = _mm256_floor_pd(h);
    const __m256d rightD = _mm256_ceil_pd(h);
    const __m128i left = _mm256_cvttpd_epi32(leftD);
    __m128i right = _mm256_cvttpd_epi32(rightD);
    const __m128i notWhole = _mm_cmpgt_epi32(right, left);
    const __m256d x = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(h, leftD), weightV), halfV);
    const __m128i weightLeft =
        Select(notWhole, _mm_sub_epi32(lastWeight, _mm256_cvttpd_epi32(_mm256_floor_pd(x))), halfWeight);
    const __m128i weightRight = Select(notWhole, _mm256_cvttpd_epi32(_mm256_ceil_pd(x)), halfWeight);
    __m128i chromaA, chromaB;
    ChromaSamples(left, notWhole, parity, lastPixel, &chromaA, &chromaB);
    right = Select(_mm_cmpgt_epi32(right, lastPixel), lastPixel, right);
    const __m128i luma = _mm_add_epi32(left, left);
    const __m128i lumaRight = _mm_add_epi32(right, right);
    const __m128i chromaLeft = _mm_add_epi32(_mm_add_epi32(chromaA, chromaA), one);
    const __m128i chromaRight = _mm_add_epi32(_mm_add_epi32(chromaB, chromaB), one);
    StoreEntryPair(block + j, _mm_unpacklo_epi32(luma, lumaRight), _mm_unpacklo_epi32(chromaLeft, chromaRight),
                   _mm_unpacklo_epi32(weightLeft, weightRight));
    StoreEntryPair(block + j + 2, _mm_unpackhi_epi32(luma, lumaRight), _mm_unpackhi_epi32(chromaLeft, chromaRight),
                   _mm_unpackhi_epi32(weightLeft, weightRight));
  }
  return j;
}

// Entries from .. to - 1 masked, two at a time as three 16-byte stores.
void FillMaskedPairs(MapEntry* block, int32_t from, int32_t to) {
  const __m128i offsets = _mm_set1_epi32(kMaskedOffset);
  const __m128i weightsThenOffsets = _mm_setr_epi32(0, 0, kMaskedOffset, kMaskedOffset);
  const __m128i offsetsThenWeights = _mm_setr_epi32(kMaskedOffset, kMaskedOffset, 0, 0);
  int32_t j = from;
  for (; j + 2 <= to; j += 2) {
    __m128i* out = reinterpret_cast<__m128i*>(block + j);
    _mm_storeu_si128(out, offsets);
    _mm_storeu_si128(out + 1, weightsThenOffsets);
    _mm_storeu_si128(out + 2, offsetsThenWeights);
  }
  if (j < to) block[j] = kMaskedEntry;
}

#endif  // __SSE2__

void FillMasked(MapEntry* block, int32_t from, int32_t to, FilterForm form) {
#if defined(__SSE2__)
  if (form != FilterForm::kPortable) {
    FillMaskedPairs(block, from, to);
    return;
  }
#endif
  (void)form;
  for (int32_t j = from; j < to; ++j) block[j] = kMaskedEntry;
}

// The visible entries first .. end - 1 of a block of k >= 2: several at a
// time where the form allows, the rest one by one.
void BuildEntriesOfRun(MapEntry* block, int32_t first, int32_t end, double margin, int32_t k, int32_t width,
                         FilterForm form) {
  int32_t j = first;
#if defined(__SSE2__)
  if (form == FilterForm::kAvx2)
    j = BuildEntryQuads(block, j, end, margin, k, width);
  else if (form != FilterForm::kPortable)
    j = BuildEntryPairs(block, j, end, margin, k, width);
#endif
  (void)form;
  for (; j < end; ++j) block[j] = EntryOf(((j - margin) / k) * width, j, width);
}

// The masked entries from .. to - 1 of block k, but for those that its
// previous content (a mask block of another width) has masked already: the
// bytes come out the same, and a change of width writes far less.
void FillMaskedAnew(MapEntry* block, int32_t from, int32_t to, const VisibleRun* before, int32_t widthBefore,
                    FilterForm form) {
  if (before == nullptr) {
    FillMasked(block, from, to, form);
    return;
  }
  // Masked before: [0, before->first) and [before->end, widthBefore).
  const int32_t leftEnd = before->first < to ? before->first : to;
  const int32_t rightFirst = before->end > from ? before->end : from;
  const int32_t rightEnd = widthBefore < to ? widthBefore : to;
  int32_t keptFrom = to, keptTo = to;  // the one stretch of [from, to) that is masked already
  if (from < leftEnd) {
    keptFrom = from;
    keptTo = leftEnd;
  } else if (rightFirst < rightEnd) {
    keptFrom = rightFirst;
    keptTo = rightEnd;
  }
  FillMasked(block, from, keptFrom, form);
  FillMasked(block, keptTo, to, form);
}

// The visible entries of block k (the run `run`).
void BuildRun(int32_t k, int32_t width, VisibleRun run, FilterForm form, MapEntry* block) {
  if (k == 1) {
    for (int32_t j = run.first; j < run.end; ++j) block[j] = EntryOf((width - 1) * 0.5, j, width);
  } else {
    BuildEntriesOfRun(block, run.first, run.end, (width - k) * 0.5, k, width, form);
  }
}

}  // namespace

// Pixel j is masked when k is 0, j < margin or j > last. margin and last are
// exact halves or whole numbers, so the visible pixels are the run from
// ceil(margin) to floor(last).
VisibleRun VisibleRunOf(int32_t k, int32_t width) {
  if (k == 0) return VisibleRun{width, width};
  const double margin = (width - k) * 0.5;
  const double last = k + margin - 1;
  const int32_t first = CeilSmall(margin), end = FloorSmall(last) + 1;
  return VisibleRun{first, end < first ? first : end};
}

void BuildLineWidths(const MaskSettings& settings, int32_t height, int32_t width, int32_t* lineWidths) {
  if (height < 1) return;
  switch (settings.maskType) {
    case kMaskTrapezoid:
      BuildTrapezoidWidths(settings, height, width, lineWidths);
      break;
    case kMaskComplex:
      BuildComplexWidths(settings, height, width, lineWidths);
      break;
    default:
      for (int32_t i = 0; i < height; ++i) lineWidths[i] = width > 0 ? width : 0;
      break;
  }
}

VisibleRun BuildMaskBlock(int32_t k, int32_t width, uint32_t before, FilterForm form, MapEntry* block) {
  const VisibleRun run = VisibleRunOf(k, width);
  // A mask block of another width (content 2W' + 1) is masked where that
  // width's run leaves off.
  const int32_t widthBefore = static_cast<int32_t>(before / 2);
  const bool maskBlockBefore = before % 2 == 1 && widthBefore >= 1 && widthBefore <= kLargestWidth;
  const VisibleRun runBefore = maskBlockBefore ? VisibleRunOf(k, widthBefore) : VisibleRun{0, 0};
  const VisibleRun* known = maskBlockBefore ? &runBefore : nullptr;
  FillMaskedAnew(block, 0, run.first, known, widthBefore, form);
  BuildRun(k, width, run, form, block);
  FillMaskedAnew(block, run.end, width, known, widthBefore, form);
  return run;
}

VisibleRun BuildVisibleEntries(int32_t k, int32_t width, FilterForm form, MapEntry* block) {
  const VisibleRun run = VisibleRunOf(k, width);
  BuildRun(k, width, run, form, block);
  return run;
}

void BuildStretchBlock(int32_t width, MapEntry* block) {
  for (int32_t j = 0; j < width; ++j) {
    const double d = static_cast<double>(j) / width;
    const double h = ((((1 - kTwoThirds * d) * d) + kTwoThirds) * d) * width;
    block[j] = EntryOf(h, j, width);
  }
}

MapEntry MakeMapEntry(double h, int32_t j, int32_t width) { return EntryOf(h, j, width); }
