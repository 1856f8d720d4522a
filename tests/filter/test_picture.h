// Pictures for the filter tests: each line its own buffer of exactly 2W bytes
// (so that a sanitizer sees any access past a line), filled with a
// deterministic pattern, reachable through the host's picture records.
#pragma once

#include <cstdint>
#include <vector>

#include "filter_plugin_info.h"
#include "reference_filter.h"

class TestPicture {
 public:
  TestPicture(int32_t width, int32_t height, uint32_t seed);
  TestPicture(const TestPicture& other);
  TestPicture& operator=(const TestPicture&) = delete;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  FilterPictureInfo* info() { return &info_; }
  std::vector<std::vector<uint8_t>>& lines() { return lines_; }
  const std::vector<uint8_t>& line(int32_t i) const { return lines_[i]; }
  uint8_t* linePointer(int32_t i) { return lines_[i].data(); }

  // The index of the first line that differs from `other`, or -1.
  int32_t FirstDifferentLine(const TestPicture& other) const;
  void FoldInto(uint32_t* hash) const;

 private:
  void Link();

  int32_t width_;
  int32_t height_;
  std::vector<std::vector<uint8_t>> lines_;
  std::vector<uint8_t*> pointers_;
  FilterPicture picture_;
  FilterPictureInfo info_;
};

// FNV-1a over bytes.
constexpr uint32_t kFnvOffset = 2166136261u;
void FoldBytes(uint32_t* hash, const uint8_t* bytes, size_t count);
void FoldWord(uint32_t* hash, int32_t word);

// Sets all six settings the way a host does: writes each value through
// FilterSetting::value, then calls its onChange where there is one.
void ApplySettings(const FilterPluginInfo* info, const FilterSettings& settings);
