// A program that renders one cell of the real X_Vitrel.dll with a clock of
// its own, for the test that reads its debugger output. The argument names
// the timing call that fails: none, frequency, first-counter, second-counter.
// Exit code 0: the cell was rendered; 2: it was not; 1: the set-up failed.
#include <cstring>

#include "import_patch.h"
#include "plugin_loader.h"
#include "scratch_directory.h"
#include "scripted_host.h"
#include "video_frame.h"

int main(int argc, char** argv) {
  const char* failing = argc > 1 ? argv[1] : "none";
  ScratchDirectory scratch({"Plugins"});
  ScriptedHost host(20, 1);
  VideoFrame frame(720, 576, true);
  frame.Picture(1).Fill(200);
  LoadedPlugin plugin("X_Vitrel.dll", &host);
  if (!plugin.Video()) return 1;
  int result = 1;
  {
    FakeClock clock(plugin.Module());
    if (!clock.Applied()) return 1;
    clock.ticks = 1000;
    plugin.Video()->frameInfo = frame.Info();
    frame.Info()->fieldIndex = 1;
    plugin.Generic()->SetActive(true);
    plugin.Generic()->Init();  // the run starts on channel 1, the first channel

    // A render of 2.5 ms: the counter moves 2500 counts of a microsecond.
    clock.frequency = 1000000;
    clock.counter = 10000;
    clock.counterStep = 2500;
    clock.counterQueries = 0;
    clock.frequencyFails = strcmp(failing, "frequency") == 0;
    if (strcmp(failing, "first-counter") == 0) clock.failingCounterQueries = 1u << 0;
    if (strcmp(failing, "second-counter") == 0) clock.failingCounterQueries = 1u << 1;
    clock.ticks += 80;
    plugin.Video()->DoVideoProcessing();
    result = plugin.Video()->outputPictures[1][0][0] == 200 ? 0 : 2;
    plugin.Destroy();
  }
  return result;
}
