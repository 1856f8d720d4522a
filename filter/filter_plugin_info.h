// The records that FLT_Quadrel shares with its host: the descriptor that
// GetFilterPluginInfo returns, the settings it lists, and the host's
// per-picture records handed to the processing entry. Host and filter share
// them by memory layout (32-bit x86, every field 32 bits wide), so the layout
// is pinned below for the 32-bit build. Fields without a name carry values
// whose meaning belongs to the host; they are named after their position.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define FILTER_CDECL __cdecl
#else
#define FILTER_CDECL
#endif

struct FilterPictureInfo;

typedef int32_t(FILTER_CDECL* FilterProcessFunction)(FilterPictureInfo* info);
typedef int32_t(FILTER_CDECL* FilterSettingChangeFunction)(int32_t value);

// FilterSetting::kind
enum FilterSettingKind : int32_t {
  kFilterSettingSwitch = 1,  // on/off, 0 to 1
  kFilterSettingChoice = 3,  // index into FilterSetting::choices
  kFilterSettingNumber = 4,  // whole number from minimum to maximum
};

// One setting that the host presents and stores.
struct FilterSetting {
  const char* displayName;
  int32_t kind;
  int32_t field2;
  int32_t* value;  // the filter's variable; the host writes the current value here
  int32_t field4;
  int32_t minimum;
  int32_t maximum;
  int32_t field7;
  int32_t field8;
  const char* const* choices;  // texts of the values minimum..maximum (choices only), else null
  const char* section;
  const char* key;
  FilterSettingChangeFunction onChange;  // called by the host after each change, or null
};

// The filter's descriptor: one constant record, returned on every call.
struct FilterPluginInfo {
  uint32_t size;  // of this record, 76
  int32_t field1;
  int32_t field2;
  const char* name;
  const char* menuText;
  int32_t field5;
  int32_t field6;
  FilterProcessFunction process;  // called once per picture
  int32_t field8;
  int32_t field9;
  int32_t field10;
  int32_t field11;
  int32_t field12;
  int32_t settingCount;
  FilterSetting* settings;  // settingCount consecutive records, writable by the host
  int32_t field15;
  int32_t field16;
  int32_t field17;
  int32_t field18;
};

// The host's picture: its first field leads to the line start pointers, line 0
// (the top line) first; each line is a YUY2 line of FilterPictureInfo::width
// pixels, which the filter rewrites in place.
struct FilterPicture {
  uint8_t** lines;
};

// The host's per-picture record. The filter reads only `picture`, `width` and
// `height`; the other fields, and whatever follows `height`, are the host's.
struct FilterPictureInfo {
  int32_t field0;
  FilterPicture* picture;  // null when the host has no picture
  int32_t field8[17];
  int32_t width;  // pixels
  int32_t field80;
  int32_t height;  // lines
};

// The library's one export.
extern "C" const FilterPluginInfo* FILTER_CDECL GetFilterPluginInfo(void);
typedef const FilterPluginInfo*(FILTER_CDECL* GetFilterPluginInfoFunction)(void);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FilterPluginInfo) == 76, "FilterPluginInfo is 19 fields of 32 bits");
static_assert(offsetof(FilterPluginInfo, size) == 0, "FilterPluginInfo layout");
static_assert(offsetof(FilterPluginInfo, name) == 12, "FilterPluginInfo layout");
static_assert(offsetof(FilterPluginInfo, menuText) == 16, "FilterPluginInfo layout");
static_assert(offsetof(FilterPluginInfo, process) == 28, "FilterPluginInfo layout");
static_assert(offsetof(FilterPluginInfo, settingCount) == 52, "FilterPluginInfo layout");
static_assert(offsetof(FilterPluginInfo, settings) == 56, "FilterPluginInfo layout");
static_assert(offsetof(FilterPluginInfo, field18) == 72, "FilterPluginInfo layout");

static_assert(sizeof(FilterSetting) == 52, "FilterSetting is 13 fields of 32 bits");
static_assert(offsetof(FilterSetting, displayName) == 0, "FilterSetting layout");
static_assert(offsetof(FilterSetting, kind) == 4, "FilterSetting layout");
static_assert(offsetof(FilterSetting, value) == 12, "FilterSetting layout");
static_assert(offsetof(FilterSetting, minimum) == 20, "FilterSetting layout");
static_assert(offsetof(FilterSetting, maximum) == 24, "FilterSetting layout");
static_assert(offsetof(FilterSetting, choices) == 36, "FilterSetting layout");
static_assert(offsetof(FilterSetting, section) == 40, "FilterSetting layout");
static_assert(offsetof(FilterSetting, key) == 44, "FilterSetting layout");
static_assert(offsetof(FilterSetting, onChange) == 48, "FilterSetting layout");

static_assert(offsetof(FilterPictureInfo, picture) == 4, "FilterPictureInfo layout");
static_assert(offsetof(FilterPictureInfo, width) == 76, "FilterPictureInfo layout");
static_assert(offsetof(FilterPictureInfo, height) == 84, "FilterPictureInfo layout");
static_assert(offsetof(FilterPicture, lines) == 0, "FilterPicture layout");
#endif
