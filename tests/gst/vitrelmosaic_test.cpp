// The vitrelmosaic element through GStreamer's harness: every output byte
// against X_Vitrel's compositor core for several grids, sizes and both
// qualities, cells for pads placed, released and beyond the grid, picking a
// cell by navigation events, the selected source shown whole, the run
// through more sources than cells on the test clock, sources that end or
// stop, and a live source beside a non-live one.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "vitrelmosaic_rig.h"

namespace {

class VitrelMosaicTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { InitMosaicTests(); }
};

constexpr OutputShape kPal{720, 576, false};

void SetGrid(GstElement* element, guint rows, guint columns) {
  g_object_set(element, "rows", rows, "columns", columns, nullptr);
}

// One picture for each source, distinct.
std::vector<Picture> PicturesFor(const OutputShape& shape, int count, uint32_t seed) {
  std::vector<Picture> pictures;
  for (int i = 0; i < count; ++i) pictures.emplace_back(shape, seed + 17u * static_cast<uint32_t>(i));
  return pictures;
}

void PushAll(MosaicRig& rig, const std::vector<Picture>& pictures, GstClockTime pts) {
  for (int i = 0; i < rig.sources(); ++i) rig.Push(i, pictures[i], pts);
}

// The wall where cell c shows pictures[shown[c]] (-1: nothing).
Picture WallOf(const OutputShape& shape, uint32_t rows, uint32_t columns, bool highQuality,
               const std::vector<int>& shown, const std::vector<Picture>& pictures) {
  ReferenceWall wall(shape, rows, columns, highQuality);
  for (size_t c = 0; c < shown.size(); ++c)
    if (shown[c] >= 0) wall.Draw(static_cast<uint32_t>(c), pictures[shown[c]]);
  return wall.Composed();
}

void ExpectFrame(const Picture& expected, const std::vector<uint8_t>& got, const std::string& what) {
  const int line = FirstDifferentLine(expected, got);
  if (line < 0) return;
  int x = 0;
  const size_t start = static_cast<size_t>(line) * expected.stride;
  while (x < 2 * expected.shape.width && got[start + x] == expected.bytes[start + x]) ++x;
  ADD_FAILURE() << what << ": line " << line << " differs from the core's wall from byte " << x << " on (got "
                << int(got[start + x]) << ", expected " << int(expected.bytes[start + x]) << ")";
}

TEST_F(VitrelMosaicTest, PropertiesHaveThePlugInsRangesAndDefaults) {
  MosaicRig rig(kPal, 1, false);
  GObjectClass* klass = G_OBJECT_GET_CLASS(rig.element());
  static const struct {
    const char* name;
    GType type;
    gint64 minimum, maximum, defaultValue;
  } kProperties[] = {
      {"rows", G_TYPE_UINT, 1, 10, 2},
      {"columns", G_TYPE_UINT, 1, 10, 3},
      {"zap-time", G_TYPE_UINT, 0, 20000, 0},
      {"selected", G_TYPE_INT, -1, G_MAXINT, -1},
      {"pick-on-double-click", G_TYPE_BOOLEAN, 0, 1, 1},
      {"quality", G_TYPE_ENUM, 0, 1, 0},
      {"pass-start", G_TYPE_ENUM, 0, 1, 0},
  };
  for (const auto& p : kProperties) {
    SCOPED_TRACE(p.name);
    GParamSpec* spec = g_object_class_find_property(klass, p.name);
    ASSERT_NE(spec, nullptr) << "no such property";
    EXPECT_TRUE(g_type_is_a(spec->value_type, p.type)) << "got type " << g_type_name(spec->value_type);
    EXPECT_TRUE(spec->flags & GST_PARAM_MUTABLE_PLAYING) << "cannot change while playing";
    GValue value = G_VALUE_INIT;
    g_value_init(&value, spec->value_type);
    g_param_value_set_default(spec, &value);
    gint64 minimum = 0, maximum = 1, got = 0;
    if (G_IS_PARAM_SPEC_UINT(spec)) {
      minimum = G_PARAM_SPEC_UINT(spec)->minimum;
      maximum = G_PARAM_SPEC_UINT(spec)->maximum;
      got = g_value_get_uint(&value);
    } else if (G_IS_PARAM_SPEC_INT(spec)) {
      minimum = G_PARAM_SPEC_INT(spec)->minimum;
      maximum = G_PARAM_SPEC_INT(spec)->maximum;
      got = g_value_get_int(&value);
    } else if (G_IS_PARAM_SPEC_ENUM(spec)) {
      minimum = G_PARAM_SPEC_ENUM(spec)->enum_class->minimum;
      maximum = G_PARAM_SPEC_ENUM(spec)->enum_class->maximum;
      got = g_value_get_enum(&value);
    } else {
      got = g_value_get_boolean(&value);
    }
    g_value_unset(&value);
    EXPECT_EQ(minimum, p.minimum) << "minimum: got " << minimum << ", expected " << p.minimum;
    EXPECT_EQ(maximum, p.maximum) << "maximum: got " << maximum << ", expected " << p.maximum;
    EXPECT_EQ(got, p.defaultValue) << "default: got " << got << ", expected " << p.defaultValue;
  }
  static const struct {
    const char* property;
    const char* nick;
    int value;
  } kChoices[] = {{"quality", "standard", 0}, {"quality", "high", 1}, {"pass-start", "next-source", 0},
                  {"pass-start", "first-source", 1}};
  for (const auto& c : kChoices) {
    SCOPED_TRACE(c.nick);
    GEnumClass* choices =
        G_ENUM_CLASS(g_type_class_ref(g_object_class_find_property(klass, c.property)->value_type));
    const GEnumValue* value = g_enum_get_value_by_nick(choices, c.nick);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->value, c.value);
    g_type_class_unref(choices);
  }
  GParamSpec* cell = g_object_class_find_property(G_OBJECT_GET_CLASS(rig.pad(0)), "cell");
  ASSERT_NE(cell, nullptr) << "the pads have no property cell";
  EXPECT_TRUE(cell->flags & GST_PARAM_MUTABLE_PLAYING);
  GSignalQuery query;
  g_signal_query(g_signal_lookup("cell-activated", G_OBJECT_TYPE(rig.element())), &query);
  ASSERT_NE(query.signal_id, 0u) << "no signal cell-activated";
  ASSERT_EQ(query.n_params, 3u);
  EXPECT_EQ(query.param_types[0], G_TYPE_UINT);
  EXPECT_EQ(query.param_types[1], G_TYPE_UINT);
  EXPECT_TRUE(g_type_is_a(query.param_types[2], GST_TYPE_PAD));
}

// Every source at the output's size, one in each cell but where a case has
// fewer sources than cells (the rest show the clear colour) or more (those
// beyond the grid are not shown).
TEST_F(VitrelMosaicTest, EveryByteIsTheCoresForSeveralGridsAndSizes) {
  static const struct {
    OutputShape shape;
    guint rows, columns;
    bool high;
    int sources;
  } kCases[] = {
      {{720, 576, false}, 2, 3, false, 6},  {{720, 576, false}, 2, 3, true, 6},
      {{720, 576, true}, 2, 3, false, 6},   {{720, 576, true}, 3, 3, true, 9},
      {{720, 576, false}, 10, 10, false, 100}, {{720, 576, false}, 7, 10, true, 70},
      {{640, 480, false}, 3, 3, false, 7},  {{1024, 600, false}, 4, 7, true, 30},
      {{352, 288, false}, 1, 1, false, 1},  {{718, 575, true}, 5, 2, false, 10},
      {{722, 566, false}, 3, 4, true, 12},  {{96, 64, false}, 6, 6, true, 36},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(Describe(c.shape) + ", " + std::to_string(c.rows) + " x " + std::to_string(c.columns) +
                 (c.high ? " high" : " standard") + ", " + std::to_string(c.sources) + " sources");
    MosaicRig rig(c.shape, c.sources, false);
    SetGrid(rig.element(), c.rows, c.columns);
    g_object_set(rig.element(), "quality", c.high ? 1 : 0, nullptr);
    const std::vector<Picture> pictures = PicturesFor(c.shape, c.sources, c.rows * 131 + c.columns);
    PushAll(rig, pictures, 0);
    std::vector<int> shown(c.rows * c.columns, -1);
    for (int i = 0; i < c.sources && i < static_cast<int>(shown.size()); ++i) shown[i] = i;
    ExpectFrame(WallOf(c.shape, c.rows, c.columns, c.high, shown, pictures), rig.Pull(), "first frame");
  }
}

TEST_F(VitrelMosaicTest, GridSizeAndCellsCanChangeWhilePlaying) {
  MosaicRig rig(kPal, 4, false);
  const std::vector<Picture> pictures = PicturesFor(kPal, 4, 7);
  PushAll(rig, pictures, 0);
  ExpectFrame(WallOf(kPal, 2, 3, false, {0, 1, 2, 3, -1, -1}, pictures), rig.Pull(), "2 x 3");
  SetGrid(rig.element(), 2, 2);
  g_object_set(rig.pad(0), "cell", 3u, nullptr);
  g_object_set(rig.pad(3), "cell", 0u, nullptr);
  PushAll(rig, pictures, kFrame);
  ExpectFrame(WallOf(kPal, 2, 2, false, {3, 1, 2, 0}, pictures), rig.Pull(), "2 x 2, pads 0 and 3 swapped");
  g_object_set(rig.pad(1), "cell", 9u, nullptr);  // beyond the grid
  PushAll(rig, pictures, 2 * kFrame);
  ExpectFrame(WallOf(kPal, 2, 2, false, {3, -1, 2, 0}, pictures), rig.Pull(), "pad 1 moved beyond the grid");
}

TEST_F(VitrelMosaicTest, PadsComeAndGoWhilePlayingAndKeepTheirCells) {
  MosaicRig rig(kPal, 3, false);
  SetGrid(rig.element(), 2, 2);
  const std::vector<Picture> pictures = PicturesFor(kPal, 5, 3);
  for (int i = 0; i < 3; ++i) rig.Push(i, pictures[i], 0);
  ExpectFrame(WallOf(kPal, 2, 2, false, {0, 1, 2, -1}, pictures), rig.Pull(), "three pads");

  rig.RemoveSource(1);
  rig.Push(0, pictures[0], kFrame);
  rig.Push(2, pictures[2], kFrame);
  ExpectFrame(WallOf(kPal, 2, 2, false, {0, -1, 2, -1}, pictures), rig.Pull(), "pad 1 released");

  // The new pads take the free cells in turn: 1, then 3.
  const int fourth = rig.AddSource();
  const int fifth = rig.AddSource();
  guint cell = 99;
  g_object_get(rig.pad(fourth), "cell", &cell, nullptr);
  EXPECT_EQ(cell, 1u) << "a new pad takes the first free cell";
  g_object_get(rig.pad(fifth), "cell", &cell, nullptr);
  EXPECT_EQ(cell, 3u);
  for (int i : {0, 2, fourth, fifth}) rig.Push(i, pictures[i], 2 * kFrame);
  ExpectFrame(WallOf(kPal, 2, 2, false, {0, fourth, 2, fifth}, pictures), rig.Pull(), "two pads added");
}

TEST_F(VitrelMosaicTest, APadRequestedByNameTakesItsCellWhenFree) {
  static const struct {
    const char* request;
    const char* name;
    guint cell;
  } kRequests[] = {
      {"sink_4", "sink_4", 4},  {"sink_%u", "sink_5", 0}, {"sink_0", "sink_0", 1},
      {"sink_%u", "sink_6", 2}, {"sink_2", "sink_2", 3},  {"sink_%u", "sink_7", 5},
  };
  GstElement* element = gst_element_factory_make("vitrelmosaic", nullptr);
  ASSERT_NE(element, nullptr);
  std::vector<GstPad*> pads;
  for (const auto& r : kRequests) {
    SCOPED_TRACE(r.request);
    GstPad* pad = gst_element_request_pad_simple(element, r.request);
    ASSERT_NE(pad, nullptr);
    pads.push_back(pad);
    guint cell = 99;
    g_object_get(pad, "cell", &cell, nullptr);
    EXPECT_STREQ(GST_PAD_NAME(pad), r.name);
    EXPECT_EQ(cell, r.cell) << "got cell " << cell << ", expected " << r.cell;
  }
  for (GstPad* pad : pads) {
    gst_element_release_request_pad(element, pad);
    gst_object_unref(pad);
  }
  gst_object_unref(element);
}

TEST_F(VitrelMosaicTest, ASourceThatEndsKeepsItsLastPicture) {
  MosaicRig rig(kPal, 2, false);
  SetGrid(rig.element(), 1, 2);
  const std::vector<Picture> first = PicturesFor(kPal, 2, 11);
  const std::vector<Picture> second = PicturesFor(kPal, 2, 12);
  PushAll(rig, first, 0);
  rig.Pull();
  rig.Eos(1);
  for (int n = 1; n <= 3; ++n) {
    rig.Push(0, second[0], n * kFrame);
    // Cell 0 is drawn last and holds the pixel the two cells share.
    ReferenceWall wall(kPal, 1, 2, false);
    wall.Draw(0, first[0]);
    wall.Draw(1, first[1]);
    wall.Draw(0, second[0]);
    ExpectFrame(wall.Composed(), rig.Pull(), "frame " + std::to_string(n) + " after the end of source 1");
  }
}

TEST_F(VitrelMosaicTest, ASourceShownWholeKeepsItsLastPictureAfterItsEnd) {
  MosaicRig rig(kPal, 2, false);
  const std::vector<Picture> first = PicturesFor(kPal, 2, 13);
  g_object_set(rig.element(), "selected", 1, nullptr);
  PushAll(rig, first, 0);
  EXPECT_EQ(FirstDifferentLine(first[1], rig.Pull()), -1) << "source 1 whole";
  rig.Eos(1);
  for (int n = 1; n <= 2; ++n) {
    rig.Push(0, Picture(kPal, 50 + n), n * kFrame);
    EXPECT_EQ(FirstDifferentLine(first[1], rig.Pull()), -1) << "source 1 whole, frame " << n << " after its end";
  }
  g_object_set(rig.element(), "selected", -1, nullptr);
  const Picture next(kPal, 60);
  rig.Push(0, next, 3 * kFrame);
  ReferenceWall wall(kPal, 2, 3, false);
  wall.Draw(1, first[1]);
  wall.Draw(0, next);
  ExpectFrame(wall.Composed(), rig.Pull(), "the mosaic again");
}

// What a double-click at a point picks on a 2 x 3 wall of 720 x 576 with a
// source in every cell: cell edges (a cell's lowered left edge holds the
// pixel it shares), the last row and column, and points in no cell.
TEST_F(VitrelMosaicTest, ADoubleClickPostsTheCellUnderIt) {
  static const struct {
    guint rows, columns;
    double x, y;
    const char* expected;  // "row,column,pad" or "" for none
  } kCases[] = {
      {2, 3, 0, 0, "0,0,sink_0"},
      {2, 3, 237.9, 10, "0,0,sink_0"},
      {2, 3, 238, 10, "0,1,sink_1"},     // cell 1 begins at 238 and is drawn after cell 0
      {2, 3, 476, 287.5, "0,2,sink_2"},
      {2, 3, 714.5, 288, "1,2,sink_5"},  // the last pixel a cell of the last column has
      {2, 3, 715, 300, ""},              // the unsampled strip at the right
      {2, 3, 719, 575, ""},
      {2, 3, 100, 575.9, "1,0,sink_3"},
      {2, 3, -1, 10, ""},
      {2, 3, 10, 576, ""},
      {2, 3, 10, -0.5, ""},
      {7, 1, 10, 491.9, "5,0,sink_5"},   // 7 rows of 82 lines and one of 83
      {7, 1, 10, 574, "6,0,sink_6"},
      {7, 1, 10, 575, ""},               // below the last row
      {10, 10, 70, 0, "0,1,sink_1"},     // 71 lowered to 70
      {10, 10, 141, 570, "9,1,sink_91"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns) + " at " + std::to_string(c.x) + ", " +
                 std::to_string(c.y));
    const int sources = static_cast<int>(c.rows * c.columns);
    MosaicRig rig(kPal, sources, false);
    SetGrid(rig.element(), c.rows, c.columns);
    g_object_set(rig.element(), "pick-on-double-click", FALSE, nullptr);
    PushAll(rig, PicturesFor(kPal, sources, 5), 0);
    rig.Pull();
    rig.SendDoubleClick(c.x, c.y);
    const std::vector<std::string> expected =
        *c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{};
    EXPECT_EQ(rig.TakeCellMessages(), expected) << "messages";
    EXPECT_EQ(rig.TakeActivations(), expected) << "cell-activated";
  }
}

TEST_F(VitrelMosaicTest, ACellWithoutASourceIsNoPick) {
  MosaicRig rig(kPal, 2, false);
  PushAll(rig, PicturesFor(kPal, 2, 5), 0);
  rig.Pull();
  rig.SendDoubleClick(600, 400);  // cell 5 of the 2 x 3 grid: no source
  EXPECT_TRUE(rig.TakeCellMessages().empty());
  gint selected = 0;
  g_object_get(rig.element(), "selected", &selected, nullptr);
  EXPECT_EQ(selected, -1);
}

// Sinks of GStreamer 1.22 send presses only: two presses of the left button
// on one cell within 500 ms of the element's clock make a double-click.
TEST_F(VitrelMosaicTest, TwoPressesMakeADoubleClick) {
  static const struct {
    const char* what;
    GstClockTime gap;
    double secondX;
    int expectedPicks;
  } kCases[] = {
      {"400 ms apart on one cell", 400 * GST_MSECOND, 20, 1},
      {"500 ms apart", 500 * GST_MSECOND, 20, 1},
      {"501 ms apart", 501 * GST_MSECOND, 20, 0},
      {"on two cells", 10 * GST_MSECOND, 300, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    MosaicRig rig(kPal, 6, false);
    g_object_set(rig.element(), "pick-on-double-click", FALSE, nullptr);
    PushAll(rig, PicturesFor(kPal, 6, 5), 0);
    rig.Pull();
    rig.SendPress(10, 10);
    rig.AdvanceClock(c.gap);
    rig.SendPress(c.secondX, 10);
    EXPECT_EQ(static_cast<int>(rig.TakeCellMessages().size()), c.expectedPicks);
  }
  // A third press is the start of the next pair, not a second double-click.
  MosaicRig rig(kPal, 6, false);
  PushAll(rig, PicturesFor(kPal, 6, 5), 0);
  rig.Pull();
  g_object_set(rig.element(), "pick-on-double-click", FALSE, nullptr);
  for (int n = 0; n < 3; ++n) rig.SendPress(10, 10);
  EXPECT_EQ(rig.TakeCellMessages().size(), 1u) << "three presses";
}

TEST_F(VitrelMosaicTest, APressWithACountOfTwoIsADoubleClick) {
  MosaicRig rig(kPal, 6, false);
  g_object_set(rig.element(), "pick-on-double-click", FALSE, nullptr);
  PushAll(rig, PicturesFor(kPal, 6, 5), 0);
  rig.Pull();
  rig.SendPressWithCount(400, 400, 1);
  EXPECT_TRUE(rig.TakeCellMessages().empty());
  rig.SendPressWithCount(400, 400, 2);
  EXPECT_EQ(rig.TakeCellMessages(), std::vector<std::string>{"1,1,sink_4"});
  // Once the sink counts its presses, two plain ones are no double-click.
  rig.SendPress(10, 10);
  rig.SendPress(10, 10);
  EXPECT_TRUE(rig.TakeCellMessages().empty());
}

// A double-click shows the cell's source whole; one on the whole picture, or
// selected=-1, brings the mosaic back; the application can set selected too.
TEST_F(VitrelMosaicTest, SelectedRoundTrip) {
  MosaicRig rig(kPal, 6, false);
  const std::vector<Picture> pictures = PicturesFor(kPal, 6, 9);
  const Picture mosaic = WallOf(kPal, 2, 3, false, {0, 1, 2, 3, 4, 5}, pictures);
  GstClockTime pts = 0;
  auto frame = [&] {
    PushAll(rig, pictures, pts);
    pts += kFrame;
    return rig.Pull();
  };
  auto selected = [&] {
    gint value = 0;
    g_object_get(rig.element(), "selected", &value, nullptr);
    return value;
  };
  ExpectFrame(mosaic, frame(), "the mosaic");
  rig.SendDoubleClick(500, 300);
  EXPECT_EQ(rig.TakeCellMessages(), std::vector<std::string>{"1,2,sink_5"});
  EXPECT_EQ(selected(), 5);
  EXPECT_EQ(FirstDifferentLine(pictures[5], frame()), -1) << "source 5 whole";
  rig.SendDoubleClick(10, 10);
  EXPECT_TRUE(rig.TakeCellMessages().empty()) << "a double-click on the whole picture picks no cell";
  EXPECT_EQ(selected(), -1);
  ExpectFrame(mosaic, frame(), "the mosaic again");

  g_object_set(rig.element(), "selected", 2, nullptr);
  EXPECT_EQ(FirstDifferentLine(pictures[2], frame()), -1) << "source 2 whole, set by the application";
  g_object_set(rig.element(), "selected", -1, nullptr);
  ExpectFrame(mosaic, frame(), "the mosaic after selected=-1");

  // A source shown whole that goes away brings the mosaic back.
  g_object_set(rig.element(), "selected", 4, nullptr);
  frame();
  rig.RemoveSource(4);
  EXPECT_EQ(selected(), -1);
}

// The run through six sources on a 2 x 2 wall, every 100 ms of the test
// clock: each source sends one picture and then nothing, so every frame
// after the first comes at the aggregator's timeout. Frames are 40 ms apart,
// so a step comes every third frame; the cell a step fills is drawn last.
TEST_F(VitrelMosaicTest, TheRunStepsThroughTheSourcesOnTheTestClock) {
  static const struct {
    const char* passStart;
    std::vector<int> sourceOfStep;  // the source that step n gives cell n mod 4
  } kCases[] = {
      {"next-source", {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4}},
      {"first-source", {0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.passStart);
    MosaicRig rig(kPal, 6, true);
    SetGrid(rig.element(), 2, 2);
    gst_util_set_object_arg(G_OBJECT(rig.element()), "pass-start", c.passStart);
    g_object_set(rig.element(), "zap-time", 100u, nullptr);
    const std::vector<Picture> pictures = PicturesFor(kPal, 6, 21);
    PushAll(rig, pictures, 0);
    ReferenceWall wall(kPal, 2, 2, false);
    for (size_t frame = 0; frame < 3 * c.sourceOfStep.size(); ++frame) {
      const std::vector<uint8_t> out = frame == 0 ? rig.Pull() : rig.CrankAndPull();
      if (frame % 3 == 0) wall.Draw(static_cast<uint32_t>(frame / 3 % 4), pictures[c.sourceOfStep[frame / 3]]);
      ExpectFrame(wall.Composed(), out, "frame " + std::to_string(frame));
    }
  }
}

// While a source is shown whole the run waits: its cell gets a whole
// zap-time again once the mosaic is back.
TEST_F(VitrelMosaicTest, TheRunWaitsWhileASourceIsShownWhole) {
  MosaicRig rig(kPal, 6, true);
  SetGrid(rig.element(), 2, 2);
  g_object_set(rig.element(), "zap-time", 100u, nullptr);
  const std::vector<Picture> pictures = PicturesFor(kPal, 6, 23);
  PushAll(rig, pictures, 0);
  ReferenceWall wall(kPal, 2, 2, false);
  wall.Draw(0, pictures[0]);
  ExpectFrame(wall.Composed(), rig.Pull(), "frame 0");
  for (int frame = 1; frame <= 3; ++frame) rig.CrankAndPull();
  wall.Draw(1, pictures[1]);  // the step of frame 3
  g_object_set(rig.element(), "selected", 5, nullptr);
  // Frame 4 prepares source 5, which no cell showed; frames 5 to 9 show it.
  ExpectFrame(wall.Composed(), rig.CrankAndPull(), "frame 4");
  for (int frame = 5; frame <= 9; ++frame)
    EXPECT_EQ(FirstDifferentLine(pictures[5], rig.CrankAndPull()), -1) << "source 5 whole at frame " << frame;
  g_object_set(rig.element(), "selected", -1, nullptr);
  for (int frame = 10; frame <= 11; ++frame)
    ExpectFrame(wall.Composed(), rig.CrankAndPull(), "frame " + std::to_string(frame) + ": no step yet");
  wall.Draw(2, pictures[2]);
  ExpectFrame(wall.Composed(), rig.CrankAndPull(), "frame 12: 120 ms after the last whole picture");
}

// During a run only the run's cell follows its source; the others keep the
// picture they were left with, and a new source picture is no step.
TEST_F(VitrelMosaicTest, DuringARunOnlyTheRunsCellFollowsItsSource) {
  MosaicRig rig(kPal, 3, false);
  SetGrid(rig.element(), 1, 2);
  g_object_set(rig.element(), "zap-time", 80u, nullptr);
  std::vector<std::vector<Picture>> pictures;
  ReferenceWall wall(kPal, 1, 2, false);
  // Steps at frames 2 (cell 1 takes source 1) and 4 (cell 0 takes source 2).
  const int kCellOfFrame[] = {0, 0, 1, 1, 0, 0};
  const int kSourceOfFrame[] = {0, 0, 1, 1, 2, 2};
  for (int frame = 0; frame < 6; ++frame) {
    pictures.push_back(PicturesFor(kPal, 3, 100 + frame));
    PushAll(rig, pictures.back(), frame * kFrame);
    wall.Draw(kCellOfFrame[frame], pictures.back()[kSourceOfFrame[frame]]);
    ExpectFrame(wall.Composed(), rig.Pull(), "frame " + std::to_string(frame));
  }
}

// A live source that stops sending keeps its last picture while the live
// wall goes on at the pace of the clock.
TEST_F(VitrelMosaicTest, ALiveSourceThatStopsKeepsItsLastPicture) {
  MosaicRig rig(kPal, 2, true);
  SetGrid(rig.element(), 1, 2);
  const std::vector<Picture> first = PicturesFor(kPal, 2, 31);
  PushAll(rig, first, 0);
  rig.Pull();
  for (int n = 1; n <= 3; ++n) {
    const Picture next(kPal, 40 + n);
    rig.Push(0, next, n * kFrame);
    // The aggregator hands the element source 1's last picture again.
    ReferenceWall wall(kPal, 1, 2, false);
    wall.Draw(0, next);
    wall.Draw(1, first[1]);
    ExpectFrame(wall.Composed(), rig.CrankAndPull(), "frame " + std::to_string(n));
  }
}

// A live source (the aggregator runs live, on the clock) beside a non-live
// one that has all its pictures queued: each frame shows each source's
// picture of that time.
TEST_F(VitrelMosaicTest, ALiveSourceBesideANonLiveOne) {
  MosaicRig rig(kPal, 1, true);
  rig.AddSource(false);
  SetGrid(rig.element(), 1, 2);
  std::vector<std::vector<Picture>> pictures;
  for (int n = 0; n < 4; ++n) pictures.push_back(PicturesFor(kPal, 2, 200 + n));
  // The non-live source pushes as fast as the element takes its pictures.
  std::thread nonLive([&] {
    for (int n = 0; n < 4; ++n) rig.Push(1, pictures[n][1], n * kFrame);
  });
  for (int n = 0; n < 4; ++n) {
    rig.Push(0, pictures[n][0], n * kFrame);
    ExpectFrame(WallOf(kPal, 1, 2, false, {0, 1}, pictures[n]), rig.Pull(), "frame " + std::to_string(n));
  }
  nonLive.join();
}

TEST_F(VitrelMosaicTest, OtherFormatsAndSizesAreConvertedToTheOutputs) {
  GstHarness* h = gst_harness_new_with_padnames("vitrelmosaic", nullptr, "src");
  gst_harness_set_sink_caps_str(h, CapsFor(kPal).c_str());
  g_object_set(h->element, "rows", 1u, "columns", 1u, nullptr);
  GstHarness* source = gst_harness_new_with_element(h->element, "sink_%u", nullptr);
  gst_harness_set_live(source, false);
  gst_harness_set_src_caps_str(source, "video/x-raw, format=I420, width=320, height=240, framerate=25/1");
  GstVideoInfo info;
  gst_video_info_set_format(&info, GST_VIDEO_FORMAT_I420, 320, 240);
  GstBuffer* grey = gst_buffer_new_allocate(nullptr, GST_VIDEO_INFO_SIZE(&info), nullptr);
  gst_buffer_memset(grey, 0, 128, GST_VIDEO_INFO_SIZE(&info));
  gst_buffer_memset(grey, 0, 200, static_cast<gsize>(GST_VIDEO_INFO_PLANE_OFFSET(&info, 1)));
  GST_BUFFER_PTS(grey) = 0;
  EXPECT_EQ(gst_harness_push(source, grey), GST_FLOW_OK);
  GstBuffer* out = gst_harness_pull(h);
  ASSERT_NE(out, nullptr);
  GstMapInfo map;
  ASSERT_TRUE(gst_buffer_map(out, &map, GST_MAP_READ));
  ASSERT_EQ(map.size, 720u * 576u * 2u);
  // A flat picture stays flat through the conversion and the shrink.
  for (const size_t at : {size_t{0}, size_t{720 * 2 * 300 + 400}, size_t{720 * 2 * 575 + 1420}})
    EXPECT_EQ(map.data[at], 200) << "luma at byte " << at;
  EXPECT_EQ(map.data[720 * 2 * 100 + 1], 128);
  EXPECT_EQ(map.data[720 * 2 + 1436], 0x30) << "the unsampled strip at the right keeps the clear colour";
  gst_buffer_unmap(out, &map);
  gst_buffer_unref(out);
  StopBeforeTeardown(h->element);
  gst_harness_teardown(source);
  gst_harness_teardown(h);
}

}  // namespace
