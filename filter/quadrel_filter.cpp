// FLT_Quadrel: the setting variables, the change callbacks, the picture entry
// and the descriptor that the host reads. Everything here is constant-
// initialised, so loading the library builds nothing (the DLL sets up only
// its lock).
#include "quadrel_filter.h"

#include "filter_lock.h"
#include "host_tables.h"
#include "quadrel_correction.h"

int32_t DoOnlyMasking = 0;
int32_t MaskType = 0;
int32_t MaskParam1 = 0;
int32_t MaskParam2 = 0;
int32_t MaskParam3 = 0;
int32_t MaskParam4 = 0;

namespace {

CorrectionSettings SettingVariables() {
  return CorrectionSettings{DoOnlyMasking, MaskType, MaskParam1, MaskParam2, MaskParam3, MaskParam4};
}

int32_t StoreAndRebuild(int32_t* variable, int32_t value) {
  const FilterLockHold hold;
  *variable = value;
  // Before the first picture there is no size to build for; the object
  // stores the values, and that picture builds with the values stored by then.
  HostCorrection().SetSettings(SettingVariables());
  return 0;
}

const char kSection[] = "QuadrelFilter";
const char* const kMaskTypeChoices[3] = {"Trapeziod", "Complex", "Non Linear Stretch"};

// Writable: the host may write the fields whose meaning is its own.
FilterSetting filterSettings[6] = {
    {"Do Only Masking", kFilterSettingSwitch, 0, &DoOnlyMasking, 0, 0, 1, 1, 1, nullptr, kSection,
     "DoOnlyMasking", nullptr},
    {"Mask Type", kFilterSettingChoice, 0, &MaskType, 0, 0, 2, 1, 1, kMaskTypeChoices, kSection,
     "MaskType", OnMaskTypeChange},
    {"Mask Parameter 1", kFilterSettingNumber, 0, &MaskParam1, 0, 0, 100, 1, 1, nullptr, kSection,
     "MaskParam1", OnMaskParam1Change},
    {"Mask Parameter 2", kFilterSettingNumber, 0, &MaskParam2, 0, 0, 100, 1, 1, nullptr, kSection,
     "MaskParam2", OnMaskParam2Change},
    {"Mask Parameter 3", kFilterSettingNumber, 0, &MaskParam3, 0, 0, 100, 1, 1, nullptr, kSection,
     "MaskParam3", OnMaskParam3Change},
    {"Mask Parameter 4", kFilterSettingNumber, 0, &MaskParam4, 0, 0, 100, 1, 1, nullptr, kSection,
     "MaskParam4", OnMaskParam4Change},
};

const FilterPluginInfo kPluginInfo = {
    sizeof(FilterPluginInfo), 350, 450, "Quadrel Filter", "&Quadrel (experimental)", 0, 1,
    CorrectPicture, 0, 1, 0, 0, 0, 6, filterSettings, 24, 1, 1, 0x20009,
};

}  // namespace

int32_t FILTER_CDECL OnMaskTypeChange(int32_t value) { return StoreAndRebuild(&MaskType, value); }
int32_t FILTER_CDECL OnMaskParam1Change(int32_t value) { return StoreAndRebuild(&MaskParam1, value); }
int32_t FILTER_CDECL OnMaskParam2Change(int32_t value) { return StoreAndRebuild(&MaskParam2, value); }
int32_t FILTER_CDECL OnMaskParam3Change(int32_t value) { return StoreAndRebuild(&MaskParam3, value); }
int32_t FILTER_CDECL OnMaskParam4Change(int32_t value) { return StoreAndRebuild(&MaskParam4, value); }

int32_t FILTER_CDECL CorrectPicture(FilterPictureInfo* info) {
  const FilterLockHold hold;
  if (info->picture == nullptr) return kCodeOrdinary;
  QuadrelCorrection& correction = HostCorrection();
  const PictureLayout layout = {PictureFormat::kYuy2, info->width, info->height, false};
  if (!correction.prepared() || layout.width != correction.layout().width ||
      layout.height != correction.layout().height) {
    // Too large: passed unchanged, and the tables keep the size they have.
    if (!correction.Accepts(layout)) return kCodeOrdinary;
    correction.Forget();
    correction.SetSettings(SettingVariables());
    correction.Prepare(layout);
  }
  // The shape of the tables, not of MaskType: a host stores a new value
  // before it calls the callback that rebuilds the tables for it. Only
  // DoOnlyMasking, which builds nothing, is read afresh for every picture.
  CorrectionSettings settings = correction.settings();
  settings.maskOnly = DoOnlyMasking;
  correction.SetSettings(settings);
  correction.CorrectLines(layout, info->picture->lines);
  return correction.IsStretch() ? kCodeStretch : kCodeOrdinary;
}

extern "C" const FilterPluginInfo* FILTER_CDECL GetFilterPluginInfo(void) { return &kPluginInfo; }
