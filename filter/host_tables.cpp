/*
 * Keeps the tables of the one correction object in static arrays and gives tests and benchmarks
 * access to them. HostCorrection places the object in static storage on its first call and hands
 * it pointers to the arrays; the table builders write the same arrays directly. Forgetting,
 * deriving and changing the form take the filter lock themselves, while the builders and the
 * queries take none.
 */
#include "host_tables.h"

#include <string.h>

#include "filter_lock.h"
#include "placement_new.h"
#include "quadrel_correction.h"
#include "quadrel_filter.h"

int32_t lineWidths[kMaxHeight];
MapEntry mappingBlocks[kMaxWidth + 1][kMaxWidth];
uint32_t blockContent[kMaxWidth + 1];

namespace {

int32_t lineOrder[kMaxHeight];
int32_t lineOrderEntries[kOrderEntriesPerBlock * (kMaxWidth + 1)];
BlockProgram programs[kMaxWidth + 1];
// Programs are laid out at offsets rounded up to 32 bytes and read with aligned loads. As 9216 is
// 288 x 32, every block's row starts aligned, not just the first.
alignas(32) uint8_t programStorage[kMaxWidth + 1][kHostProgramBytes];
alignas(32) uint8_t planes[line_programs::kWorkPlaneBytes];
uint8_t scratchLine[2 * kMaxWidth];
uint8_t neededBlocks[kMaxWidth + 1];
int32_t aheadOrder[kMaxWidth + 1];
uint8_t aheadSeen[kMaxWidth + 1];
alignas(16) uint8_t correctionState[kHostStateBytes];
alignas(QuadrelCorrection) uint8_t correctionStorage[sizeof(QuadrelCorrection)];
QuadrelCorrection* hostCorrection = nullptr;

// Filled by position: several members share a type, so two swapped arrays would still compile.
HostTables hostTables = {lineWidths,   lineOrder,      lineOrderEntries, mappingBlocks, blockContent,
                         programs,     programStorage, planes,           scratchLine,   neededBlocks,
                         aheadOrder,   aheadSeen,      correctionState};

}  // namespace

QuadrelCorrection& HostCorrection() {
  if (hostCorrection == nullptr) hostCorrection = new (correctionStorage) QuadrelCorrection(&hostTables);
  return *hostCorrection;
}

void BuildLineWidths(int32_t height, int32_t width) {
  BuildLineWidths(MaskSettings{MaskType, MaskParam1, MaskParam2, MaskParam3, MaskParam4}, height, width, lineWidths);
}

void BuildMappingBlocks(int32_t width) { BuildMappingBlocks(MaskType, width); }

void BuildMappingBlocks(int32_t maskType, int32_t width) {
  if (width < 1) return;
  if (IsStretch(maskType)) {
    BuildStretchBlock(width, mappingBlocks[width]);
    blockContent[width] = StretchBlockContent(width);
    return;
  }
  const FilterForm form = ActiveFilterForm();
  for (int32_t k = 0; k <= width; ++k) {
    // The old content goes in before the next line replaces it, since it tells what the block held
    // until now.
    BuildMaskBlock(k, width, blockContent[k], form, mappingBlocks[k]);
    blockContent[k] = MaskBlockContent(width);
  }
}

int32_t BuiltWidth() { return HostCorrection().prepared() ? HostCorrection().layout().width : -1; }
int32_t BuiltHeight() { return HostCorrection().prepared() ? HostCorrection().layout().height : -1; }

MaskSettings BuiltSettings() {
  const CorrectionSettings& s = HostCorrection().settings();
  return MaskSettings{s.maskType, s.param1, s.param2, s.param3, s.param4};
}

// The std::mutex form of the lock is not recursive, so the caller must not hold it already.
void ForgetBuiltTables(bool forgetBlocks) {
  const FilterLockHold hold;
  QuadrelCorrection& correction = HostCorrection();
  correction.Forget();
  correction.SetSettings(CorrectionSettings{});
  if (forgetBlocks) {
    memset(blockContent, 0, sizeof blockContent);
    for (BlockProgram& program : programs) program.content = 0;
  }
}

void DeriveLinePrograms() {
  const FilterLockHold hold;
  HostCorrection().DerivePrograms();
}

LineProgramForm LineProgramFormOf(int32_t k) { return HostCorrection().ProgramFormOf(k); }

bool ForceFilterForm(FilterForm form) {
  const FilterLockHold hold;
  if (!SetForcedFilterForm(form)) return false;
  // Derived within the same lock hold, so that no picture pass falls between the change of form
  // and the new programs.
  HostCorrection().DerivePrograms();
  return true;
}

void UseBestFilterForm() {
  const FilterLockHold hold;
  ClearForcedFilterForm();
  HostCorrection().DerivePrograms();
}
