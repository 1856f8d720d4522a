// The command line of the stand-in host.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "picture_format.h"

struct Options {
  std::string pluginFolder;  // empty: the folder "Plugins" beside the program
  int32_t channelCount = 12;
  int32_t startChannel = 1;
  PictureFormat format;
  int32_t tuneDelay = 3;  // pictures from SetChannel to the new channel
  std::vector<std::pair<int32_t, std::string>> channelFiles;
  std::string iniPath;  // empty: standin_host.ini in the current directory
  int32_t clientWidth = 720;
  int32_t clientHeight = 576;
  uint32_t pictures = 0;  // non-zero: a scripted run of this many pictures
  std::string scriptPath;
  std::string
      outFolder;  // host.log and snapshots; empty: the current directory when scripted, else no log
  uint32_t memoryEvery = 0;  // non-zero: log the process memory every this many pictures
  bool help = false;

  bool scripted() const { return pictures > 0; }
};

// Parses the arguments after the program name (HostError kBadArguments).
Options ParseOptions(const std::vector<std::string>& arguments);

extern const char kUsage[];
