#include "quadrel_core_host.h"

#include <cstring>
#include <mutex>

namespace {

// The keys under which the core's descriptor lists the settings, in
// QuadrelSettingIndex order.
const char* const kSettingKeys[kQuadrelSettingCount] = {
    "DoOnlyMasking", "MaskType", "MaskParam1", "MaskParam2", "MaskParam3", "MaskParam4",
};

struct CoreSettings {
  const FilterPluginInfo* info;
  const FilterSetting* settings[kQuadrelSettingCount];  // null where the key is missing
};

const FilterSetting* FindSetting(const FilterPluginInfo* info, const char* key) {
  for (int32_t n = 0; n < info->settingCount; ++n)
    if (std::strcmp(info->settings[n].key, key) == 0) return &info->settings[n];
  return nullptr;
}

CoreSettings LookUpSettings() {
  CoreSettings core{GetFilterPluginInfo(), {}};
  for (int n = 0; n < kQuadrelSettingCount; ++n) core.settings[n] = FindSetting(core.info, kSettingKeys[n]);
  return core;
}

const CoreSettings& Core() {
  static const CoreSettings core = LookUpSettings();
  return core;
}

// Held from the first setting written to the last picture corrected. The
// core's own lock guards each of its entry points, but not the sequence.
std::mutex coreHostLock;

// As a host does: the new values are written into the variables, then the
// change callback of each value that changed is called. Writing all values
// first lets the first callback build the tables for the whole new set.
void MakeSettingsTheCores(const CoreSettings& core, const QuadrelSettings& wanted) {
  bool changed[kQuadrelSettingCount];
  for (int n = 0; n < kQuadrelSettingCount; ++n) {
    int32_t* variable = core.settings[n]->value;
    changed[n] = *variable != wanted.values[n];
    if (changed[n]) *variable = wanted.values[n];
  }
  for (int n = 0; n < kQuadrelSettingCount; ++n)
    if (changed[n] && core.settings[n]->onChange != nullptr) core.settings[n]->onChange(wanted.values[n]);
}

}  // namespace

bool QuadrelCoreHasAllSettings() {
  for (const FilterSetting* setting : Core().settings)
    if (setting == nullptr) return false;
  return true;
}

void QuadrelCorrectPictures(const QuadrelSettings& settings, FilterPictureInfo* pictures, int count) {
  const CoreSettings& core = Core();
  const std::lock_guard<std::mutex> hold(coreHostLock);
  MakeSettingsTheCores(core, settings);
  for (int n = 0; n < count; ++n) core.info->process(&pictures[n]);
}
