// Runs the stand-in host as a child process in a folder of its own and reads
// back what it left: exit code, error output, log and PNG snapshots.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program_folder.h"  // the test program's folder holds standin_host.exe and Plugins/
#include "yuy2.h"

struct Snapshot {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;

  Rgb At(int x, int y) const;
};

struct RunSetup {
  std::string arguments;  // besides --pictures, --script and --out
  uint32_t pictures = 1;
  std::string script;
  std::string vitrelSettings;  // the line of Plugins/Vitrel/Vitrel.ini, or none
  std::string hostSettings;    // the text of standin_host.ini, or none
  // False: the host is started as a person starts it, with `arguments`
  // alone and no script; only a host that fails at its start ends by itself.
  bool scripted = true;
  std::string program;   // the host to run; empty: the one beside the test program
  std::string language;  // UTIL_LANGUAGE for the host ("fr"); empty: as the test's
};

struct HostRun {
  unsigned long exitCode = 0;
  std::string output;               // standard and error output
  std::string folder;               // the run's working folder
  std::vector<std::string> events;  // the log's lines without their picture numbers

  // Reads out/NAME.png; an empty snapshot, after a test failure, when it is missing.
  Snapshot Read(const std::string& name) const;
};

// Makes the empty folder host_runs/NAME beside the program (NAME as given,
// with characters unfit for a file name replaced) and returns its path.
std::string FreshRunFolder(const std::string& name);

// The bytes of file `path`; empty when it is missing.
std::string FileBytes(const std::string& path);

// Copies file `from` to `to` (full paths); false on failure.
bool CopyFileTo(const std::string& from, const std::string& to);

// A host that runs while the test acts on its windows.
struct StartedHost {
  HostRun run;
  bool scripted = true;
  PROCESS_INFORMATION process = {};
};

// Starts the host in FreshRunFolder(name), or in `folder` when given.
StartedHost StartHost(const std::string& name, const RunSetup& setup,
                      const std::string& folder = "");
// Waits for the host to end, and reads what it left.
HostRun FinishHost(StartedHost& host);
// Both in one.
HostRun RunHost(const std::string& name, const RunSetup& setup, const std::string& folder = "");

// The first visible top-level window of class `windowClass` that the process
// shows, waiting up to `limitMs` for it; null when none shows.
HWND WaitForWindow(const PROCESS_INFORMATION& process, const char* windowClass, DWORD limitMs);
// The texts of a dialog's static controls, one after another.
std::string StaticTexts(HWND dialog);

// True when `events` holds `expected` in this order, each found after the
// one before; otherwise false, with `missing` the first one not found.
bool InOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected,
             std::string* missing);
