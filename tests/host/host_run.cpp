/*
 * Runs a host program in a folder of its own and gathers what it leaves behind for the tests to
 * check. RunHost writes the script and settings there, starts the process with that folder as its
 * current directory, waits for it to end, then reads its console output and log into a HostRun.
 * HostRun::Read then loads the pictures from the same folder, so the folder has to outlive the
 * checks. Failures to start, finish or load are reported through ADD_FAILURE, and the caller still
 * gets a result back.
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

// A file that cannot be opened gives an empty string, so a run without a log simply has no events.
// Binary mode keeps the "\r\n" line ends.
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

// Rows are packed without padding, three bytes a pixel: at width 720, pixel (2, 1) starts at byte
// (720 + 2) * 3 = 2166. The caller must keep x and y inside the picture.
Rgb Snapshot::At(int x, int y) const {
  const size_t i = (static_cast<size_t>(y) * width + x) * 3;
  return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
}

Snapshot HostRun::Read(const std::string& name) const {
  Snapshot snapshot;
  const std::string path = folder + "\\out\\" + name + ".png";
  int channels = 0;
  // The final 3 forces RGB whatever the file holds, which the size below and At rely on.
  unsigned char* pixels = stbi_load(path.c_str(), &snapshot.width, &snapshot.height, &channels, 3);
  if (!pixels) {
    ADD_FAILURE() << "no snapshot " << path;
    return Snapshot();
  }
  snapshot.rgb.assign(pixels, pixels + static_cast<size_t>(snapshot.width) * snapshot.height * 3);
  stbi_image_free(pixels);
  return snapshot;
}

// Emptying the folder keeps an earlier run's pictures from passing for new ones. Names that differ
// only in replaced characters share a folder: "a/b" and "a:b" both become "a_b".
std::string FreshRunFolder(const std::string& name) {
  std::string safe = name;
  std::replace_if(
      safe.begin(), safe.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; }, '_');
  const std::filesystem::path folder = std::filesystem::path(ProgramFolder()) / "host_runs" / safe;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder.string();
}

std::string FileBytes(const std::string& path) { return ReadWhole(path); }

bool CopyFileTo(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

HostRun RunHost(const std::string& name, const RunSetup& setup, const std::string& given) {
  HostRun run;
  // A given folder is not emptied, so a second run can build on the files of the first.
  run.folder = given.empty() ? FreshRunFolder(name) : given;
  WriteWhole(run.folder + "\\script.txt", setup.script);
  if (!setup.vitrelSettings.empty()) {
    std::filesystem::create_directories(run.folder + "\\Plugins\\Vitrel");
    WriteWhole(run.folder + "\\Plugins\\Vitrel\\Vitrel.ini", setup.vitrelSettings + "\n");
  }
  if (!setup.hostSettings.empty())
    WriteWhole(run.folder + "\\standin_host.ini", setup.hostSettings);

  const std::string outputPath = run.folder + "\\output.txt";
  // The handle must be inheritable for the child to write its output through it.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create " << outputPath;
    return run;
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output;
  startup.hStdError = output;

  const std::string program =
      setup.program.empty() ? ProgramFolder() + "\\standin_host.exe" : setup.program;
  std::string commandLine = "\"" + program + "\" ";
  if (setup.scripted)
    commandLine +=
        "--pictures " + std::to_string(setup.pictures) + " --script script.txt --out out ";
  commandLine += setup.arguments;
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0,
                                      nullptr, run.folder.c_str(), &startup, &process);
  CloseHandle(output);
  if (!started) {
    ADD_FAILURE() << "cannot start " << program << " (error " << GetLastError() << ")";
    return run;
  }
  const DWORD limit = setup.scripted ? kRunLimitMs : kStartLimitMs;
  if (WaitForSingleObject(process.hProcess, limit) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    ADD_FAILURE() << "the host did not finish within " << limit << " ms";
  }
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  run.output = ReadWhole(outputPath);
  std::istringstream log(ReadWhole(run.folder + "\\out\\host.log"));
  for (std::string line; std::getline(log, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Drops the first six characters of a longer line; a line of six or fewer stays whole.
    run.events.push_back(line.size() > 6 ? line.substr(6) : line);
  }
  return run;
}

// Other events may come between the expected ones, but each expected one needs its own occurrence:
// a, b, a satisfies a, a but not b, b, which sets missing to b.
bool InOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected,
             std::string* missing) {
  auto from = events.begin();
  for (const std::string& event : expected) {
    from = std::find(from, events.end(), event);
    if (from == events.end()) {
      *missing = event;
      return false;
    }
    ++from;
  }
  return true;
}
