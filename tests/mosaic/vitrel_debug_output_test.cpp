// The one info text of each render, as a debugger attached to the host sees
// it, and the error texts of the failing timing calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "debug_output.h"
#include "scratch_directory.h"

namespace {

std::vector<std::string> Containing(const std::vector<std::string>& texts, const std::string& part) {
  std::vector<std::string> found;
  for (const std::string& text : texts)
    if (text.find(part) != std::string::npos) found.push_back(text);
  return found;
}

TEST(VitrelDebugOutput, EachRenderReportsItsDuration) {
  static const struct {
    const char* failing;
    std::vector<std::string> infos;
    const char* error;  // the logged text, null for none
  } cases[] = {
      {"none", {"Info: VitrelPlug::DoVideoProcessing (2.50 ms).\n"}, nullptr},
      // Without a frequency the duration has no value: no info text.
      {"frequency", {}, "Error: QueryPerformanceFrequency in VitrelPlug::DoVideoProcessing: "},
      // The start stays at its last value (0): the end, 10000 counts, is the figure.
      {"first-counter",
       {"Info: VitrelPlug::DoVideoProcessing (10.00 ms).\n"},
       "Error: first QueryPerformanceCounter in VitrelPlug::DoVideoProcessing: "},
      {"second-counter", {}, "Error: QueryPerformanceCounter in VitrelPlug::DoVideoProcessing: "},
  };
  ScratchDirectory scratch({});
  SetEnvironmentVariableA("UTIL_LOG_FILE", (scratch.Path() + "\\Ondavi.log").c_str());
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("failing: ") + c.failing);
    DebuggedRun run = RunUnderDebugger("\"" + BesideThisProgram("vitrel_render_child.exe") + "\" " + c.failing);
    ASSERT_TRUE(run.started) << run.error;
    ASSERT_TRUE(run.finished) << run.error;
    EXPECT_EQ(run.exitCode, 0u) << "0: the cell was rendered";
    EXPECT_EQ(Containing(run.output, "Info: "), c.infos);
    std::vector<std::string> errors = Containing(run.output, "Error: ");
    ASSERT_EQ(errors.size(), c.error ? 1u : 0u);
    if (c.error) {
      EXPECT_NE(errors[0].find(c.error), std::string::npos) << "got " << errors[0];
    }
  }
  SetEnvironmentVariableA("UTIL_LOG_FILE", nullptr);
}

}  // namespace
