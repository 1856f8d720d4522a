// A 3 x 3 wall of nine 720 x 576 YUY2 sources into 720 x 576: the
// vitrelmosaic element in both qualities against GStreamer's compositor with
// nine videoscale'd inputs placed in the same grid (pad xpos, ypos, width,
// height), all in one process pinned to one processor, so that every
// pipeline's threads share one core and a pipeline's time is the sum of its
// work. Each source is a picture that imagefreeze sends again and again,
// which costs next to nothing; the same sources into fakesinks alone tell
// their share, which is taken off each pipeline's time to give the cost of
// the wall itself. Times run from the first buffer at a sink to the last.
//
//   vitrelmosaic_gst_bench [--frames=N] [--rounds=N]
#include <gst/gst.h>
#include <sched.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;
constexpr int kGrid = 3;
constexpr const char* kPatterns[kGrid * kGrid] = {"smpte", "ball", "snow", "pinwheel", "zone-plate",
                                                  "gamut", "checkers-8", "spokes", "colors"};

// X_Vitrel's grid on 720 x 576: left edges 0, 238 and 476 (the pitch of
// (720 - 4) / 3 pixels, odd products lowered to even), 192 lines a row.
constexpr int kCellLeft[kGrid] = {0, 238, 476};
constexpr int kCellWidth = 240;
constexpr int kCellHeight = kHeight / kGrid;

enum class Wall { kSourcesOnly, kMosaicStandard, kMosaicHigh, kCompositorBilinear, kCompositorNearest };

struct Pipeline {
  Wall wall;
  const char* name;
};

const Pipeline kPipelines[] = {
    {Wall::kSourcesOnly, "the nine sources alone"},
    {Wall::kMosaicStandard, "vitrelmosaic quality=standard"},
    {Wall::kMosaicHigh, "vitrelmosaic quality=high"},
    {Wall::kCompositorBilinear, "videoscale (bilinear) x 9 + compositor"},
    {Wall::kCompositorNearest, "videoscale (nearest) x 9 + compositor"},
};

std::string Source(int i, int frames) {
  return "videotestsrc num-buffers=1 pattern=" + std::string(kPatterns[i]) + " ! video/x-raw,format=YUY2,width=" +
         std::to_string(kWidth) + ",height=" + std::to_string(kHeight) +
         ",framerate=25/1 ! imagefreeze num-buffers=" + std::to_string(frames) + " ! ";
}

std::string Description(Wall wall, int frames) {
  const std::string output = "video/x-raw,format=YUY2,width=" + std::to_string(kWidth) +
                             ",height=" + std::to_string(kHeight) + " ! fakesink name=sink0 sync=false ";
  std::string text;
  switch (wall) {
    case Wall::kSourcesOnly:
      for (int i = 0; i < kGrid * kGrid; ++i)
        text += Source(i, frames) + "fakesink name=sink" + std::to_string(i) + " sync=false ";
      return text;
    case Wall::kMosaicStandard:
    case Wall::kMosaicHigh:
      text = "vitrelmosaic name=wall rows=3 columns=3 quality=" +
             std::string(wall == Wall::kMosaicHigh ? "high" : "standard") + " ! " + output;
      for (int i = 0; i < kGrid * kGrid; ++i) text += Source(i, frames) + "wall. ";
      return text;
    case Wall::kCompositorBilinear:
    case Wall::kCompositorNearest:
      text = "compositor name=wall background=black max-threads=1";
      for (int i = 0; i < kGrid * kGrid; ++i) {
        const std::string pad = " sink_" + std::to_string(i) + "::";
        text += pad + "xpos=" + std::to_string(kCellLeft[i % kGrid]) + pad + "ypos=" +
                std::to_string(i / kGrid * kCellHeight) + pad + "width=" + std::to_string(kCellWidth) + pad +
                "height=" + std::to_string(kCellHeight);
      }
      text += " ! " + output;
      for (int i = 0; i < kGrid * kGrid; ++i)
        text += Source(i, frames) + "videoscale method=" +
                (wall == Wall::kCompositorNearest ? "nearest-neighbour" : "bilinear") +
                " ! video/x-raw,width=" + std::to_string(kCellWidth) + ",height=" + std::to_string(kCellHeight) +
                " ! wall.sink_" + std::to_string(i) + " ";
      return text;
  }
  return text;
}

// The sources alone have nine sinks, each on its own thread.
struct SinkTimes {
  std::mutex lock;
  int buffers = 0;
  gint64 first = 0;
  gint64 last = 0;
};

GstPadProbeReturn NoteBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
  SinkTimes* times = static_cast<SinkTimes*>(data);
  const gint64 now = g_get_monotonic_time();
  std::lock_guard<std::mutex> hold(times->lock);
  if (times->buffers++ == 0) times->first = now;
  times->last = now;
  return GST_PAD_PROBE_OK;
}

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "vitrelmosaic_gst_bench: %s\n", text.c_str());
  std::exit(1);
}

// One run to the end; milliseconds an output frame (for the sources alone,
// a set of nine pictures).
double RunOnce(const Pipeline& p, int frames) {
  const std::string description = Description(p.wall, frames);
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr || error != nullptr)
    Fail(std::string("cannot build \"") + description + "\": " + (error ? error->message : "unknown error"));
  SinkTimes times;
  for (int i = 0; i < kGrid * kGrid; ++i) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), ("sink" + std::to_string(i)).c_str());
    if (sink == nullptr) break;
    GstPad* pad = gst_element_get_static_pad(sink, "sink");
    gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, NoteBuffer, &times, nullptr);
    gst_object_unref(pad);
    gst_object_unref(sink);
  }
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_timed_pop_filtered(bus, GST_CLOCK_TIME_NONE,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    gst_message_parse_error(message, &error, nullptr);
    Fail(std::string(p.name) + ": " + error->message);
  }
  gst_message_unref(message);
  gst_object_unref(bus);
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  const int expected = p.wall == Wall::kSourcesOnly ? kGrid * kGrid * frames : frames;
  if (times.buffers != expected)
    Fail(std::string(p.name) + ": " + std::to_string(times.buffers) + " buffers reached the sinks, expected " +
         std::to_string(expected));
  return (times.last - times.first) / 1000.0 * (static_cast<double>(frames) / (frames - 1)) / frames;
}

double Best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

int ArgumentValue(const char* argument, const char* prefix, int minimum) {
  const int value = std::atoi(argument + std::strlen(prefix));
  if (value < minimum) Fail(std::string(argument) + ": a number of at least " + std::to_string(minimum) + " is needed");
  return value;
}

// The first processor this process may run on, alone.
void PinToOneProcessor() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) Fail("cannot read the processor affinity");
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (sched_setaffinity(0, sizeof one, &one) != 0) Fail("cannot pin the process to one processor");
    std::printf("pinned to processor %d\n", cpu);
    return;
  }
  Fail("no processor to run on");
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 300;
  int rounds = 3;
  for (int n = 1; n < argc; ++n) {
    if (std::strncmp(argv[n], "--frames=", 9) == 0)
      frames = ArgumentValue(argv[n], "--frames=", 2);
    else if (std::strncmp(argv[n], "--rounds=", 9) == 0)
      rounds = ArgumentValue(argv[n], "--rounds=", 1);
    else if (std::strncmp(argv[n], "--benchmark", 11) != 0)  // the other benchmarks' options
      Fail(std::string("unknown option ") + argv[n] + "; usage: vitrelmosaic_gst_bench [--frames=N] [--rounds=N]");
  }
  // Before GStreamer starts a thread: every thread inherits the one processor.
  PinToOneProcessor();
  g_setenv("GST_PLUGIN_PATH_1_0", MOSAIC_PLUGIN_DIR, TRUE);
  g_setenv("GST_REGISTRY_1_0", MOSAIC_BENCH_REGISTRY, TRUE);
  gst_init(&argc, &argv);

  std::vector<std::vector<double>> times(std::size(kPipelines));
  for (int round = 0; round < rounds; ++round)
    for (size_t p = 0; p < std::size(kPipelines); ++p) times[p].push_back(RunOnce(kPipelines[p], frames));

  std::printf("3 x 3 wall of nine %d x %d YUY2 sources into %d x %d, %d frames into fakesink sync=false, one "
              "processor; best of %d rounds\n",
              kWidth, kHeight, kWidth, kHeight, frames, rounds);
  std::vector<double> best;
  for (size_t p = 0; p < std::size(kPipelines); ++p) {
    best.push_back(Best(times[p]));
    std::printf("  %-42s %8.3f ms a frame\n", kPipelines[p].name, best.back());
  }
  const double sources = best[0];
  auto cost = [&](Wall wall) { return best[static_cast<size_t>(wall)] - sources; };
  std::printf("the wall itself (each pipeline less the sources alone):\n");
  for (Wall wall : {Wall::kMosaicStandard, Wall::kMosaicHigh, Wall::kCompositorBilinear, Wall::kCompositorNearest})
    std::printf("  %-42s %8.3f ms a frame\n", kPipelines[static_cast<size_t>(wall)].name, cost(wall));
  const double compositor = cost(Wall::kCompositorBilinear);
  std::printf("vitrelmosaic is %.1f times faster than videoscale + compositor in standard quality (target: at "
              "least 3), %.1f times in high quality; against nearest-neighbour videoscale %.1f and %.1f\n",
              compositor / cost(Wall::kMosaicStandard), compositor / cost(Wall::kMosaicHigh),
              cost(Wall::kCompositorNearest) / cost(Wall::kMosaicStandard),
              cost(Wall::kCompositorNearest) / cost(Wall::kMosaicHigh));
  return 0;
}
