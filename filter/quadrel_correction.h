// One geometry correction: its six settings, the picture layout its tables
// are built for, the line widths and the line programs of the blocks those
// widths use. Each user makes as many as it needs; objects share nothing but
// read-only code, so two of them never rebuild each other's tables and can
// run on two threads at once. One object is used by one thread at a time.
//
// FLT_Quadrel.dll drives one object over its own static tables (every block
// of the width, their entries kept, pictures up to 768 x 576, the programs
// of blocks that no line uses derived a slice a picture); any other
// object allocates what its layout and settings need and keeps only line
// programs: those of the widths in use, those of widths used before, and
// those that its pictures build ahead a slice at a time, while it holds no
// more than its bound (24 MB up to 1920 x 1080, 64 MB at 3840 x 2160), so
// that going back to earlier settings, and once every mask block is built
// any change of a mask's parameters, builds nothing.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "correction_tables.h"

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

inline bool IsPlanar(PictureFormat format) {
  return format == PictureFormat::kI420 || format == PictureFormat::kYv12 || format == PictureFormat::kNv12;
}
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
enum class LineProgramForm : uint8_t;  // line_pass.h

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
  // with the current settings. False when the layout is not accepted (and
  // nothing changes) or memory runs out (and nothing is prepared).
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
  // The same for a packed picture given as the table of its lines' starts,
  // as the host hands pictures over.
  bool CorrectLines(const PictureLayout& layout, uint8_t* const* lines);

  // Builds the next slice of the mask blocks that no line uses yet, the
  // nearest to those in use first, while the object stays within its bound.
  // Every picture of a layout prepared before it does so after its pass (a
  // user that passes pictures by untouched may call it for them), so that
  // once all are built no change of a mask's parameters builds anything,
  // while the picture that prepares and each change of settings build only
  // what their lines use. The DLL's object, whose blocks are all built with
  // their entries, so derives the programs of the blocks no line uses. False
  // once nothing is left to build until the next change of settings or
  // layout.
  bool BuildAhead();
  // Whether blocks are left to build ahead.
  bool BuildingAhead() const;

  // Whether the tables are those of the non-linear stretch.
  bool IsStretch() const { return ::IsStretch(settings_.maskType); }

  // Everything the object holds for its tables, line programs and working
  // lines, in bytes (the DLL's object: its static tables).
  size_t BytesHeld() const;

  // For the DLL and for tests: forgets the prepared layout, keeping what the
  // tables hold, so that the next picture prepares again.
  void Forget();
  // For tests and benchmarks: the programs in the form now active
  // (ForceFilterForm), and the form of block k's program.
  void DerivePrograms();
  LineProgramForm ProgramFormOf(int32_t k) const;

 private:
  struct Impl;
  struct Lines;
  void BuildWidths();
  void MarkNeededBlocks();
  bool BuildHostBlocks();
  bool BuildOwnBlocks();
  bool Build();
  // Prepares unless prepared for the layout already (*preparedBefore).
  bool PrepareFor(const PictureLayout& layout, bool* preparedBefore);
  const struct LineProgram* ProgramOf(int32_t k, bool wideOnly) const;
  void CorrectYuy2Line(uint8_t* line, int32_t k);
  void CorrectPackedLine(uint8_t* line, int32_t k);
  void CorrectLumaLine(uint8_t* luma, int32_t k);
  void CorrectLumaAndChroma(uint8_t* luma, uint8_t* u, uint8_t* v, uint8_t* uv, int32_t k);
  void CorrectLumaAndUAndV(const struct LineProgram& program, uint8_t* luma, uint8_t* u, uint8_t* v,
                           uint8_t* next);
  void CorrectPrepared(const Lines& lines);

  CorrectionSettings settings_;
  PictureLayout layout_;
  bool prepared_;
  Impl* impl_;
};
