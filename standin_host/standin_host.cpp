/*
 * Loads the two plug-in libraries and drives them once a picture. LoadPlugins keeps whichever of
 * them loads, and later calls test the pointers for null to run with one alone. ProcessPicture
 * renders the tuned channel into one table of a ring of line pointers, gives those lines to the
 * filter and then to the mosaic plug-in, and converts the result for the window. The mosaic
 * plug-in reaches the same memory through `frameInfo` and calls back into the host for channels,
 * notices and the mode flag. Each library is freed after the objects that depend on it.
 */
#include "standin_host.h"

#include <psapi.h>

#include <algorithm>
#include <cstring>

#include "dll_imports.h"
#include "host_error.h"
#include "main_window.h"
#include "picture_clock.h"
#include "windows_error.h"

namespace {

// The widest line of the mosaic plug-in's output pictures, in pixels.
const int32_t kOutputWidth = 1024;

// Why LoadLibrary failed with `error` for the file at `path`, which exists.
std::string LoadFailure(const std::string& path, const std::string& file, DWORD error) {
  // This error says only that some module was not found. As the file itself exists, the search
  // goes on among its imports; other errors are told by their system text.
  if (error != ERROR_MOD_NOT_FOUND) return WindowsErrorText(error, file);
  // The module not found is one that the library imports, or one of theirs.
  const std::string dependency = FailingDependency(path);
  if (!dependency.empty()) return dependency;
  return "a DLL that it needs is missing (" + WindowsErrorText(error, file) + ")";
}

}  // namespace

Library::~Library() { Free(); }

void Library::Load(const std::string& folder, const char* name) {
  file = name;
  const std::string path = folder + "\\" + name;
  const std::string failed = "cannot load " + file + " from " + folder + ": ";
  // Checked ahead of LoadLibrary, which gives ERROR_MOD_NOT_FOUND both for a missing file and for
  // a missing import; LoadFailure relies on the file being there.
  if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    throw HostError(HostError::kLoadFailed, failed + "there is no such file");
  // What the library imports (util.dll) is found beside the program.
  module = LoadLibraryA(path.c_str());
  if (!module)
    throw HostError(HostError::kLoadFailed, failed + LoadFailure(path, file, GetLastError()));
}

FARPROC Library::Symbol(const char* name) const {
  FARPROC function = GetProcAddress(module, name);
  if (!function) throw HostError(HostError::kLoadFailed, file + " has no export " + name);
  return function;
}

// The null handle makes a second call do nothing, such as the destructor's after an explicit Free.
void Library::Free() {
  if (module) FreeLibrary(module);
  module = nullptr;
}

// Keeps references to `options` and `log`, so both must outlive the host. The descriptor is zeroed
// before SetUpPictures fills in its tables and format.
StandinHost::StandinHost(const Options& options, HostLog& log)
    : options(options),
      log(log),
      pictureFormat(options.format),
      pictures(options.format, options.channelCount),
      channel(options.startChannel),
      shownPicture(options.format.width, options.format.lines(), options.format.interlaced) {
  std::memset(hostData, 0, sizeof hostData);
  mainWindow = nullptr;
  std::memset(&frameInfo, 0, sizeof frameInfo);
  SetUpPictures();
  for (const auto& file : options.channelFiles) pictures.AttachFile(file.first, file.second);
}

void StandinHost::SetUpPictures() {
  const PictureFormat& format = pictureFormat;
  const size_t lineBytes = static_cast<size_t>(format.lineBytes());
  const size_t lines = static_cast<size_t>(format.lines());
  // A smaller format keeps the room of a larger one, so that a run through
  // several formats settles in memory.
  pictureMemory.assign(VideoFrameInfo::kPictureTables * lines * lineBytes, 0);
  // Entries beyond the lines of a shorter format stay null instead of keeping pointers from the
  // format before.
  std::memset(frameInfo.pictures, 0, sizeof frameInfo.pictures);
  for (int32_t table = 0; table < VideoFrameInfo::kPictureTables; ++table) {
    uint8_t* first = pictureMemory.data() + table * lines * lineBytes;
    ring[table].clear();
    for (size_t i = 0; i < lines; ++i) ring[table].push_back(first + i * lineBytes);
    // A taller picture has its further lines in `ring` only; the descriptor takes the first
    // kLinesPerPicture.
    std::copy_n(ring[table].begin(), std::min<size_t>(lines, VideoFrameInfo::kLinesPerPicture),
                frameInfo.pictures[table]);
  }
  frameInfo.interlaced = format.interlaced ? 1 : 0;
  frameInfo.width = format.width;
  frameInfo.height = format.height;
}

// The channels' pictures come first because they can refuse the change with a HostError, which
// then leaves the host's own format and memory as they were. `pictureFormat` is set before
// SetUpPictures, which reads it.
void StandinHost::ChangeFormat(const PictureFormat& format) {
  pictures.ChangeFormat(format);
  pictureFormat = format;
  SetUpPictures();
  shownPicture.Resize(format.width, format.lines(), format.interlaced);
  // As a host does when the picture format changes: the plug-in takes the new
  // format from its descriptor in Init. The filter sees the new size with the
  // next picture.
  if (plugin) InitPlugin();
  if (window) window->PictureChanged();
}

void StandinHost::InitPlugin() {
  log.Write("Init");
  plugin->Init();
  log.Write("Init done: initialised %d, active %d", plugin->IsInitialised() ? 1 : 0,
            plugin->IsActive() ? 1 : 0);
}

void StandinHost::LogMemory() {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
    log.Error("GetProcessMemoryInfo failed: %s", WindowsErrorText(GetLastError()).c_str());
    return;
  }
  log.Write("memory: working set %lu bytes, pagefile usage %lu bytes",
            static_cast<unsigned long>(counters.WorkingSetSize),
            static_cast<unsigned long>(counters.PagefileUsage));
}

// Runs before the members are destroyed, so `frameInfo` and the log still exist while the plug-in
// is being deleted.
StandinHost::~StandinHost() { UnloadPlugins(); }

void StandinHost::Notify(const char* text) {
  log.Write("Notify \"%s\"", text ? text : "(null)");
  if (window) window->ShowNotice(text ? text : "");
}

// A channel outside 0 to channelCount - 1 is logged and dropped, leaving a pending request as it
// was. The two options are logged and have no other effect.
void StandinHost::SetChannel(int32_t requested, int32_t optionA, int32_t optionB) {
  log.Write("SetChannel %d %d %d", requested, optionA, optionB);
  if (requested < 0 || requested >= options.channelCount) {
    log.Error("SetChannel %d ignored: the host has channels 0 to %d", requested,
              options.channelCount - 1);
    return;
  }
  RequestChannel(requested);
}

// Gives the channel in effect; a request still waiting for its delay does not show here.
void StandinHost::GetChannelState(int32_t* count, int32_t* current) {
  *count = options.channelCount;
  *current = channel;
  log.Write("GetChannelState -> %d %d", *count, *current);
}

bool StandinHost::GetModeFlag() {
  log.Write("GetModeFlag -> %d", mode ? 1 : 0);
  return mode;
}

void StandinHost::SetModeFlag(bool value, int32_t option) {
  log.Write("SetModeFlag %d %d", value ? 1 : 0, option);
  mode = value;
  if (window) window->UpdateStatus();
}

// A new request replaces one still pending and starts the delay again. Asked for while `picture`
// is 100 with a delay of 5, a channel is taken at the start of picture 105.
void StandinHost::RequestChannel(int32_t requested) {
  pendingChannel = requested;
  tuneDue = picture + static_cast<uint32_t>(options.tuneDelay);
  // Without a delay the channel changes within the call.
  if (options.tuneDelay == 0) TakeTuning();
}

void StandinHost::StepChannel(int32_t step) {
  // Channels 1 to count - 1, wrapping.
  const int32_t usable = options.channelCount - 1;
  // Steps count from a pending channel, so that quick steps add up during the delay. Channel 0
  // counts as 1.
  const int32_t from = pendingChannel >= 1 ? pendingChannel : std::max(channel, 1);
  // With 5 channels, 4 are usable: a step of 1 from channel 4 gives (3 + 1 + 4) % 4 + 1 = 1, and a
  // step of -1 from channel 1 gives (0 - 1 + 4) % 4 + 1 = 4. Adding `usable` keeps the remainder
  // from going negative.
  const int32_t next = (from - 1 + step % usable + usable) % usable + 1;
  log.Write("host tunes %d", next);
  RequestChannel(next);
}

// A pending channel of -1 means that no request waits.
void StandinHost::TakeTuning() {
  if (pendingChannel < 0 || picture < tuneDue) return;
  channel = pendingChannel;
  pendingChannel = -1;
  log.Write("tuned %d", channel);
  if (window) window->UpdateStatus();
}

// The window is set before any plug-in code runs, so a Notify from within Init already reaches it.
void StandinHost::LoadPlugins(MainWindow& mainWindowObject, bool pictureClock) {
  window = &mainWindowObject;
  mainWindow = window->handle();

  // A plug-in that cannot be loaded is left out, with its menu: the host runs
  // with the other one and says what is missing.
  std::vector<std::string> problems, summary;
  // Each failure is kept as text while its Drop function undoes a half-finished load, so the
  // second plug-in is tried whatever became of the first.
  std::string filterProblem, mosaicProblem;
  try {
    LoadFilter(problems, summary);
  } catch (const HostError& error) {
    filterProblem = error.what();
    DropFilter();
  }
  try {
    LoadMosaic(pictureClock);
  } catch (const HostError& error) {
    mosaicProblem = error.what();
    DropMosaic();
  }
  if (!plugin && !filter)
    throw HostError(HostError::kLoadFailed,
                    mosaicProblem + "; " + filterProblem + "; the host has no plug-in to run");
  if (!mosaicProblem.empty()) {
    problems.push_back(mosaicProblem +
                       "; the host runs without the mosaic plug-in and its Vitrel menu");
    summary.push_back("X_Vitrel.dll not loaded");
  }
  if (!filterProblem.empty()) {
    problems.push_back(filterProblem + "; the host runs without the filter and its Filters menu");
    summary.push_back("FLT_Quadrel.dll not loaded");
  }
  window->AddPluginMenus(plugin ? plugin->BuildMenu(0) : nullptr,
                         filter ? filter->menuText : nullptr,
                         plugin ? plugin->GetAccelerators() : nullptr);
  Report(problems, summary);
}

void StandinHost::LoadFilter(std::vector<std::string>& problems,
                             std::vector<std::string>& summary) {
  const std::string& folder = options.pluginFolder;
  filterLibrary.Load(folder, "FLT_Quadrel.dll");
  const auto getFilterInfo =
      filterLibrary.Export<GetFilterPluginInfoFunction>("GetFilterPluginInfo");
  log.Write("loaded FLT_Quadrel.dll from %s", folder.c_str());

  filter = getFilterInfo();
  if (!filter)
    throw HostError(HostError::kLoadFailed, "GetFilterPluginInfo of FLT_Quadrel.dll returned null");
  // The size is compared before the other fields are used, since their places hold only for a
  // descriptor of this layout.
  if (filter->size != sizeof(FilterPluginInfo))
    throw HostError(HostError::kLoadFailed,
                    "FLT_Quadrel.dll: its FilterPluginInfo gives the size " +
                        std::to_string(filter->size) + ", expected 76");
  // A filter without settings may leave the table null; with 1 to 64 settings it must give one.
  if (!filter->name || !filter->menuText || !filter->process || filter->settingCount < 0 ||
      filter->settingCount > 64 || (filter->settingCount > 0 && !filter->settings))
    throw HostError(HostError::kLoadFailed,
                    "FLT_Quadrel.dll: its FilterPluginInfo lacks a name, a menu text, the process "
                    "entry or a valid settings table");
  // FilterSettings is made only after each entry has passed. Equal minimum and maximum are
  // accepted.
  for (int32_t i = 0; i < filter->settingCount; ++i) {
    const FilterSetting& setting = filter->settings[i];
    if (!setting.displayName || !setting.value || !setting.section || !setting.key ||
        setting.minimum > setting.maximum ||
        (setting.kind == kFilterSettingChoice && !setting.choices))
      throw HostError(HostError::kLoadFailed,
                      "FLT_Quadrel.dll: setting " + std::to_string(i) + " is incomplete");
  }
  log.Write("GetFilterPluginInfo -> \"%s\", menu \"%s\", %d settings", filter->name,
            filter->menuText, filter->settingCount);
  settings.reset(new FilterSettings(*filter, options.iniPath, log));
  const std::vector<std::string> iniProblems = settings->Load();
  // Bad values in the ini file are reported without an exception, so the filter stays loaded.
  for (const std::string& problem : iniProblems)
    problems.push_back(options.iniPath + ": " + problem);
  if (!iniProblems.empty()) {
    // Cuts the folder off for the short form. In a path without a separator, npos + 1 wraps to 0
    // and the whole text stays.
    const std::string iniFile = options.iniPath.substr(options.iniPath.find_last_of("\\/") + 1);
    summary.push_back(iniFile + ": " + std::to_string(iniProblems.size()) +
                      (iniProblems.size() == 1 ? " value not used as written"
                                               : " values not used as written"));
  }
}

void StandinHost::LoadMosaic(bool pictureClock) {
  const std::string& folder = options.pluginFolder;
  mosaicLibrary.Load(folder, "X_Vitrel.dll");
  const auto getPlugin = mosaicLibrary.Export<GetPluginFunction>("GetPlugin");
  log.Write("loaded X_Vitrel.dll from %s", folder.c_str());
  // Installed before GetPlugin, so that the making of the plug-in's object already runs on the
  // picture clock.
  if (pictureClock)
    log.Write("picture clock for X_Vitrel.dll: %s",
              picture_clock::Install(mosaicLibrary.module, "X_Vitrel.dll").c_str());

  // The plug-in makes its settings folder below "Plugins" in the current
  // directory, and only that last level.
  CreateDirectoryA("Plugins", nullptr);
  plugin = getPlugin(this, mosaicLibrary.module);
  if (!plugin) throw HostError(HostError::kLoadFailed, "GetPlugin of X_Vitrel.dll returned null");
  // On failure from here on `plugin` is already set, and DropMosaic in LoadPlugins destroys it.
  video = FindVideoPart(plugin);
  if (!video)
    throw HostError(HostError::kLoadFailed, "X_Vitrel.dll: its plug-in is no video plug-in");
  log.Write("GetPlugin -> \"%s\" number %d, \"%s\"", plugin->GetName(), plugin->GetPluginNumber(),
            plugin->GetDescription());

  // Has to precede InitPlugin, because Init reads the picture format through this pointer.
  video->frameInfo = &frameInfo;
  InitPlugin();
}

void StandinHost::Report(const std::vector<std::string>& problems,
                         const std::vector<std::string>& summary) {
  if (problems.empty()) return;
  std::string notice, message;
  for (const std::string& problem : problems) {
    log.Error("%s", problem.c_str());
    message += "\n\n" + problem;
  }
  for (const std::string& part : summary) notice += (notice.empty() ? "" : "; ") + part;
  // The status bar has room for the summary; a person reads the whole
  // texts in a message box before the session begins.
  window->ShowNotice(notice.c_str());
  // A scripted run gets no message box, as nobody may be there to close it.
  if (!options.scripted()) window->ShowProblems("The host starts with these problems:" + message);
}

// A later call, such as the destructor's, finds the pointers and handles null and does nothing.
void StandinHost::UnloadPlugins() {
  DropMosaic();
  DropFilter();
}

// Destroy runs code inside the library, so the object goes before FreeLibrary. `video` is a part
// of the same object and is cleared with it.
void StandinHost::DropMosaic() {
  if (plugin) {
    log.Write("delete plug-in");
    plugin->Destroy();  // the plug-in's deleting destructor, through IGenericPlugin
    plugin = nullptr;
    video = nullptr;
  }
  if (mosaicLibrary.module) log.Write("FreeLibrary X_Vitrel.dll");
  mosaicLibrary.Free();
}

// The settings were made from the descriptor that the library handed out, so they go first and the
// library last.
void StandinHost::DropFilter() {
  settings.reset();
  filter = nullptr;
  if (filterLibrary.module) log.Write("FreeLibrary FLT_Quadrel.dll");
  filterLibrary.Free();
}

void StandinHost::ProcessPicture() {
  log.SetPicture(picture);
  // Zero turns this off and must be tested before the remainder is taken; 50 logs at pictures 0,
  // 50, 100 and so on.
  if (options.memoryEvery > 0 && picture % options.memoryEvery == 0) LogMemory();
  TakeTuning();
  // The ring overwrites its oldest picture, so the other tables still hold the pictures just
  // before this one.
  const int32_t table = static_cast<int32_t>(picture % VideoFrameInfo::kPictureTables);
  uint8_t** lines = ring[table].data();
  pictures.Render(channel, picture, lines);
  // The filter gets the lines themselves, not a copy, so what it changes there is what the mosaic
  // plug-in and the window get.
  if (settings && settings->enabled()) RunFilter(lines);

  frameInfo.fieldIndex = table;
  if (plugin && plugin->IsActive()) {
    video->DoVideoProcessing();
    ++videoCalls;
  }
  // Read after DoVideoProcessing, so output switched on or off in that call counts for this same
  // picture.
  if (video && video->outputActive != shownOutput) {
    shownOutput = video->outputActive;
    log.Write("outputActive %d", shownOutput ? 1 : 0);
  }
  const PictureFormat& format = pictureFormat;
  // The output tables have their own limits: of a 1920 pixel line, 1024 pixels are converted and
  // Convert shows the rest black.
  if (shownOutput)
    shownPicture.Convert(video->outputPictures[table],
                         std::min<int32_t>(format.lines(), VideoPlugin::kOutputLines),
                         std::min(format.width, kOutputWidth));
  else
    shownPicture.Convert(lines, format.lines(), format.width);
  if (window) window->PictureChanged();
  ++picture;
}

// The structures live on the stack and hold only for the call; fields not set here are zero. The
// filter's code is logged when it differs from the last one, not at every picture.
void StandinHost::RunFilter(uint8_t** lines) {
  FilterPicture filterPicture = {lines};
  FilterPictureInfo info;
  std::memset(&info, 0, sizeof info);
  info.picture = &filterPicture;
  info.width = pictureFormat.width;
  info.height = pictureFormat.lines();
  const int32_t code = filter->process(&info);
  if (code != lastFilterCode) {
    log.Write("CorrectPicture -> %d", code);
    lastFilterCode = code;
  }
}

// The plug-in gets a copy, so changes it makes to the message do not reach the caller. Without a
// plug-in the message counts as not handled.
bool StandinHost::PassToPlugin(const MSG& message) {
  if (!plugin) return false;
  MSG copy = message;
  const bool handled = plugin->HandleMessage(&copy);
  if (message.message == WM_COMMAND)
    log.Write("HandleMessage WM_COMMAND %u -> %d", LOWORD(message.wParam), handled ? 1 : 0);
  else if (message.message == WM_LBUTTONDBLCLK)
    log.Write("HandleMessage WM_LBUTTONDBLCLK %u %u -> %d", LOWORD(message.lParam),
              HIWORD(message.lParam), handled ? 1 : 0);
  return handled;
}

void StandinHost::ShowPluginPreferences() {
  if (!plugin) return;
  log.Write("ShowPreferences");
  plugin->ShowPreferences();
}

// Takes effect with the next ProcessPicture, which asks the settings whether to run the filter.
void StandinHost::SwitchFilter(bool on) {
  if (!settings) return;
  settings->SetEnabled(on);
  if (window) window->UpdateStatus();
}
