// One geometry correction: its six settings, the picture layout its tables
// are built for, the line widths and the line programs of the blocks those
// widths use. Each user makes as many as it needs; objects share nothing but
// read-only code, so two of them never rebuild each other's tables and can
// run on two threads at once. One object is used by one thread at a time.
//
// FLT_Quadrel.dll drives one object over its own static tables (every block
// of the width, their entries kept, pictures up to 768 x 576); any other
// object allocates what its layout and settings need and keeps only the line
// programs of the widths in use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "correction_tables.h"

constexpr int32_t kLargestWidth = 7680;   // pixels
constexpr int32_t kLargestHeight = 4320;  // lines

// The pixel layouts a picture may have. Packed 4:2:2 formats hold one line of
// W pixels in 2W bytes; planar 4:2:0 ones a luma plane of W x H and two
// chroma planes (or one of interleaved U, V pairs) of (W + 1) / 2 samples
// by (H + 1) / 2 lines.
enum class PictureFormat : uint8_t {
  kYuy2,  // Y0 U Y1 V
  kUyvy,  // U Y0 V Y1
  kYvyu,  // Y0 V Y1 U
  kI420,  // planes Y, U, V
  kYv12,  // planes Y, V, U
  kNv12,  // planes Y, then U V U V ...
};

bool IsPlanar(PictureFormat format);
const char* PictureFormatName(PictureFormat format);

// The six settings, with the host's names and meanings: DoOnlyMasking,
// MaskType and MaskParam1 to MaskParam4.
struct CorrectionSettings {
  int32_t maskOnly;
  int32_t maskType;
  int32_t param1;
  int32_t param2;
  int32_t param3;
  int32_t param4;
};

// What the tables depend on. With `fields`, lines 0, 2, 4 ... and lines
// 1, 3, 5 ... are corrected as two pictures of their own (the first holds
// the extra line of an odd height).
struct PictureLayout {
  PictureFormat format;
  int32_t width;
  int32_t height;
  bool fields;
};

// A picture's planes, in the format's order (packed formats use plane 0
// only); each stride is the distance in bytes from one line to the next.
struct PicturePlanes {
  uint8_t* data[3];
  ptrdiff_t stride[3];
};

struct HostTables;  // FLT_Quadrel.dll's static tables (host_tables.h)

class QuadrelCorrection {
 public:
  // Settings all 0 (the trapezoid at full width, which changes nothing), no
  // layout, nothing allocated.
  QuadrelCorrection();
  // The DLL's object, over its static tables.
  explicit QuadrelCorrection(HostTables* host);
  ~QuadrelCorrection();
  QuadrelCorrection(const QuadrelCorrection&) = delete;
  QuadrelCorrection& operator=(const QuadrelCorrection&) = delete;

  // Whether an object of this kind can take pictures of the layout at all:
  // a known format, 1 to 7680 pixels by 1 to 4320 lines (768 x 576 for the
  // DLL's object).
  bool Accepts(const PictureLayout& layout) const;

  // New settings. With a layout prepared, builds at once what they need and
  // that is not built yet (a change of mask-only builds nothing); false when
  // memory for that runs out, and the object then prepares again on the next
  // picture.
  bool SetSettings(const CorrectionSettings& settings);
  const CorrectionSettings& settings() const { return settings_; }

  // Builds the line widths and the line programs for pictures of this layout
  // with the current settings. False, with nothing prepared, when the layout
  // is not accepted or memory runs out.
  bool Prepare(const PictureLayout& layout);
  bool prepared() const { return prepared_; }
  const PictureLayout& layout() const { return layout_; }

  // Whether pictures of the prepared layout come out as they went in, byte
  // for byte, whatever they hold (for a passthrough). True when nothing is
  // prepared.
  bool ChangesNothing() const;

  // Corrects the picture in place, line 0 of each picture (or field) never
  // changed; prepares first when its layout differs from the prepared one.
  // False, with the picture untouched, when the layout cannot be prepared.
  bool Correct(const PictureLayout& layout, const PicturePlanes& planes);

  // Whether the tables are those of the non-linear stretch.
  bool IsStretch() const { return ::IsStretch(settings_.maskType); }

  // Everything the object holds for its tables, line programs and working
  // lines, in bytes (the DLL's object: its static tables).
  size_t BytesHeld() const;

 private:
  struct Impl;
  CorrectionSettings settings_;
  PictureLayout layout_;
  bool prepared_;
  Impl* impl_;
};
