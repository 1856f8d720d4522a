// One whole picture that both the DLL's test under Wine and the GStreamer
// element's test correct, each held against the one checksum below: the
// element gives the DLL's bytes. The picture is TestPicture's pattern.
#pragma once

#include <cstdint>

#include "reference_filter.h"

constexpr int32_t kSharedCaseWidth = 720;
constexpr int32_t kSharedCaseHeight = 576;
constexpr uint32_t kSharedCaseSeed = 14;
// "Complex": the top line narrowed by 10, the bend at 40 % narrowed by 30, the
// bottom line by 5.
constexpr FilterSettings kSharedCaseSettings = {0, 1, 10, 30, 5, 40};
// FNV-1a of the corrected picture's lines, line 0 first.
constexpr uint32_t kSharedCaseChecksum = 0x924328fau;
