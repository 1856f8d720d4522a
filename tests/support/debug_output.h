// Runs a program as its debugger and collects what it writes to the debugger
// output (OutputDebugString), the way a developer's debugger shows it.
//
//   DebuggedRun run = RunUnderDebugger("\"child.exe\" frequency-fails");
//   ASSERT_TRUE(run.started) << run.error;
//   EXPECT_EQ(run.exitCode, 0u);
//   for (const std::string& text : run.output) ...
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct DebuggedRun {
  bool started = false;
  bool finished = false;  // false: ended by the timeout
  DWORD exitCode = 0;
  std::vector<std::string> output;  // one entry for each OutputDebugString
  std::string error;
};

DebuggedRun RunUnderDebugger(const std::string& commandLine, DWORD timeoutMilliseconds = 60000);

// The path of a program beside the running one.
std::string BesideThisProgram(const char* fileName);
