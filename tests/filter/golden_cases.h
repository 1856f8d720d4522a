// A fixed set of whole pictures (sizes and settings covering each mask, mask
// only, odd widths, one line and a picture too wide), run on the synthetic
// pattern; one checksum over every code and output byte. The native build and
// the DLL under Wine must both give kGoldenChecksum.
#pragma once

#include <cstdint>

#include "filter_plugin_info.h"

// FNV-1a of the codes and pictures of the golden cases.
constexpr uint32_t kGoldenChecksum = 0xc501b0f9u;

// Through a descriptor, the way a host drives the filter.
uint32_t RunGoldenCases(const FilterPluginInfo* info);
// Through the slow reference.
uint32_t ReferenceGoldenChecksum();
