// Arbitrary picture sizes, grids, cells, qualities and parities through the
// clear and the render of one cell, as the plug-in makes them: every access
// stays inside the planes and the source picture, whose lines are allocated
// at exactly their size, and the fast render matches the reference in every
// form that the processor runs.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/cells.h"

namespace {

constexpr size_t kPlaneBytes = size_t(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes;
constexpr int32_t kLargestWidth = 3000;

struct Picture {
  std::vector<std::unique_ptr<uint8_t[]>> storage;
  const uint8_t* table[vitrel::kPlaneLines] = {};  // the host's table: 600 line pointers
};

// Lines of exactly 2 * width bytes, as many as the table can point at, cut
// from a fixed pattern at an offset that the input chooses.
void FillPicture(Picture& picture, int32_t width, int32_t lines, FuzzedDataProvider& input) {
  static uint8_t pattern[2 * kLargestWidth + 256 + 600];
  static bool patterned = false;
  if (!patterned) {
    uint32_t state = 12345;
    for (uint8_t& byte : pattern) byte = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    patterned = true;
  }
  const size_t lineBytes = width > 0 ? size_t(2) * width : 0;
  const uint8_t offset = input.ConsumeIntegral<uint8_t>();
  for (int32_t y = 0; y < lines && y < vitrel::kPlaneLines; ++y) {
    picture.storage.emplace_back(new uint8_t[lineBytes ? lineBytes : 1]);
    memcpy(picture.storage.back().get(), pattern + offset + y, lineBytes);
    picture.table[y] = picture.storage.back().get();
  }
}

// Nothing is written past the bounded width of a line or below the last line
// of the processed picture: those bytes of a plane stay as they were (zero).
bool UntouchedOutside(const uint8_t* plane, int32_t width, int32_t lines) {
  static const uint8_t zeros[vitrel::kPlaneLineBytes] = {};
  const int32_t drawnBytes = 2 * (width > 0 ? vitrel::BoundedWidth(width) : 0);
  for (int32_t y = 0; y < vitrel::kPlaneLines; ++y) {
    const int32_t from = y < lines ? drawnBytes : 0;
    const uint8_t* line = plane + size_t(y) * vitrel::kPlaneLineBytes;
    if (memcmp(line + from, zeros, vitrel::kPlaneLineBytes - from) != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int32_t width = input.ConsumeIntegralInRange<int32_t>(-8, kLargestWidth);
  const int32_t frameHeight = input.ConsumeIntegralInRange<int32_t>(-8, 1300);
  const bool interlaced = input.ConsumeBool();
  const uint32_t rows = input.ConsumeIntegralInRange<uint32_t>(1, 10);
  const uint32_t columns = input.ConsumeIntegralInRange<uint32_t>(1, 10);
  const uint32_t cell = input.ConsumeIntegralInRange<uint32_t>(0, rows * columns - 1);
  const bool highQuality = input.ConsumeBool();
  const int parity = input.ConsumeBool() ? 1 : 0;

  // The plug-in's processed picture: a field of an interlaced frame is half
  // its height, and no more lines than its planes and tables hold.
  const int32_t lines = vitrel::BoundedLines(interlaced ? frameHeight / 2 : frameHeight);

  Picture picture;
  FillPicture(picture, width, lines, input);

  std::unique_ptr<uint8_t[]> planes[2] = {std::unique_ptr<uint8_t[]>(new uint8_t[kPlaneBytes]),
                                          std::unique_ptr<uint8_t[]>(new uint8_t[kPlaneBytes])};
  for (auto& plane : planes) {
    memset(plane.get(), 0, kPlaneBytes);
    vitrel::ClearPlaneLines(plane.get(), width, lines);
  }
  std::unique_ptr<uint8_t[]> reference(new uint8_t[kPlaneBytes]);
  std::unique_ptr<uint8_t[]> inForm(new uint8_t[kPlaneBytes]);
  memcpy(reference.get(), planes[parity].get(), kPlaneBytes);
  memcpy(inForm.get(), planes[parity].get(), kPlaneBytes);

  vitrel::ShrinkJob job{picture.table, planes[parity].get(), width, lines, rows, columns, cell, highQuality};
  vitrel::ShrinkIntoCell(job);
  job.plane = reference.get();
  vitrel::ShrinkIntoCellReference(job);
  if (memcmp(planes[parity].get(), reference.get(), kPlaneBytes) != 0) abort();
  for (auto& plane : planes)
    if (!UntouchedOutside(plane.get(), width, lines)) abort();

  // Every other form that this processor runs gives the same bytes.
  job.plane = inForm.get();
  for (auto form : {vitrel::ShrinkForm::kPortable, vitrel::ShrinkForm::kSse2, vitrel::ShrinkForm::kAvx2}) {
    if (!vitrel::ShrinkFormAvailable(form)) continue;
    vitrel::ShrinkIntoCellAs(form, job);
    if (memcmp(inForm.get(), reference.get(), kPlaneBytes) != 0) abort();
  }
  return 0;
}
