// The host's side of the filter's settings: it presents them in a dialog built
// from the filter's FilterSetting records, writes each value through
// FilterSetting::value, calls FilterSetting::onChange after every change and
// keeps the values in its own ini file, under each record's section and key.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "filter_plugin_info.h"
#include "host_log.h"

class FilterSettings {
 public:
  FilterSettings(const FilterPluginInfo& info, const std::string& iniPath, HostLog& log);

  // Applies the values that the ini file holds, and the filter's on/off
  // state; returns what is wrong in the file, one text a problem.
  std::vector<std::string> Load();

  int32_t count() const { return info.settingCount; }
  const FilterSetting& at(int32_t index) const { return info.settings[index]; }
  int32_t value(int32_t index) const { return *at(index).value; }
  // The index of the setting with this key, or -1.
  int32_t Find(const std::string& key) const;

  // Keeps `value` within the setting's range, writes it into the filter's
  // variable, calls the change callback and stores it.
  void Set(int32_t index, int32_t value);

  bool enabled() const { return on; }
  void SetEnabled(bool value);

  // The modal settings dialog; every change in it takes effect at once.
  void ShowDialog(HWND owner);

  static const char kHostSection[];
  static const char kEnabledKey[];

 private:
  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void CreateControls(HWND dialog);
  void OnControl(HWND dialog, int32_t index);

  const FilterPluginInfo& info;
  std::string iniPath;
  HostLog& log;
  bool on = false;
};
