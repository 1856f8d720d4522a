// How the quadrel elements share the filter's core. The core keeps one set of
// setting variables and tables for the whole process, so each element keeps
// its own six values and, for each of its pictures, makes them the core's
// before the core corrects the picture: the element is the core's host, and
// drives it as a host drives FLT_Quadrel.dll, through its descriptor.
#pragma once

#include <cstdint>

#include "filter_plugin_info.h"

// The six settings in the order of the properties that mirror them.
enum QuadrelSettingIndex {
  kQuadrelMaskOnly,
  kQuadrelMaskType,
  kQuadrelParam1,
  kQuadrelParam2,
  kQuadrelParam3,
  kQuadrelParam4,
  kQuadrelSettingCount,
};

struct QuadrelSettings {
  int32_t values[kQuadrelSettingCount];
};

// Whether the core's descriptor lists every setting the element mirrors;
// the plug-in refuses to load otherwise.
bool QuadrelCoreHasAllSettings();

// Makes `settings` the core's, then has the core correct each of the
// `count` pictures in turn, all under one lock, so that no other element's
// settings or pictures come in between.
void QuadrelCorrectPictures(const QuadrelSettings& settings, FilterPictureInfo* pictures, int count);
