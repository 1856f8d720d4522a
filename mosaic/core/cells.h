// The pixel work of the mosaic: where a cell lies, how the picture planes are
// cleared, how one source pixel or block is sampled and how samples are
// written as YUY2 pairs. Plain C++: the plug-in's planes and the host's line
// tables are just bytes and pointers here.
#pragma once

#include <stdint.h>

namespace vitrel {

// A plane holds 600 lines of 1024 YUY2 pixels; so does a host's line table.
constexpr int32_t kPlaneLines = 600;
constexpr int32_t kPlanePixels = 1024;
constexpr int32_t kPlaneLineBytes = 2 * kPlanePixels;

constexpr uint8_t kClearLuma = 0x30;
constexpr uint8_t kClearChroma = 0x80;

// The rightmost four source pixels are never a sample point.
constexpr int32_t kUnsampledRightPixels = 4;

// A picture larger than the planes is composed from its top-left part that
// fits them: 1024 pixels and 600 lines.
int32_t BoundedWidth(int32_t width);
int32_t BoundedLines(int32_t lines);

// The place of one cell in the planes. `pixels` and `lines` count the samples
// a cell receives across and down; zero when nothing is drawn.
struct CellGeometry {
  int32_t left;  // always even: a cell begins at the start of a YUY2 pair
  int32_t top;
  int32_t pixels;
  int32_t lines;
};

// `width` and `lines` are those of the processed picture (bounded inside).
CellGeometry CellOf(int32_t width, int32_t lines, uint32_t rows, uint32_t columns, uint32_t cell);

// Fills the first `width` pixels of lines 0 to `lines` - 1 of one plane with
// the clear colour.
void ClearPlaneLines(uint8_t* plane, int32_t width, int32_t lines);

struct Sample {
  uint8_t luma;
  uint8_t v;
  uint8_t u;
};

// One render of one cell: the current picture's line table, the plane it is
// drawn into and the grid.
struct ShrinkJob {
  const uint8_t* const* source;
  uint8_t* plane;
  int32_t width;  // of the picture, as the host reports it
  int32_t lines;  // of one processed picture
  uint32_t rows;
  uint32_t columns;
  uint32_t cell;
  bool highQuality;
};

// The pixel at (x, y): its luma, and the chroma of its pair.
Sample SamplePixel(const uint8_t* const* source, uint32_t x, uint32_t y);

// The mean of the `columns` x `rows` block whose top-left pixel is (x, y),
// over the part of it inside a picture of `width` x `lines`.
Sample SampleBlock(const uint8_t* const* source, uint32_t x, uint32_t y, uint32_t rows, uint32_t columns,
                   int32_t width, int32_t lines);

// Writes one sample as pixel x of `line`, pairing it with the even pixel
// written just before when x is odd. `width` is the processed picture's.
void PutPixel(uint8_t* line, int32_t x, int32_t width, uint8_t luma, uint8_t v, uint8_t u);

// Shrinks the picture into the job's cell: whole pairs at a time, in the best
// form that this build has.
void ShrinkIntoCell(const ShrinkJob& job);

// The forms of that shrink, which give the same bytes: plain C++, SSE2
// vectors, which every x86 build of this project has, and AVX2 vectors.
enum class ShrinkForm : uint8_t { kPortable, kSse2, kAvx2 };

// Whether this build and this processor can run the form (AVX2 also needs an
// operating system that saves the YMM registers).
bool ShrinkFormAvailable(ShrinkForm form);

const char* ShrinkFormName(ShrinkForm form);

// The shrink in a given form, for tests and benchmarks; a form that this
// build lacks runs the portable one.
void ShrinkIntoCellAs(ShrinkForm form, const ShrinkJob& job);

// The same, one SamplePixel or SampleBlock and one PutPixel for each sample,
// in the order of the procedure; the fast routine must match it byte for byte.
void ShrinkIntoCellReference(const ShrinkJob& job);

}  // namespace vitrel
