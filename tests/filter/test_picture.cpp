/*
 * Holds a pseudo-random picture with a separate buffer for each line, hashes or compares its
 * contents, and hands settings to the filter through its descriptor. The constructors fill or copy
 * the lines and then link the host's records to them. Those records point into the object itself,
 * so relinking has to follow whatever moves a line's buffer.
 */
#include "test_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

TestPicture::TestPicture(int32_t width, int32_t height, uint32_t seed)
    : width_(width), height_(height), lines_(height, std::vector<uint8_t>(2 * static_cast<size_t>(width))) {
  uint32_t state = seed * 2654435761u + 1;
  for (auto& line : lines_)
    for (auto& byte : line) {
      state ^= state << 13;
      state ^= state >> 17;
      state ^= state << 5;
      byte = static_cast<uint8_t>(state >> 24);
    }
  Link();
}

// Only the contents are copied; copied pointers would still lead to the other picture's lines, and
// a filter run on the copy would change the original.
TestPicture::TestPicture(const TestPicture& other)
    : width_(other.width_), height_(other.height_), lines_(other.lines_) {
  Link();
}

// Builds the pointer table completely before taking its address, since push_back may move it.
void TestPicture::Link() {
  pointers_.clear();
  for (auto& line : lines_) pointers_.push_back(line.data());
  picture_.lines = pointers_.data();
  info_ = FilterPictureInfo{};
  info_.picture = &picture_;
  info_.width = width_;
  info_.height = height_;
}

// Compares as many lines as this picture has, so the other must have at least that many.
int32_t TestPicture::FirstDifferentLine(const TestPicture& other) const {
  for (int32_t i = 0; i < height_; ++i)
    if (lines_[i] != other.lines_[i]) return i;
  return -1;
}

void TestPicture::FoldInto(uint32_t* hash) const {
  for (const auto& line : lines_) FoldBytes(hash, line.data(), line.size());
}

void FoldBytes(uint32_t* hash, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    *hash ^= bytes[i];
    *hash *= 16777619u;
  }
}

void FoldWord(uint32_t* hash, int32_t word) {
  const uint32_t w = static_cast<uint32_t>(word);
  // Split by shifts, low byte first, so the hash does not depend on the machine's byte order:
  // 0x01020304 is folded as 04, 03, 02, 01.
  const uint8_t bytes[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                            static_cast<uint8_t>(w >> 24)};
  FoldBytes(hash, bytes, 4);
}

void ApplySettings(const FilterPluginInfo* info, const FilterSettings& settings) {
  const struct {
    const char* key;
    int32_t value;
  } values[] = {
      {"DoOnlyMasking", settings.doOnlyMasking}, {"MaskType", settings.maskType},
      {"MaskParam1", settings.param1},           {"MaskParam2", settings.param2},
      {"MaskParam3", settings.param3},           {"MaskParam4", settings.param4},
  };
  for (int32_t n = 0; n < info->settingCount; ++n) {
    const FilterSetting& setting = info->settings[n];
    // Matched by key, so the descriptor may list its settings in another order than the table.
    const auto* match = std::find_if(std::begin(values), std::end(values),
                                     [&](const auto& v) { return std::strcmp(v.key, setting.key) == 0; });
    if (match == std::end(values)) {
      ADD_FAILURE() << "setting " << n << " has the unknown key " << setting.key;
      // The failure is not fatal, and the remaining settings are still applied.
      continue;
    }
    *setting.value = match->value;
    if (setting.onChange != nullptr) setting.onChange(match->value);
  }
}
