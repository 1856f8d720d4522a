/*
 * Prepares a folder, runs the host there as a child process and turns the files it leaves into a
 * HostRun. StartHost writes the script and settings, sends the child's output to output.txt and
 * hands back the live process; FinishHost waits for it, closes its handles and loads output and
 * log. Between the two calls a test can use WaitForWindow and StaticTexts on the running host;
 * RunHost joins them when there is nothing to do in between. Problems in starting, finishing or
 * loading a snapshot are recorded as test failures, and the caller still gets a result object
 * back.
 */
#include "host_run.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// No scripted run takes nearly this long, nor a failing start this one; the
// limits only end a hung host.
const DWORD kRunLimitMs = 120000;
const DWORD kStartLimitMs = 30000;

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
}

}  // namespace

// Pixels lie row by row, three bytes each: with width 4, At(1, 2) starts at byte (2 * 4 + 1) * 3 =
// 27. Nothing checks the range, so x and y must lie inside the picture, and an empty snapshot has
// no valid position.
Rgb Snapshot::At(int x, int y) const {
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

Snapshot HostRun::Read(const std::string& name) const {
  Snapshot snapshot;
  const std::string path = folder + "\\out\\" + name + ".png";
  int channels = 0;
  // The last argument makes stb_image deliver three channels whatever the PNG holds, which is why
  // the copy below counts 3 bytes a pixel and ignores `channels`.
  unsigned char* pixels = stbi_load(path.c_str(), &snapshot.width, &snapshot.height, &channels, 3);
  if (!pixels) {
    ADD_FAILURE() << "no snapshot " << path;
    return Snapshot();
  }
  snapshot.rgb.assign(pixels, pixels + static_cast<size_t>(snapshot.width) * snapshot.height * 3);
  stbi_image_free(pixels);
  return snapshot;
}

std::string FreshRunFolder(const std::string& name) {
  std::string safe = name;
  // Separators would create nested folders and a colon is not allowed in a name: "Suite/Case"
  // becomes "Suite_Case". Names that differ only in these characters share one folder.
  std::replace_if(
      safe.begin(), safe.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
  const std::filesystem::path folder = std::filesystem::path(ProgramFolder()) / "host_runs" / safe;
  // Without this, snapshots or a log from an earlier run could be read as the results of this one.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string FileBytes(const std::string& path) { return ReadWhole(path); }

bool CopyFileTo(const std::string& from, const std::string& to) {
  // FALSE lets the copy replace an existing target.
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

StartedHost StartHost(const std::string& name, const RunSetup& setup, const std::string& given) {
  StartedHost host;
  host.scripted = setup.scripted;
  HostRun& run = host.run;
  run.folder = given.empty() ? FreshRunFolder(name) : given;
  WriteWhole(run.folder + "\\script.txt", setup.script);
  // Empty settings write no file, so in a folder passed by the caller an earlier settings file
  // stays in force.
  if (!setup.vitrelSettings.empty()) {
    std::filesystem::create_directories(run.folder + "\\Plugins\\Vitrel");
    WriteWhole(run.folder + "\\Plugins\\Vitrel\\Vitrel.ini", setup.vitrelSettings + "\n");
  }
  if (!setup.hostSettings.empty())
    WriteWhole(run.folder + "\\standin_host.ini", setup.hostSettings);

  const std::string outputPath = run.folder + "\\output.txt";
  // The handle must be inheritable, and CreateProcessA must be told to inherit, or the child could
  // not write to this file.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << outputPath;
    return host;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;

  const std::string program =
      setup.program.empty() ? ProgramFolder() + "\\standin_host.exe" : setup.program;
  // The quotes keep a program path with spaces as one argument. With pictures = 3 the scripted
  // part reads "--pictures 3 --script script.txt --out out"; these relative names resolve in
  // run.folder, the child's working directory.
  std::string commandLine = "\"" + program + "\" ";
  if (setup.scripted)
    commandLine +=
        "--pictures " + std::to_string(setup.pictures) + " --script script.txt --out out ";
  commandLine += setup.arguments;
  // The child takes its environment from the test's at its start.
  char language[16] = "";
  const bool hadLanguage = GetEnvironmentVariableA("UTIL_LANGUAGE", language, sizeof language) > 0;
  if (!setup.language.empty()) SetEnvironmentVariableA("UTIL_LANGUAGE", setup.language.c_str());
  const BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, run.folder.c_str(), &startup, &host.process);
  // Puts the test's own value back, or removes the variable if there was none, so later hosts do
  // not inherit this run's language.
  if (!setup.language.empty())
    SetEnvironmentVariableA("UTIL_LANGUAGE", hadLanguage ? language : nullptr);
  // The child holds its own inherited copy, so closing this one does not cut off its output.
  CloseHandle(output);
  if (!started) {
    // A null hProcess is how FinishHost recognises that there is nothing to wait for.
    host.process = PROCESS_INFORMATION{};
    ADD_FAILURE() << "cannot start " << program << " (error " << GetLastError() << ")";
  }
  return host;
}

HostRun FinishHost(StartedHost& host) {
  HostRun& run = host.run;
  if (!host.process.hProcess) return run;
  const DWORD limit = host.scripted ? kRunLimitMs : kStartLimitMs;
  // The wait comes before any reading, so that the output and log are complete when loaded.
  if (WaitForSingleObject(host.process.hProcess, limit) != WAIT_OBJECT_0) {
    TerminateProcess(host.process.hProcess, 99);
    ADD_FAILURE() << "the host did not finish within " << limit << " ms";
  }
  GetExitCodeProcess(host.process.hProcess, &run.exitCode);
  CloseHandle(host.process.hThread);
  CloseHandle(host.process.hProcess);
  // Clearing the closed handles makes a second call return the results already gathered.
  host.process = PROCESS_INFORMATION{};

  run.output = ReadWhole(run.folder + "\\output.txt");
  std::istringstream log(ReadWhole(run.folder + "\\out\\host.log"));
  for (std::string line; std::getline(log, line);) {
    // The log is read in binary mode, so a CRLF line end leaves its '\r' here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Drops the first six characters: a line of 20 keeps its last 14, while one of six or fewer
    // stays whole.
    run.events.push_back(line.size() > 6 ? line.substr(6) : line);
  }
  return run;
}

HostRun RunHost(const std::string& name, const RunSetup& setup, const std::string& folder) {
  StartedHost host = StartHost(name, setup, folder);
  return FinishHost(host);
}

namespace {

struct WindowSearch {
  DWORD processId;
  const char* windowClass;
  HWND found;
};

// Returning TRUE moves EnumWindows on to the next window; FALSE ends the search with the match
// stored. The class name must match exactly, including case.
BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner != search->processId || !IsWindowVisible(window) ||
      std::string(name) != search->windowClass)
    return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK AddStaticText(HWND control, LPARAM data) {
  char name[16] = "", text[2048] = "";
  GetClassNameA(control, name, sizeof name);
  // WM_GETTEXT is sent directly because GetWindowText does not fetch the text of a control in
  // another process. Controls with empty text return 0 and add no line.
  if (lstrcmpiA(name, "Static") == 0 &&
      SendMessageA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text)) > 0)
    *reinterpret_cast<std::string*>(data) += std::string(text) + "\n";
  return TRUE;
}

}  // namespace

HWND WaitForWindow(const PROCESS_INFORMATION& process, const char* windowClass, DWORD limitMs) {
  WindowSearch search = {process.dwProcessId, windowClass, nullptr};
  const DWORD start = GetTickCount();
  // Looks at least once, even with a limit of 0. The 50 ms wait on the process paces the polling
  // and also ends it early when the host exits, so the process handle must still be open. The
  // unsigned subtraction stays right when the tick count wraps.
  do {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    // The host may still be starting, or have ended without the window.
    if (search.found || WaitForSingleObject(process.hProcess, 50) == WAIT_OBJECT_0) break;
  } while (GetTickCount() - start < limitMs);
  return search.found;
}

std::string StaticTexts(HWND dialog) {
  std::string texts;
  EnumChildWindows(dialog, AddStaticText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Other events may lie between the expected ones. For events a, b, a the list a, a passes, but b,
// b fails with `missing` set to b. An empty list passes, and `missing` is written only on failure.
bool InOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected,
             std::string* missing) {
  auto from = events.begin();
  for (const std::string& event : expected) {
    from = std::find(from, events.end(), event);
    if (from == events.end()) {
      *missing = event;
      return false;
    }
    // Steps past the match so that one event cannot satisfy two expected entries.
    ++from;
  }
  return true;
}
