// The stand-in host object: the host object that the mosaic plug-in receives,
// with its channels and their pictures, the plug-in libraries it loads and the
// per-picture work that drives both plug-ins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channel_pictures.h"
#include "filter_plugin_info.h"
#include "filter_settings.h"
#include "host_log.h"
#include "options.h"
#include "plugin_abi.h"
#include "shown_picture.h"

class MainWindow;

// A loaded library, freed when it goes.
class Library {
 public:
  Library() = default;
  ~Library();
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Loads `file` from `folder` (HostError naming the file and the reason).
  void Load(const std::string& folder, const char* file);
  // The export `name` as a function of type F (HostError naming the library
  // and the export).
  template <typename F>
  F Export(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(Symbol(name)));
  }
  FARPROC Symbol(const char* name) const;
  void Free();

  HMODULE module = nullptr;
  std::string file;
};

class StandinHost final : public IPluginHost {
 public:
  StandinHost(const Options& options, HostLog& log);
  ~StandinHost();
  StandinHost(const StandinHost&) = delete;
  StandinHost& operator=(const StandinHost&) = delete;

  // IHostNotify and IChannelHost: what the mosaic plug-in calls.
  void Notify(const char* text) override;
  void SetChannel(int32_t channel, int32_t optionA, int32_t optionB) override;
  void GetChannelState(int32_t* count, int32_t* current) override;
  bool GetModeFlag() override;
  void SetModeFlag(bool value, int32_t option) override;

  // Loads both libraries, makes the mosaic plug-in and initialises it; with
  // `pictureClock` the mosaic plug-in runs on the picture clock. A plug-in
  // that cannot be loaded is left out and reported; HostError when neither
  // can be.
  void LoadPlugins(MainWindow& window, bool pictureClock);
  // Frees the plug-in through its virtual destructor, then both libraries.
  void UnloadPlugins();

  // One picture: tuning, the channel's picture, the filter, the mosaic
  // plug-in, and the picture to show (HostError).
  void ProcessPicture();

  // The host tunes a channel itself (script, channel keys); it takes effect
  // after the tuning delay like every tuning.
  void RequestChannel(int32_t channel);
  void StepChannel(int32_t step);

  // Passes a window message to the mosaic plug-in's HandleMessage.
  bool PassToPlugin(const MSG& message);
  void ShowPluginPreferences();

  // The channels' pictures change to `format`, and the mosaic plug-in is
  // initialised again (HostError when a channel shows a file).
  void ChangeFormat(const PictureFormat& format);
  bool showsFiles() const { return pictures.showsFiles(); }

  // Logs the process's working set and pagefile usage.
  void LogMemory();

  void SwitchFilter(bool on);
  FilterSettings* filterSettings() { return settings.get(); }

  const ShownPicture& shown() const { return shownPicture; }
  const PictureFormat& format() const { return pictureFormat; }
  HostLog& hostLog() { return log; }
  uint32_t pictureNumber() const { return picture; }
  int32_t channelCount() const { return options.channelCount; }
  int32_t currentChannel() const { return channel; }
  bool modeFlag() const { return mode; }
  bool showingOutput() const { return shownOutput; }
  uint32_t videoProcessingCalls() const { return videoCalls; }

 private:
  void SetUpPictures();
  // The filter with its settings, adding what is wrong in the ini file to
  // `problems` and its short form to `summary` (HostError).
  void LoadFilter(std::vector<std::string>& problems, std::vector<std::string>& summary);
  // The mosaic plug-in, made and initialised (HostError).
  void LoadMosaic(bool pictureClock);
  // Each frees what its Load got, also after a failure half way.
  void DropFilter();
  void DropMosaic();
  // Problems at the start: each on the error output and in the log, their
  // short forms in the status bar, and for a person all in a message box.
  void Report(const std::vector<std::string>& problems, const std::vector<std::string>& summary);
  void InitPlugin();
  void TakeTuning();
  void RunFilter(uint8_t** lines);

  const Options& options;
  HostLog& log;
  MainWindow* window = nullptr;
  PictureFormat pictureFormat;
  ChannelPictures pictures;

  int32_t channel;
  int32_t pendingChannel = -1;
  uint32_t tuneDue = 0;
  bool mode = false;

  // The recent pictures, one table of line pointers each; the descriptor's
  // tables point at the first 600 lines of each.
  std::vector<uint8_t> pictureMemory;
  std::vector<uint8_t*> ring[VideoFrameInfo::kPictureTables];
  VideoFrameInfo frameInfo;
  uint32_t picture = 0;

  Library mosaicLibrary;
  Library filterLibrary;
  // The mosaic plug-in's object, reached as a host built by any compiler
  // reaches it: its IGenericPlugin part and its IVideoPlugin part.
  GenericPlugin* plugin = nullptr;
  VideoPlugin* video = nullptr;
  const FilterPluginInfo* filter = nullptr;
  std::unique_ptr<FilterSettings> settings;
  int32_t lastFilterCode = -1;

  ShownPicture shownPicture;
  bool shownOutput = false;
  uint32_t videoCalls = 0;
};
