/*
 * Lets several elements share one filter core whose settings are variables common to the whole
 * process. SetSettings only stores values in the element's own state; Correct builds a line table
 * for the picture, takes the lock, brings the core's variables in line with those values and has
 * the core process the picture in place.
 */
#include "quadrel_core_host.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "correction_tables.h"
#include "filter_plugin_info.h"

namespace {

// The keys under which the core's descriptor lists the settings, in
// QuadrelSettingIndex order.
const char* const kSettingKeys[kQuadrelSettingCount] = {
    "DoOnlyMasking", "MaskType", "MaskParam1", "MaskParam2", "MaskParam3", "MaskParam4",
};

// Returns nullptr for an unknown key. MakeSettingsTheCores dereferences the results, so the
// strings in kSettingKeys must match the descriptor's keys exactly.
const FilterSetting* FindSetting(const FilterPluginInfo* info, const char* key) {
  for (int32_t n = 0; n < info->settingCount; ++n)
    if (std::strcmp(info->settings[n].key, key) == 0) return &info->settings[n];
  return nullptr;
}

struct CoreSettings {
  const FilterPluginInfo* info;
  const FilterSetting* settings[kQuadrelSettingCount];
};

const CoreSettings& Core() {
  static const CoreSettings core = [] {
    CoreSettings c{GetFilterPluginInfo(), {}};
    for (int n = 0; n < kQuadrelSettingCount; ++n) c.settings[n] = FindSetting(c.info, kSettingKeys[n]);
    return c;
  }();
  return core;
}

std::mutex coreHostLock;

// Compares with the core's variables, not with this element's last values, because another element
// may have set them since. The new values are all written before the first onChange runs, so a
// callback that reads other settings sees the complete new set.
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

bool QuadrelSettings::operator==(const QuadrelSettings& other) const {
  return std::memcmp(values, other.values, sizeof values) == 0;
}

struct ElementCorrection::State {
  QuadrelSettings settings{};
  std::vector<uint8_t*> lines;
};

ElementCorrection::ElementCorrection() : state_(new State) {}
ElementCorrection::~ElementCorrection() { delete state_; }

void ElementCorrection::SetSettings(const QuadrelSettings& settings) { state_->settings = settings; }

// The size plays no part. For the complex mask, parameters 2 and 3 at 0 with parameter 1 at 5 give
// true if parameter 4 is 0, and false if it is 1.
bool ElementCorrection::ChangesNothing(int32_t, int32_t) const {
  const int32_t* v = state_->settings.values;
  switch (v[kQuadrelMaskType]) {
    case kMaskTrapezoid: return v[kQuadrelParam1] == 0 && v[kQuadrelParam2] == 0;
    case kMaskComplex:
      return v[kQuadrelParam2] == 0 && v[kQuadrelParam3] == 0 && (v[kQuadrelParam1] == 0 || v[kQuadrelParam4] == 0);
    default: return v[kQuadrelMaskOnly] != 0;
  }
}

void ElementCorrection::Correct(const PicturePlanes& p) {
  if (p.format != PictureFormat::kYuy2) return;
  state_->lines.resize(p.height);
  for (int32_t i = 0; i < p.height; ++i) state_->lines[i] = p.data[0] + static_cast<ptrdiff_t>(i) * p.stride[0];
  FilterPicture picture{state_->lines.data()};
  FilterPictureInfo info{};
  info.picture = &picture;
  info.width = p.width;
  info.height = p.height;
  const CoreSettings& core = Core();
  // Held from the change of settings until process returns; otherwise another element could switch
  // the settings in the middle of a picture.
  const std::lock_guard<std::mutex> hold(coreHostLock);
  MakeSettingsTheCores(core, state_->settings);
  core.info->process(&info);
}

int32_t QuadrelMaxWidth() { return kMaxWidth; }
int32_t QuadrelMaxHeight() { return kMaxHeight; }
bool QuadrelTakesFormat(PictureFormat format) { return format == PictureFormat::kYuy2; }
