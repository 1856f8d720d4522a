// The wall behind the vitrelmosaic element: which source each cell shows,
// the zapping run through more sources than cells, the planes that keep each
// cell's last picture from one output frame to the next, and the cell under
// a point of the output picture. Plain C++ on X_Vitrel's compositor core; the
// element hands it its pads as numbers and its pictures as bytes.
#pragma once

#include <stdint.h>

#include <vector>

#include "core/cells.h"
#include "core/settings.h"

namespace vitrelmosaic {

constexpr uint32_t kMaxCells = vitrel::kMaxGrid * vitrel::kMaxGrid;
constexpr int32_t kNoSource = -1;

// Where the passes of a run begin: with the source after the one the last
// step took, so that the passes go on through all sources, or with the first
// source again at every pass over the grid.
enum class PassStart { kNextSource = 0, kFirstSource = 1 };

struct WallSettings {
  uint32_t rows;
  uint32_t columns;
  bool highQuality;
  uint32_t zapTimeMs;  // 0: no run
  PassStart passStart;
};

// The output picture. A frame of two fields (interlaced) is composed field
// by field, each field in its own plane, as the plug-in composes the fields
// the host hands it; lines 0, 2, ... are the first field.
struct PictureShape {
  int32_t width;
  int32_t height;
  bool interlaced;

  int fields() const { return interlaced ? 2 : 1; }
  int32_t fieldLines(int field) const { return interlaced ? (height + 1 - field) / 2 : height; }
  bool operator==(const PictureShape& o) const {
    return width == o.width && height == o.height && interlaced == o.interlaced;
  }
};

// One sink pad as the wall sees it: the number in its name and its `cell`.
struct Source {
  uint32_t index;
  uint32_t cell;
};

// What the last output frame showed, for mapping a point to a cell: a
// snapshot that the navigation events read while the wall goes on.
struct WallView {
  PictureShape shape;
  uint32_t rows;
  uint32_t columns;
  int32_t sourceOfCell[kMaxCells];
  bool whole;  // a source shown whole, not the mosaic
};

// The cell of the mosaic that shows the point (in output pixels), or -1 when
// the point lies in none: outside the picture, in the unsampled strip at the
// right or below the last row. Where two cells overlap by a pixel or a line,
// the later one holds it, as it is drawn last.
int32_t CellAt(const WallView& view, double x, double y);

class Wall {
 public:
  Wall();

  // A new grid or picture clears the planes and begins a run again.
  void Configure(const WallSettings& settings, const PictureShape& shape);

  // Decides what the output frame at running time `now` (ns) shows.
  // `sources` are sorted by index; with `hold`, a run does not step (a
  // source is shown whole and the wall is not seen).
  void Plan(const std::vector<Source>& sources, uint64_t now, bool hold);

  int32_t SourceOfCell(uint32_t cell) const { return sourceOfCell_[cell]; }
  uint32_t cells() const { return settings_.rows * settings_.columns; }
  // Whether the cell is drawn from its source's pictures: every cell that
  // has a source, or during a run only the run's cell.
  bool IsLive(uint32_t cell) const;
  // The source the run's next step gives its cell, whose pictures the
  // element prepares ahead; kNoSource without a run.
  int32_t UpcomingSource() const { return upcoming_; }

  // Shrinks one picture of the output's shape (YUY2 lines `stride` bytes
  // apart) into the cell, field by field.
  void DrawCell(uint32_t cell, const uint8_t* picture, int32_t stride);
  // Keeps the picture of a source that is to be shown whole.
  void KeepWhole(int32_t source, const uint8_t* picture, int32_t stride);
  bool HasWhole(int32_t source) const { return source != kNoSource && wholeSource_ == source; }
  void DropWhole() { wholeSource_ = kNoSource; }

  void CopyMosaicOut(uint8_t* picture, int32_t stride) const;
  void CopyWholeOut(uint8_t* picture, int32_t stride) const;

  void FillView(WallView* view, bool whole) const;

 private:
  struct Run {
    bool active;
    uint32_t cell;
    uint64_t lastStep;
    int32_t lastSource;
  };

  uint8_t* plane(int field) { return &planes_[static_cast<size_t>(field) * kPlaneBytes]; }
  const uint8_t* plane(int field) const { return &planes_[static_cast<size_t>(field) * kPlaneBytes]; }
  void ClearPlanes();
  void ClearCell(uint32_t cell);
  void PlaceByCell(const std::vector<Source>& sources);
  void StepRun(const std::vector<Source>& sources, uint64_t now, bool hold);
  int32_t NextSource(const std::vector<Source>& sources, uint32_t cell) const;
  // The line table of one field of a picture in `lines_`.
  const uint8_t* const* FieldLines(const uint8_t* picture, int32_t stride, int field);

  static constexpr size_t kPlaneBytes = static_cast<size_t>(vitrel::kPlaneLines) * vitrel::kPlaneLineBytes;

  WallSettings settings_;
  PictureShape shape_;
  Run run_;
  int32_t sourceOfCell_[kMaxCells];
  int32_t upcoming_;
  // Two planes (one a field) and a whole picture in the planes' layout.
  std::vector<uint8_t> planes_;
  std::vector<uint8_t> whole_;
  int32_t wholeSource_;
  const uint8_t* lines_[vitrel::kPlaneLines];
};

}  // namespace vitrelmosaic
