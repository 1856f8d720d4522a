// The stand-in host: a Win32 program that loads X_Vitrel and FLT_Quadrel and
// drives them as the host application does, interactively in its window or in
// a scripted run for the demonstration and the end-to-end tests.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_error.h"
#include "program_folder.h"
#include "host_log.h"
#include "main_window.h"
#include "options.h"
#include "script.h"
#include "scripted_run.h"
#include "standard_streams.h"
#include "standin_host.h"

namespace {

// Why the host stops: on its error output, and to a person in a message box.
void Tell(const std::string& failure, bool askPerson) {
  WriteErrorLine(failure);
  if (askPerson)
    MessageBoxA(nullptr, ("standin_host: " + failure).c_str(), MainWindow::kTitle,
                MB_OK | MB_ICONERROR);
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 2];
  const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full)
    throw HostError(HostError::kBadArguments, "cannot make a full path of " + path);
  return full;
}

void ResolvePaths(Options& options) {
  options.pluginFolder =
      options.pluginFolder.empty() ? ProgramFolder() + "\\Plugins" : FullPath(options.pluginFolder);
  options.iniPath = FullPath(options.iniPath.empty() ? "standin_host.ini" : options.iniPath);
  if (options.scripted() && options.outFolder.empty()) options.outFolder = ".";
  if (!options.outFolder.empty()) {
    options.outFolder = FullPath(options.outFolder);
    if (!CreateDirectoryA(options.outFolder.c_str(), nullptr) &&
        GetLastError() != ERROR_ALREADY_EXISTS)
      throw HostError(HostError::kRunFailed,
                      "cannot create the output folder " + options.outFolder);
  }
}

std::vector<ScriptAction> ReadScript(const Options& options) {
  if (options.scriptPath.empty()) return {};
  std::ifstream file(options.scriptPath, std::ios::binary);
  if (!file)
    throw HostError(HostError::kBadArguments, "cannot read the script " + options.scriptPath);
  std::ostringstream text;
  text << file.rdbuf();
  std::vector<ScriptAction> actions = ParseScript(text.str(), options.scriptPath);
  CheckScript(actions, options.pictures, options.scriptPath);
  return actions;
}

void RegisterControls() {
  INITCOMMONCONTROLSEX controls = {sizeof controls,
                                   ICC_BAR_CLASSES | ICC_UPDOWN_CLASS | ICC_STANDARD_CLASSES};
  if (!InitCommonControlsEx(&controls))
    throw HostError(HostError::kRunFailed, "InitCommonControlsEx failed");
}

int RunWithLog(HINSTANCE instance, const Options& options, const std::vector<ScriptAction>& actions,
               HostLog& log) {
  StandinHost host(options, log);
  MainWindow window(host, instance);
  window.Create(options.clientWidth, options.clientHeight);
  RECT client;
  GetClientRect(window.handle(), &client);
  log.Write("window client %ldx%ld", client.right, client.bottom);

  // The plug-in goes while its host's window is still there, also when a
  // step fails.
  struct Unload {
    StandinHost& host;
    ~Unload() { host.UnloadPlugins(); }
  } unload{host};
  host.LoadPlugins(window, options.scripted());
  if (!options.scripted()) {
    window.RunMessageLoop(options.format.periodMs());
    return 0;
  }
  RunScript(host, window, actions, options.scriptPath, options.pictures, options.outFolder,
            options.memoryEvery);
  if (log.errors() == 0) return 0;
  // Each error was said as it came; a caller that reads only the exit code
  // learns it too.
  WriteErrorLine("the scripted run of " + std::to_string(options.pictures) + " pictures had " +
                 log.ErrorCount() + ", each said above and logged in " + options.outFolder +
                 "\\host.log");
  return HostError::kRunWithErrors;
}

int Run(HINSTANCE instance, Options& options) {
  ResolvePaths(options);
  const std::vector<ScriptAction> actions = ReadScript(options);
  RegisterControls();

  HostLog log;
  if (!options.outFolder.empty()) log.Open(options.outFolder + "\\host.log");
  log.Write("format %dx%d%s, %d pictures a second; %d channels, channel %d tuned",
            options.format.width, options.format.height, options.format.interlaced ? "i" : "p",
            options.format.rate(), options.channelCount, options.startChannel);

  try {
    return RunWithLog(instance, options, actions, log);
  } catch (const HostError& error) {
    log.Failure(error.what());
    throw;
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  std::vector<std::string> arguments(__argv + 1, __argv + __argc);
  // A scripted run never waits for a person; nor does a host started from a
  // console, a script or a test, which reads the error output. A message box
  // is for a person who started the host from the desktop.
  const bool scripted =
      std::find(arguments.begin(), arguments.end(), "--pictures") != arguments.end();
  const bool askPerson = !scripted && !HasStandardStream(STD_ERROR_HANDLE);
  Options options;
  try {
    options = ParseOptions(arguments);
    if (options.help) {
      if (HasStandardStream(STD_OUTPUT_HANDLE))
        WriteStandardStream(STD_OUTPUT_HANDLE, kUsage);
      else
        MessageBoxA(nullptr, kUsage, MainWindow::kTitle, MB_OK | MB_ICONINFORMATION);
      return 0;
    }
    return Run(instance, options);
  } catch (const HostError& error) {
    Tell(error.what(), askPerson);
    return error.kind;
  } catch (const std::exception& error) {
    Tell(error.what(), askPerson);
    return HostError::kRunFailed;
  }
}
