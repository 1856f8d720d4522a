/*
 * Decides which source stands in which cell of a mosaic and keeps the cells' last pictures in one
 * plane per field. Configure sets grid and shape; Plan then either places sources by their cell
 * number or advances a timed run through them. DrawCell shrinks pictures into the planes and
 * CopyMosaicOut weaves them back into a frame, while KeepWhole and CopyWholeOut carry a full-size
 * picture past the planes. FillView copies the layout out for CellAt.
 */
#include "gstvitrelmosaic_wall.h"

#include <math.h>
#include <string.h>

namespace vitrelmosaic {

namespace {

constexpr uint64_t kNanosecondsPerMs = 1000000;

bool Within(int32_t value, int32_t start, int32_t count) { return value >= start && value < start + count; }

}  // namespace

// Does not look at view.whole, so the caller has to check that flag before taking the answer as
// what is on screen.
int32_t CellAt(const WallView& view, double x, double y) {
  const PictureShape& shape = view.shape;
  // The negated form also turns away NaN, for which these comparisons are false.
  if (!(x >= 0 && y >= 0 && x < shape.width && y < shape.height)) return -1;
  const int32_t px = static_cast<int32_t>(floor(x));
  // The cells of an interlaced picture are laid out in field lines.
  const int32_t line = shape.interlaced ? static_cast<int32_t>(floor(y)) / 2 : static_cast<int32_t>(floor(y));
  const int32_t lines = shape.fieldLines(0);
  int32_t column = -1, row = -1;
  for (int32_t c = static_cast<int32_t>(view.columns) - 1; c >= 0 && column < 0; --c) {
    // Cells are numbered row by row, so c alone names a cell of row 0, whose left edge and width
    // stand for the column; below, r * columns names the first cell of row r.
    const vitrel::CellGeometry g = vitrel::CellOf(shape.width, lines, view.rows, view.columns, c);
    if (Within(px, g.left, g.pixels)) column = c;
  }
  for (int32_t r = static_cast<int32_t>(view.rows) - 1; r >= 0 && row < 0; --r) {
    const vitrel::CellGeometry g = vitrel::CellOf(shape.width, lines, view.rows, view.columns, r * view.columns);
    if (Within(line, g.top, g.lines)) row = r;
  }
  if (column < 0 || row < 0) return -1;
  return row * static_cast<int32_t>(view.columns) + column;
}

Wall::Wall()
    : settings_{0, 0, false, 0, PassStart::kNextSource},
      shape_{0, 0, false},
      run_{false, 0, 0, kNoSource},
      upcoming_(kNoSource),
      planes_(2 * kPlaneBytes),
      whole_(kPlaneBytes),
      wholeSource_(kNoSource) {
  for (auto& source : sourceOfCell_) source = kNoSource;
}

void Wall::Configure(const WallSettings& settings, const PictureShape& shape) {
  // Compared before settings_ is overwritten. A change of quality, zap time or pass start alone
  // keeps the planes and the run.
  const bool newGrid = settings.rows != settings_.rows || settings.columns != settings_.columns;
  settings_ = settings;
  if (!newGrid && shape == shape_) return;
  shape_ = shape;
  for (auto& source : sourceOfCell_) source = kNoSource;
  run_.active = false;
  wholeSource_ = kNoSource;
  ClearPlanes();
}

void Wall::Plan(const std::vector<Source>& sources, uint64_t now, bool hold) {
  int32_t before[kMaxCells];
  // Tells cells that lose their source in this call from those that had none. A cell that merely
  // changes source is not cleared and keeps its old picture until the new one is drawn.
  memcpy(before, sourceOfCell_, sizeof before);
  upcoming_ = kNoSource;
  // More sources than cells also means the list is not empty, which StepRun needs for
  // sources.front().
  if (settings_.zapTimeMs > 0 && sources.size() > cells()) {
    StepRun(sources, now, hold);
  } else {
    run_.active = false;
    PlaceByCell(sources);
  }
  // A cell whose source has gone shows the clear colour again.
  for (uint32_t c = 0; c < cells(); ++c)
    if (before[c] != kNoSource && sourceOfCell_[c] == kNoSource) ClearCell(c);
}

bool Wall::IsLive(uint32_t cell) const {
  if (sourceOfCell_[cell] == kNoSource) return false;
  return !run_.active || cell == run_.cell;
}

// Each source in the cell its `cell` names; of two in one cell, the later.
void Wall::PlaceByCell(const std::vector<Source>& sources) {
  for (auto& source : sourceOfCell_) source = kNoSource;
  for (const Source& s : sources)
    if (s.cell < cells()) sourceOfCell_[s.cell] = static_cast<int32_t>(s.index);
}

// The plug-in's run through the channels, with sources for channels: it
// begins on a clear wall with the first source in cell 0, and every
// zap-time the next cell in cell order takes the next source. Only the run's
// cell follows its source; the others keep the picture they were left with.
void Wall::StepRun(const std::vector<Source>& sources, uint64_t now, bool hold) {
  if (!run_.active) {
    run_ = Run{true, 0, now, kNoSource};
    for (auto& source : sourceOfCell_) source = kNoSource;
    ClearPlanes();
    run_.lastSource = sourceOfCell_[0] = static_cast<int32_t>(sources.front().index);
  } else if (hold || now < run_.lastStep) {
    // Moves the start of the interval along, so a full zap time passes after a hold, and a clock
    // that went back cannot make the unsigned difference below wrap to a huge value.
    run_.lastStep = now;
  } else if (now - run_.lastStep >= settings_.zapTimeMs * kNanosecondsPerMs) {
    // One step a call, however late it comes. With kNextSource, 4 cells and sources 0 to 5, cells
    // 0 to 3 take 0 to 3, then cell 0 takes 4, cell 1 takes 5 and cell 2 starts over with 0.
    run_.cell = (run_.cell + 1) % cells();
    run_.lastSource = sourceOfCell_[run_.cell] = NextSource(sources, run_.cell);
    run_.lastStep = now;
  }
  // A cell whose source has gone keeps no source until its turn comes.
  for (auto& cellSource : sourceOfCell_) {
    bool present = false;
    for (const Source& s : sources) present = present || static_cast<int32_t>(s.index) == cellSource;
    if (!present) cellSource = kNoSource;
  }
  upcoming_ = NextSource(sources, (run_.cell + 1) % cells());
}

// Takes the first index above lastSource in the sorted list, so it still works when that last
// source has gone. With kFirstSource, 4 cells and sources 0 to 5, a pass gives 0, 1, 2, 3 and then
// begins at 0 again.
int32_t Wall::NextSource(const std::vector<Source>& sources, uint32_t cell) const {
  if (settings_.passStart == PassStart::kFirstSource && cell == 0) return static_cast<int32_t>(sources.front().index);
  for (const Source& s : sources)
    if (static_cast<int32_t>(s.index) > run_.lastSource) return static_cast<int32_t>(s.index);
  return static_cast<int32_t>(sources.front().index);
}

void Wall::ClearPlanes() {
  for (int f = 0; f < shape_.fields(); ++f) vitrel::ClearPlaneLines(plane(f), shape_.width, shape_.fieldLines(f));
}

// The cell and the pixel after it, which the odd last sample of a line also
// writes.
void Wall::ClearCell(uint32_t cell) {
  for (int f = 0; f < shape_.fields(); ++f) {
    const vitrel::CellGeometry g =
        vitrel::CellOf(shape_.width, shape_.fieldLines(f), settings_.rows, settings_.columns, cell);
    // A cell that ends at the right edge gets no extra pixel, as that would lie outside the
    // picture.
    const int32_t pixels = g.left + g.pixels < shape_.width ? g.pixels + 1 : g.pixels;
    vitrel::ClearPlaneLines(plane(f) + g.top * vitrel::kPlaneLineBytes + 2 * g.left, pixels, g.lines);
  }
}

const uint8_t* const* Wall::FieldLines(const uint8_t* picture, int32_t stride, int field) {
  const int32_t step = shape_.interlaced ? 2 : 1;
  const int32_t lines = vitrel::BoundedLines(shape_.fieldLines(field));
  for (int32_t i = 0; i < lines; ++i) lines_[i] = picture + static_cast<ptrdiff_t>(i * step + field) * stride;
  return lines_;
}

void Wall::DrawCell(uint32_t cell, const uint8_t* picture, int32_t stride) {
  for (int f = 0; f < shape_.fields(); ++f) {
    const vitrel::ShrinkJob job{FieldLines(picture, stride, f),
                                plane(f),
                                shape_.width,
                                shape_.fieldLines(f),
                                settings_.rows,
                                settings_.columns,
                                cell,
                                settings_.highQuality};
    vitrel::ShrinkIntoCell(job);
  }
}

// Lines are stored in frame order, not split by field, so CopyWholeOut needs no parity test.
void Wall::KeepWhole(int32_t source, const uint8_t* picture, int32_t stride) {
  const int32_t lines = vitrel::BoundedLines(shape_.height);
  const size_t bytes = 2 * static_cast<size_t>(vitrel::BoundedWidth(shape_.width));
  for (int32_t y = 0; y < lines; ++y)
    memcpy(&whole_[static_cast<size_t>(y) * vitrel::kPlaneLineBytes], picture + static_cast<ptrdiff_t>(y) * stride,
           bytes);
  wholeSource_ = source;
}

void Wall::CopyMosaicOut(uint8_t* picture, int32_t stride) const {
  const size_t bytes = 2 * static_cast<size_t>(shape_.width);
  for (int32_t y = 0; y < shape_.height; ++y) {
    const int field = shape_.interlaced ? y & 1 : 0;
    const int32_t line = shape_.interlaced ? y / 2 : y;
    memcpy(picture + static_cast<ptrdiff_t>(y) * stride, plane(field) + line * vitrel::kPlaneLineBytes, bytes);
  }
}

void Wall::CopyWholeOut(uint8_t* picture, int32_t stride) const {
  const size_t bytes = 2 * static_cast<size_t>(shape_.width);
  for (int32_t y = 0; y < shape_.height; ++y)
    memcpy(picture + static_cast<ptrdiff_t>(y) * stride, &whole_[static_cast<size_t>(y) * vitrel::kPlaneLineBytes],
           bytes);
}

void Wall::FillView(WallView* view, bool whole) const {
  view->shape = shape_;
  view->rows = settings_.rows;
  view->columns = settings_.columns;
  memcpy(view->sourceOfCell, sourceOfCell_, sizeof sourceOfCell_);
  view->whole = whole;
}

}  // namespace vitrelmosaic
