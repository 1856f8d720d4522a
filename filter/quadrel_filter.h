// FLT_Quadrel's entry points and setting variables: what the host reaches
// through the descriptor that GetFilterPluginInfo returns.
#pragma once

#include <stdint.h>

#include "filter_plugin_info.h"

// The six setting variables, written by the host through FilterSetting::value;
// all 0 when the library is loaded.
extern int32_t DoOnlyMasking;
extern int32_t MaskType;
extern int32_t MaskParam1;
extern int32_t MaskParam2;
extern int32_t MaskParam3;
extern int32_t MaskParam4;

constexpr int32_t kCodeOrdinary = 1000;
constexpr int32_t kCodeStretch = 1333;

// The processing entry, once per picture.
int32_t FILTER_CDECL CorrectPicture(FilterPictureInfo* info);

// The change callbacks: store the value, rebuild the tables for the last
// accepted picture size, return 0.
int32_t FILTER_CDECL OnMaskTypeChange(int32_t value);
int32_t FILTER_CDECL OnMaskParam1Change(int32_t value);
int32_t FILTER_CDECL OnMaskParam2Change(int32_t value);
int32_t FILTER_CDECL OnMaskParam3Change(int32_t value);
int32_t FILTER_CDECL OnMaskParam4Change(int32_t value);
