// The quadrel element in whole pipelines: the same 720 x 576 YUY2 test
// pattern into fakesink without it, with it (the keystone, and the stretch
// that resamples every line), and through GStreamer's perspective element
// doing the same keystone. perspective takes no YUY2, so its pipeline
// converts to AYUV and back; a pipeline of those conversions alone tells its
// own share. Times run from the first buffer at the sink to the last, so
// start-up and the first table build are left out.
//
//   quadrel_gst_bench [--buffers=N] [--rounds=N]
#include <gst/gst.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 576;

struct Pipeline {
  const char* name;
  const char* elements;  // between the source's caps and the sink
};

const Pipeline kPipelines[] = {
    {"without quadrel", ""},
    {"quadrel, trapezoid param1=10", "quadrel mask-type=trapezoid param1=10 ! "},
    {"quadrel, stretch", "quadrel mask-type=stretch ! "},
    {"YUY2 > AYUV > YUY2 conversions",
     "videoconvert ! video/x-raw,format=AYUV ! videoconvert ! video/x-raw,format=YUY2 ! "},
    {"perspective, keystone as param1=10",
     "videoconvert ! video/x-raw,format=AYUV ! perspective name=keystone ! videoconvert ! video/x-raw,format=YUY2 ! "},
};
enum { kWithout, kTrapezoid, kStretch, kConversions, kPerspective };

// The keystone of quadrel's trapezoid with param1=10 as a perspective matrix
// (output position to source position): the top line shows the whole source
// line on 576 pixels centred in the line, the bottom line is the source's.
// With the line width k(y) = a + b y, x_src = (W x + (W b / 2) y + W (a - W) / 2) / k(y);
// the rows below are that divided by a, and y keeps its range.
void SetKeystoneMatrix(GstElement* perspective) {
  const double w = kWidth, a = 0.8 * kWidth, b = (w - a) / (kHeight - 1);
  const double matrix[9] = {w / a, w * b / (2 * a), w * (a - w) / (2 * a), 0, 1 + b / a * (kHeight - 1), 0,
                            0,     b / a,            1};
  // The property is a GValueArray, which GLib has deprecated but perspective
  // still takes.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GValue array = G_VALUE_INIT;
  g_value_init(&array, g_value_array_get_type());
  GValueArray* values = g_value_array_new(9);
  for (double m : matrix) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, G_TYPE_DOUBLE);
    g_value_set_double(&v, m);
    g_value_array_append(values, &v);
    g_value_unset(&v);
  }
  g_value_take_boxed(&array, values);
  G_GNUC_END_IGNORE_DEPRECATIONS
  g_object_set_property(G_OBJECT(perspective), "matrix", &array);
  g_value_unset(&array);
}

struct SinkTimes {
  int buffers = 0;
  gint64 first = 0;
  gint64 last = 0;
};

GstPadProbeReturn NoteBuffer(GstPad*, GstPadProbeInfo*, gpointer data) {
  SinkTimes* times = static_cast<SinkTimes*>(data);
  const gint64 now = g_get_monotonic_time();
  if (times->buffers++ == 0) times->first = now;
  times->last = now;
  return GST_PAD_PROBE_OK;
}

[[noreturn]] void Fail(const std::string& text) {
  std::fprintf(stderr, "quadrel_gst_bench: %s\n", text.c_str());
  std::exit(1);
}

// One run of the pipeline to its end; milliseconds a picture.
double RunOnce(const Pipeline& p, int buffers) {
  const std::string description = "videotestsrc num-buffers=" + std::to_string(buffers) +
                                  " ! video/x-raw,format=YUY2,width=" + std::to_string(kWidth) +
                                  ",height=" + std::to_string(kHeight) + ",framerate=25/1 ! " + p.elements +
                                  "fakesink name=sink sync=false";
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr || error != nullptr)
    Fail(std::string("cannot build \"") + description + "\": " + (error ? error->message : "unknown error"));
  if (GstElement* keystone = gst_bin_get_by_name(GST_BIN(pipeline), "keystone")) {
    SetKeystoneMatrix(keystone);
    gst_object_unref(keystone);
  }
  SinkTimes times;
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  GstPad* pad = gst_element_get_static_pad(sink, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, NoteBuffer, &times, nullptr);
  gst_object_unref(pad);
  gst_object_unref(sink);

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
  if (times.buffers != buffers)
    Fail(std::string(p.name) + ": " + std::to_string(times.buffers) + " buffers reached the sink, expected " +
         std::to_string(buffers));
  return (times.last - times.first) / 1000.0 / (buffers - 1);
}

// The best round: other work on the machine only ever adds time.
double Best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

int ArgumentValue(const char* argument, const char* prefix, int minimum) {
  const int value = std::atoi(argument + std::strlen(prefix));
  if (value < minimum) Fail(std::string(argument) + ": a number of at least " + std::to_string(minimum) + " is needed");
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  int buffers = 500;
  int rounds = 5;
  for (int n = 1; n < argc; ++n) {
    if (std::strncmp(argv[n], "--buffers=", 10) == 0)
      buffers = ArgumentValue(argv[n], "--buffers=", 2);
    else if (std::strncmp(argv[n], "--rounds=", 9) == 0)
      rounds = ArgumentValue(argv[n], "--rounds=", 1);
    else if (std::strncmp(argv[n], "--benchmark", 11) != 0)  // the other benchmarks' options
      Fail(std::string("unknown option ") + argv[n] + "; usage: quadrel_gst_bench [--buffers=N] [--rounds=N]");
  }
  // This build's element beside the system's plug-ins, in a registry of the
  // build's own.
  g_setenv("GST_PLUGIN_PATH_1_0", QUADREL_PLUGIN_DIR, TRUE);
  g_setenv("GST_REGISTRY_1_0", QUADREL_BENCH_REGISTRY, TRUE);
  gst_init(&argc, &argv);

  std::vector<std::vector<double>> times(std::size(kPipelines));
  for (int round = 0; round < rounds; ++round)
    for (size_t p = 0; p < std::size(kPipelines); ++p) times[p].push_back(RunOnce(kPipelines[p], buffers));

  std::printf("%d x %d YUY2, %d buffers into fakesink sync=false; best of %d rounds\n", kWidth, kHeight,
              buffers, rounds);
  std::vector<double> best;
  for (size_t p = 0; p < std::size(kPipelines); ++p) {
    best.push_back(Best(times[p]));
    std::printf("  %-38s %8.3f ms a picture\n", kPipelines[p].name, best.back());
  }
  const double trapezoid = best[kTrapezoid] - best[kWithout];
  const double stretch = best[kStretch] - best[kWithout];
  const double perspective = best[kPerspective] - best[kConversions];
  const double perspectiveWhole = best[kPerspective] - best[kWithout];
  std::printf("quadrel adds %.3f ms a picture (trapezoid), %.3f ms (stretch); target: at most 0.3 ms\n", trapezoid,
              stretch);
  std::printf("perspective adds %.3f ms a picture, %.3f ms with its conversions\n", perspective, perspectiveWhole);
  std::printf("quadrel's keystone is %.1f times faster than perspective's (%.1f with its conversions); "
              "target: at least 10\n",
              perspective / trapezoid, perspectiveWhole / trapezoid);
  return 0;
}
