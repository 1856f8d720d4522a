// vitrelmosaic: X_Vitrel's mosaic as a GStreamer video aggregator. Each
// request pad sink_%u is one source; the wall shrinks each source's latest
// picture into its cell with the plug-in's compositor core, in the plug-in's
// two qualities and field by field for interlaced video, and writes packed
// YUY2. A double-click on a cell (a navigation event from the video sink)
// posts the cell and shows its source whole; with more sources than cells
// and a zap-time, the wall steps through the sources as the plug-in's run
// steps through channels.
#include <gst/gst.h>
#include <gst/video/gstvideoaggregator.h>
#include <gst/video/video.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "gstvitrelmosaic_wall.h"

GST_DEBUG_CATEGORY_STATIC(gst_vitrel_mosaic_debug);
#define GST_CAT_DEFAULT gst_vitrel_mosaic_debug

namespace {

using vitrelmosaic::kNoSource;
using vitrelmosaic::PassStart;

constexpr guint kDefaultRows = 2;
constexpr guint kDefaultColumns = 3;
constexpr int kDefaultWidth = 720;
constexpr int kDefaultHeight = 576;
// Two presses of the left button on one target within this time make a
// double-click, for sinks that send presses only (Windows' default).
constexpr GstClockTime kDoubleClickTime = 500 * GST_MSECOND;
constexpr gint kLeftButton = 1;
// What a press hits when a source is shown whole: the whole picture.
constexpr int32_t kWholePicture = -2;

enum class Quality { kStandard = 0, kHigh = 1 };

// The element's properties as the application set them.
struct MosaicProperties {
  guint rows;
  guint columns;
  Quality quality;
  guint zapTime;
  PassStart passStart;
  gint selected;
  gboolean pickOnDoubleClick;
};

// How double-clicks are told from the sink's navigation events: a sink that
// sends "mouse-double-click" events, or presses with a click count, says so
// itself; for one that sends plain presses, two presses make one.
struct Clicks {
  bool sinkSendsDoubleClicks;
  bool sinkCountsPresses;
  bool pressPending;
  GstClockTime pressTime;
  int32_t pressTarget;
};

// A pad of this output frame, in index order.
struct FramePad {
  vitrelmosaic::Source source;
  GstVideoAggregatorPad* pad;
};

// Everything of the element that is C++: built in init, destroyed in finalize.
struct MosaicState {
  // Under the object lock.
  MosaicProperties properties{kDefaultRows, kDefaultColumns, Quality::kStandard, 0, PassStart::kNextSource, -1, TRUE};
  vitrelmosaic::WallView shown{};
  Clicks clicks{};
  // The streaming thread's own.
  vitrelmosaic::Wall wall;
  std::vector<FramePad> pads;
  std::vector<vitrelmosaic::Source> sources;
};

}  // namespace

// ---- The sink pad ---------------------------------------------------------

struct GstVitrelMosaicPad {
  GstVideoAggregatorConvertPad parent;
  guint index;  // the number in its name; set once when it is made
  guint cell;   // under the pad's object lock
  gint needed;  // atomic: the next output frame uses this pad's picture
};

struct GstVitrelMosaicPadClass {
  GstVideoAggregatorConvertPadClass parent_class;
};

G_DEFINE_TYPE(GstVitrelMosaicPad, gst_vitrel_mosaic_pad, GST_TYPE_VIDEO_AGGREGATOR_CONVERT_PAD)

#define GST_VITREL_MOSAIC_PAD(obj) (reinterpret_cast<GstVitrelMosaicPad*>(obj))

namespace {

enum { PROP_PAD_0, PROP_PAD_CELL };

void gst_vitrel_mosaic_pad_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstVitrelMosaicPad* pad = GST_VITREL_MOSAIC_PAD(object);
  switch (id) {
    case PROP_PAD_CELL:
      GST_OBJECT_LOCK(pad);
      pad->cell = g_value_get_uint(value);
      GST_OBJECT_UNLOCK(pad);
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
}

void gst_vitrel_mosaic_pad_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstVitrelMosaicPad* pad = GST_VITREL_MOSAIC_PAD(object);
  switch (id) {
    case PROP_PAD_CELL:
      GST_OBJECT_LOCK(pad);
      g_value_set_uint(value, pad->cell);
      GST_OBJECT_UNLOCK(pad);
      break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
}

// Only the pictures the wall shows are converted: a run through a hundred
// sources needs two of them a frame.
gboolean gst_vitrel_mosaic_pad_prepare_frame(GstVideoAggregatorPad* pad, GstVideoAggregator* vagg, GstBuffer* buffer,
                                             GstVideoFrame* prepared) {
  if (!g_atomic_int_get(&GST_VITREL_MOSAIC_PAD(pad)->needed)) return TRUE;
  return GST_VIDEO_AGGREGATOR_PAD_CLASS(gst_vitrel_mosaic_pad_parent_class)->prepare_frame(pad, vagg, buffer, prepared);
}

// Every source is converted to YUY2 at the output's size, the picture the
// core shrinks. YUY2 of that size is taken as it is, whatever its colorimetry:
// its bytes are what the compositor reads, as in the plug-in.
void gst_vitrel_mosaic_pad_create_conversion_info(GstVideoAggregatorConvertPad* pad, GstVideoAggregator* vagg,
                                                  GstVideoInfo* info) {
  GST_VIDEO_AGGREGATOR_CONVERT_PAD_CLASS(gst_vitrel_mosaic_pad_parent_class)
      ->create_conversion_info(pad, vagg, info);
  const GstVideoInfo* in = &GST_VIDEO_AGGREGATOR_PAD(pad)->info;
  const GstVideoInfo* out = &vagg->info;
  if (in->finfo == nullptr || out->finfo == nullptr || GST_VIDEO_INFO_FORMAT(out) == GST_VIDEO_FORMAT_UNKNOWN) return;
  if (GST_VIDEO_INFO_FORMAT(in) == GST_VIDEO_FORMAT_YUY2 && GST_VIDEO_INFO_WIDTH(in) == GST_VIDEO_INFO_WIDTH(out) &&
      GST_VIDEO_INFO_HEIGHT(in) == GST_VIDEO_INFO_HEIGHT(out)) {
    *info = *in;
    return;
  }
  GstVideoInfo scaled;
  gst_video_info_set_interlaced_format(&scaled, GST_VIDEO_FORMAT_YUY2, GST_VIDEO_INFO_INTERLACE_MODE(in),
                                       GST_VIDEO_INFO_WIDTH(out), GST_VIDEO_INFO_HEIGHT(out));
  scaled.colorimetry = info->colorimetry;
  scaled.chroma_site = info->chroma_site;
  scaled.fps_n = GST_VIDEO_INFO_FPS_N(in);
  scaled.fps_d = GST_VIDEO_INFO_FPS_D(in);
  *info = scaled;
}

}  // namespace

static void gst_vitrel_mosaic_pad_class_init(GstVitrelMosaicPadClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  objectClass->set_property = gst_vitrel_mosaic_pad_set_property;
  objectClass->get_property = gst_vitrel_mosaic_pad_get_property;
  g_object_class_install_property(
      objectClass, PROP_PAD_CELL,
      g_param_spec_uint("cell", "Cell",
                        "The cell that shows this source, numbered row by row from 0 at the top left; a new pad "
                        "takes the first cell no other pad has (sink_N requested by name: cell N when free), and a "
                        "cell beyond the grid is not shown",
                        0, G_MAXINT, 0,
                        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                 GST_PARAM_MUTABLE_PLAYING)));
  GST_VIDEO_AGGREGATOR_PAD_CLASS(klass)->prepare_frame = gst_vitrel_mosaic_pad_prepare_frame;
  GST_VIDEO_AGGREGATOR_CONVERT_PAD_CLASS(klass)->create_conversion_info = gst_vitrel_mosaic_pad_create_conversion_info;
}

static void gst_vitrel_mosaic_pad_init(GstVitrelMosaicPad* pad) { pad->needed = TRUE; }

// ---- The element ------------------------------------------------------------

struct GstVitrelMosaic {
  GstVideoAggregator parent;
  MosaicState* state;
};

struct GstVitrelMosaicClass {
  GstVideoAggregatorClass parent_class;
};

G_DEFINE_TYPE(GstVitrelMosaic, gst_vitrel_mosaic, GST_TYPE_VIDEO_AGGREGATOR)

#define GST_VITREL_MOSAIC(obj) (reinterpret_cast<GstVitrelMosaic*>(obj))

namespace {

enum {
  PROP_0,
  PROP_ROWS,
  PROP_COLUMNS,
  PROP_QUALITY,
  PROP_SELECTED,
  PROP_PICK_ON_DOUBLE_CLICK,
  PROP_ZAP_TIME,
  PROP_PASS_START,
  PROP_COUNT
};

GParamSpec* properties[PROP_COUNT];

enum { SIGNAL_CELL_ACTIVATED, SIGNAL_COUNT };
guint signals[SIGNAL_COUNT];

GType gst_vitrel_mosaic_quality_get_type() {
  static GType type = 0;
  static const GEnumValue kValues[] = {
      {static_cast<gint>(Quality::kStandard), "Standard: one source pixel for each cell pixel", "standard"},
      {static_cast<gint>(Quality::kHigh), "High: the mean of the source block each cell pixel stands for", "high"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstVitrelMosaicQuality", kValues));
  return type;
}

GType gst_vitrel_mosaic_pass_start_get_type() {
  static GType type = 0;
  static const GEnumValue kValues[] = {
      {static_cast<gint>(PassStart::kNextSource),
       "Next source: every step takes the source after the last one, so the passes go on through all sources",
       "next-source"},
      {static_cast<gint>(PassStart::kFirstSource), "First source: every pass over the grid begins with the first source",
       "first-source"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstVitrelMosaicPassStart", kValues));
  return type;
}

void gst_vitrel_mosaic_set_property(GObject* object, guint id, const GValue* value, GParamSpec* pspec) {
  GstVitrelMosaic* self = GST_VITREL_MOSAIC(object);
  MosaicProperties& p = self->state->properties;
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_ROWS: p.rows = g_value_get_uint(value); break;
    case PROP_COLUMNS: p.columns = g_value_get_uint(value); break;
    case PROP_QUALITY: p.quality = static_cast<Quality>(g_value_get_enum(value)); break;
    case PROP_SELECTED: p.selected = g_value_get_int(value); break;
    case PROP_PICK_ON_DOUBLE_CLICK: p.pickOnDoubleClick = g_value_get_boolean(value); break;
    case PROP_ZAP_TIME: p.zapTime = g_value_get_uint(value); break;
    case PROP_PASS_START: p.passStart = static_cast<PassStart>(g_value_get_enum(value)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void gst_vitrel_mosaic_get_property(GObject* object, guint id, GValue* value, GParamSpec* pspec) {
  GstVitrelMosaic* self = GST_VITREL_MOSAIC(object);
  const MosaicProperties& p = self->state->properties;
  GST_OBJECT_LOCK(self);
  switch (id) {
    case PROP_ROWS: g_value_set_uint(value, p.rows); break;
    case PROP_COLUMNS: g_value_set_uint(value, p.columns); break;
    case PROP_QUALITY: g_value_set_enum(value, static_cast<gint>(p.quality)); break;
    case PROP_SELECTED: g_value_set_int(value, p.selected); break;
    case PROP_PICK_ON_DOUBLE_CLICK: g_value_set_boolean(value, p.pickOnDoubleClick); break;
    case PROP_ZAP_TIME: g_value_set_uint(value, p.zapTime); break;
    case PROP_PASS_START: g_value_set_enum(value, static_cast<gint>(p.passStart)); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

constexpr GParamFlags kPropertyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

void InstallProperties(GObjectClass* objectClass) {
  properties[PROP_ROWS] = g_param_spec_uint("rows", "Rows", "Rows of cells", 1, vitrel::kMaxGrid, kDefaultRows,
                                            kPropertyFlags);
  properties[PROP_COLUMNS] = g_param_spec_uint("columns", "Columns", "Columns of cells", 1, vitrel::kMaxGrid,
                                               kDefaultColumns, kPropertyFlags);
  properties[PROP_QUALITY] =
      g_param_spec_enum("quality", "Quality", "How a picture is shrunk into its cell",
                        gst_vitrel_mosaic_quality_get_type(), static_cast<gint>(Quality::kStandard), kPropertyFlags);
  properties[PROP_SELECTED] = g_param_spec_int(
      "selected", "Selected", "The index N of the pad sink_N shown whole in place of the mosaic, or -1: the mosaic",
      -1, G_MAXINT, -1, kPropertyFlags);
  properties[PROP_PICK_ON_DOUBLE_CLICK] = g_param_spec_boolean(
      "pick-on-double-click", "Pick on double-click",
      "A double-click on a cell shows its source whole, and one on the whole picture brings the mosaic back", TRUE,
      kPropertyFlags);
  properties[PROP_ZAP_TIME] = g_param_spec_uint(
      "zap-time", "Zap time",
      "With more sources than cells: every zap-time milliseconds the next cell takes the next source (0: no run)", 0,
      vitrel::kMaxZapTime, 0, kPropertyFlags);
  properties[PROP_PASS_START] =
      g_param_spec_enum("pass-start", "Pass start", "Where each pass of a run over the grid begins",
                        gst_vitrel_mosaic_pass_start_get_type(), static_cast<gint>(PassStart::kNextSource),
                        kPropertyFlags);
  g_object_class_install_properties(objectClass, PROP_COUNT, properties);
}

// Sets `selected` from inside the element and tells its watchers.
void Select(GstVitrelMosaic* self, gint selected) {
  GST_OBJECT_LOCK(self);
  const bool changed = self->state->properties.selected != selected;
  self->state->properties.selected = selected;
  GST_OBJECT_UNLOCK(self);
  if (changed) g_object_notify_by_pspec(G_OBJECT(self), properties[PROP_SELECTED]);
}

// ---- Pads -------------------------------------------------------------------

guint IndexInName(GstPad* pad) {
  const gchar* name = GST_PAD_NAME(pad);
  return g_str_has_prefix(name, "sink_") ? static_cast<guint>(g_ascii_strtoull(name + 5, nullptr, 10)) : 0;
}

// A new pad's cell: for a pad requested by its name, sink_N, cell N when no
// other pad has it; else the first cell that no pad has. Under the element's
// object lock.
guint CellForNewPad(GstVitrelMosaic* self, GstVitrelMosaicPad* made, bool named) {
  std::vector<guint> taken;
  for (GList* l = GST_ELEMENT(self)->sinkpads; l != nullptr; l = l->next) {
    GstVitrelMosaicPad* pad = GST_VITREL_MOSAIC_PAD(l->data);
    if (pad == made) continue;
    GST_OBJECT_LOCK(pad);
    taken.push_back(pad->cell);
    GST_OBJECT_UNLOCK(pad);
  }
  auto isFree = [&](guint cell) { return std::find(taken.begin(), taken.end(), cell) == taken.end(); };
  if (named && isFree(made->index)) return made->index;
  guint cell = 0;
  while (!isFree(cell)) ++cell;
  return cell;
}

GstAggregatorPad* gst_vitrel_mosaic_create_new_pad(GstAggregator* agg, GstPadTemplate* templ, const gchar* name,
                                                   const GstCaps* caps) {
  GstAggregatorPad* made =
      GST_AGGREGATOR_CLASS(gst_vitrel_mosaic_parent_class)->create_new_pad(agg, templ, name, caps);
  if (made == nullptr) return nullptr;
  GstVitrelMosaicPad* pad = GST_VITREL_MOSAIC_PAD(made);
  pad->index = IndexInName(GST_PAD(made));
  const bool named = name != nullptr && strcmp(name, GST_PAD_TEMPLATE_NAME_TEMPLATE(templ)) != 0;
  GST_OBJECT_LOCK(agg);
  const guint cell = CellForNewPad(GST_VITREL_MOSAIC(agg), pad, named);
  GST_OBJECT_UNLOCK(agg);
  GST_OBJECT_LOCK(pad);
  pad->cell = cell;
  GST_OBJECT_UNLOCK(pad);
  GST_DEBUG_OBJECT(agg, "%s takes cell %u", GST_PAD_NAME(made), cell);
  return made;
}

// A source shown whole that goes away brings the mosaic back.
void gst_vitrel_mosaic_release_pad(GstElement* element, GstPad* pad) {
  GstVitrelMosaic* self = GST_VITREL_MOSAIC(element);
  GST_OBJECT_LOCK(self);
  const bool wasSelected = self->state->properties.selected == static_cast<gint>(GST_VITREL_MOSAIC_PAD(pad)->index);
  GST_OBJECT_UNLOCK(self);
  if (wasSelected) Select(self, -1);
  GST_ELEMENT_CLASS(gst_vitrel_mosaic_parent_class)->release_pad(element, pad);
}

// ---- Negotiation ------------------------------------------------------------

// The interlace mode of the sources (the aggregator takes only one).
GstVideoInterlaceMode InputInterlaceMode(GstVitrelMosaic* self) {
  GstVideoInterlaceMode mode = GST_VIDEO_INTERLACE_MODE_PROGRESSIVE;
  GST_OBJECT_LOCK(self);
  for (GList* l = GST_ELEMENT(self)->sinkpads; l != nullptr; l = l->next) {
    const GstVideoInfo* info = &GST_VIDEO_AGGREGATOR_PAD(l->data)->info;
    if (info->finfo != nullptr && GST_VIDEO_INFO_FORMAT(info) != GST_VIDEO_FORMAT_UNKNOWN) {
      mode = GST_VIDEO_INFO_INTERLACE_MODE(info);
      break;
    }
  }
  GST_OBJECT_UNLOCK(self);
  return mode;
}

// YUY2, whatever the sources are, in their interlace mode.
GstCaps* gst_vitrel_mosaic_update_caps(GstVideoAggregator* vagg, GstCaps* downstream) {
  GstCaps* yuy2 = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", "interlace-mode", G_TYPE_STRING,
                                      gst_video_interlace_mode_to_string(InputInterlaceMode(GST_VITREL_MOSAIC(vagg))),
                                      nullptr);
  GstCaps* caps = gst_caps_intersect(downstream, yuy2);
  gst_caps_unref(yuy2);
  return caps;
}

// The fastest source's frame rate, or 25 frames a second.
void BestFrameRate(GstVitrelMosaic* self, gint* numerator, gint* denominator) {
  *numerator = 25;
  *denominator = 1;
  gdouble best = 0;
  GST_OBJECT_LOCK(self);
  for (GList* l = GST_ELEMENT(self)->sinkpads; l != nullptr; l = l->next) {
    const GstVideoInfo* info = &GST_VIDEO_AGGREGATOR_PAD(l->data)->info;
    if (info->finfo == nullptr || GST_VIDEO_INFO_FPS_N(info) <= 0 || GST_VIDEO_INFO_FPS_D(info) <= 0) continue;
    gdouble rate = 0;
    gst_util_fraction_to_double(GST_VIDEO_INFO_FPS_N(info), GST_VIDEO_INFO_FPS_D(info), &rate);
    if (rate > best) {
      best = rate;
      *numerator = GST_VIDEO_INFO_FPS_N(info);
      *denominator = GST_VIDEO_INFO_FPS_D(info);
    }
  }
  GST_OBJECT_UNLOCK(self);
}

// 720 x 576 unless downstream asks for another size.
GstCaps* gst_vitrel_mosaic_fixate_src_caps(GstAggregator* agg, GstCaps* caps) {
  caps = gst_caps_truncate(gst_caps_make_writable(caps));
  GstStructure* s = gst_caps_get_structure(caps, 0);
  gint fpsN, fpsD;
  BestFrameRate(GST_VITREL_MOSAIC(agg), &fpsN, &fpsD);
  gst_structure_fixate_field_nearest_int(s, "width", kDefaultWidth);
  gst_structure_fixate_field_nearest_int(s, "height", kDefaultHeight);
  gst_structure_fixate_field_nearest_fraction(s, "framerate", fpsN, fpsD);
  if (gst_structure_has_field(s, "pixel-aspect-ratio"))
    gst_structure_fixate_field_nearest_fraction(s, "pixel-aspect-ratio", 1, 1);
  return gst_caps_fixate(caps);
}

// ---- Per output frame ---------------------------------------------------------

vitrelmosaic::WallSettings WallSettingsOf(const MosaicProperties& p) {
  return vitrelmosaic::WallSettings{p.rows, p.columns, p.quality == Quality::kHigh, p.zapTime, p.passStart};
}

vitrelmosaic::PictureShape ShapeOf(const GstVideoInfo* info) {
  return vitrelmosaic::PictureShape{GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_HEIGHT(info),
                                    GST_VIDEO_INFO_IS_INTERLACED(info) != FALSE};
}

// The sink pads, referenced and sorted by index, with their cells.
void CollectPads(GstVitrelMosaic* self, MosaicState& state) {
  state.pads.clear();
  GST_OBJECT_LOCK(self);
  for (GList* l = GST_ELEMENT(self)->sinkpads; l != nullptr; l = l->next) {
    GstVitrelMosaicPad* pad = GST_VITREL_MOSAIC_PAD(gst_object_ref(l->data));
    GST_OBJECT_LOCK(pad);
    state.pads.push_back(FramePad{{pad->index, pad->cell}, GST_VIDEO_AGGREGATOR_PAD(pad)});
    GST_OBJECT_UNLOCK(pad);
  }
  GST_OBJECT_UNLOCK(self);
  std::sort(state.pads.begin(), state.pads.end(),
            [](const FramePad& a, const FramePad& b) { return a.source.index < b.source.index; });
  state.sources.clear();
  for (const FramePad& p : state.pads) state.sources.push_back(p.source);
}

void ReleasePads(MosaicState& state) {
  for (const FramePad& p : state.pads) gst_object_unref(p.pad);
  state.pads.clear();
}

// The picture of the source with this index in this frame, when it has one
// of the output's shape.
const GstVideoFrame* PictureOf(const MosaicState& state, int32_t index, const GstVideoInfo* out) {
  for (const FramePad& p : state.pads) {
    if (static_cast<int32_t>(p.source.index) != index) continue;
    const GstVideoFrame* frame = gst_video_aggregator_pad_get_prepared_frame(p.pad);
    if (frame == nullptr || GST_VIDEO_FRAME_FORMAT(frame) != GST_VIDEO_FORMAT_YUY2 ||
        GST_VIDEO_FRAME_WIDTH(frame) != GST_VIDEO_INFO_WIDTH(out) ||
        GST_VIDEO_FRAME_HEIGHT(frame) != GST_VIDEO_INFO_HEIGHT(out))
      return nullptr;
    return frame;
  }
  return nullptr;
}

const uint8_t* PixelsOf(const GstVideoFrame* frame) {
  return static_cast<const uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
}

// The running time of the output frame, the wall's clock for the run.
uint64_t RunningTimeOf(GstVideoAggregator* vagg, GstBuffer* outbuf) {
  const GstSegment* segment = &GST_AGGREGATOR_PAD(GST_AGGREGATOR_SRC_PAD(vagg))->segment;
  const GstClockTime pts = GST_BUFFER_PTS(outbuf);
  if (!GST_CLOCK_TIME_IS_VALID(pts)) return 0;
  const GstClockTime running = gst_segment_to_running_time(segment, GST_FORMAT_TIME, pts);
  return GST_CLOCK_TIME_IS_VALID(running) ? running : pts;
}

void DrawLiveCells(MosaicState& state, const GstVideoInfo* out) {
  for (uint32_t c = 0; c < state.wall.cells(); ++c) {
    if (!state.wall.IsLive(c)) continue;
    if (const GstVideoFrame* frame = PictureOf(state, state.wall.SourceOfCell(c), out))
      state.wall.DrawCell(c, PixelsOf(frame), GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0));
  }
}

// Which pads the next frame converts: those of live cells, of the run's next
// step and of the source shown whole.
void MarkNeededPads(MosaicState& state, int32_t selected) {
  for (const FramePad& p : state.pads) {
    const int32_t index = static_cast<int32_t>(p.source.index);
    bool needed = index == selected || index == state.wall.UpcomingSource();
    for (uint32_t c = 0; c < state.wall.cells() && !needed; ++c)
      needed = state.wall.SourceOfCell(c) == index && state.wall.IsLive(c);
    g_atomic_int_set(&GST_VITREL_MOSAIC_PAD(p.pad)->needed, needed ? TRUE : FALSE);
  }
}

GstFlowReturn gst_vitrel_mosaic_aggregate_frames(GstVideoAggregator* vagg, GstBuffer* outbuf) {
  GstVitrelMosaic* self = GST_VITREL_MOSAIC(vagg);
  MosaicState& state = *self->state;
  // One reading per frame: a property set meanwhile applies from the next.
  GST_OBJECT_LOCK(self);
  const MosaicProperties p = state.properties;
  GST_OBJECT_UNLOCK(self);

  const GstVideoInfo* out = &vagg->info;
  state.wall.Configure(WallSettingsOf(p), ShapeOf(out));
  CollectPads(self, state);
  if (p.selected < 0) state.wall.DropWhole();
  if (const GstVideoFrame* frame = p.selected >= 0 ? PictureOf(state, p.selected, out) : nullptr)
    state.wall.KeepWhole(p.selected, PixelsOf(frame), GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0));
  const bool whole = state.wall.HasWhole(p.selected);
  state.wall.Plan(state.sources, RunningTimeOf(vagg, outbuf), whole);

  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, out, outbuf, GST_MAP_WRITE)) {
    ReleasePads(state);
    GST_ELEMENT_ERROR(self, RESOURCE, WRITE, ("cannot write the output picture"), (nullptr));
    return GST_FLOW_ERROR;
  }
  uint8_t* pixels = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
  const int32_t stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
  // The cells go on behind a source shown whole, so that the mosaic comes
  // back with every cell's last picture.
  DrawLiveCells(state, out);
  if (whole)
    state.wall.CopyWholeOut(pixels, stride);
  else
    state.wall.CopyMosaicOut(pixels, stride);
  gst_video_frame_unmap(&frame);

  GST_OBJECT_LOCK(self);
  state.wall.FillView(&state.shown, whole);
  GST_OBJECT_UNLOCK(self);
  MarkNeededPads(state, p.selected);
  ReleasePads(state);
  return GST_FLOW_OK;
}

// ---- Navigation ---------------------------------------------------------------

GstClockTime Now(GstVitrelMosaic* self) {
  GstClock* clock = gst_element_get_clock(GST_ELEMENT(self));
  if (clock == nullptr) return static_cast<GstClockTime>(g_get_monotonic_time()) * GST_USECOND;
  const GstClockTime now = gst_clock_get_time(clock);
  gst_object_unref(clock);
  return now;
}

// What a point hits in what the last frame showed; under the object lock.
int32_t TargetAt(const MosaicState& state, double x, double y) {
  if (state.shown.whole) return kWholePicture;
  return vitrelmosaic::CellAt(state.shown, x, y);
}

GstPad* SinkPadOfIndex(GstVitrelMosaic* self, int32_t index) {
  GstPad* found = nullptr;
  GST_OBJECT_LOCK(self);
  for (GList* l = GST_ELEMENT(self)->sinkpads; l != nullptr && found == nullptr; l = l->next)
    if (static_cast<int32_t>(GST_VITREL_MOSAIC_PAD(l->data)->index) == index)
      found = GST_PAD(gst_object_ref(l->data));
  GST_OBJECT_UNLOCK(self);
  return found;
}

// A double-click on a cell with a source posts the cell and emits
// cell-activated, then shows the source whole; one on the whole picture
// brings the mosaic back.
void DoubleClick(GstVitrelMosaic* self, double x, double y) {
  MosaicState& state = *self->state;
  GST_OBJECT_LOCK(self);
  const int32_t target = TargetAt(state, x, y);
  const gboolean pick = state.properties.pickOnDoubleClick;
  const uint32_t columns = state.shown.columns;
  const int32_t source = target >= 0 ? state.shown.sourceOfCell[target] : kNoSource;
  GST_OBJECT_UNLOCK(self);
  GST_DEBUG_OBJECT(self, "double-click at %.1f, %.1f: target %d, source %d", x, y, target, source);
  if (target == kWholePicture) {
    if (pick) Select(self, -1);
    return;
  }
  if (source == kNoSource) return;
  GstPad* pad = SinkPadOfIndex(self, source);
  if (pad == nullptr) return;
  const guint row = static_cast<guint>(target) / columns;
  const guint column = static_cast<guint>(target) % columns;
  gst_element_post_message(
      GST_ELEMENT(self),
      gst_message_new_element(GST_OBJECT(self),
                              gst_structure_new("vitrelmosaic-cell", "row", G_TYPE_UINT, row, "column", G_TYPE_UINT,
                                                column, "pad", G_TYPE_STRING, GST_PAD_NAME(pad), nullptr)));
  g_signal_emit(self, signals[SIGNAL_CELL_ACTIVATED], 0, row, column, pad);
  gst_object_unref(pad);
  if (pick) Select(self, source);
}

// A press of the left button: the second of two on one target within the
// double-click time makes a double-click, unless the sink reports those.
bool PressMakesDoubleClick(GstVitrelMosaic* self, const GstStructure* s, double x, double y) {
  MosaicState& state = *self->state;
  Clicks& clicks = state.clicks;
  gint count = 0;
  const GstClockTime now = Now(self);
  GST_OBJECT_LOCK(self);
  bool doubleClick = false;
  if (gst_structure_get_int(s, "count", &count)) {
    clicks.sinkCountsPresses = true;
    doubleClick = count == 2;
  } else if (!clicks.sinkSendsDoubleClicks && !clicks.sinkCountsPresses) {
    const int32_t target = TargetAt(state, x, y);
    doubleClick = clicks.pressPending && clicks.pressTarget == target && now >= clicks.pressTime &&
                  now - clicks.pressTime <= kDoubleClickTime;
    clicks.pressPending = !doubleClick;
    clicks.pressTime = now;
    clicks.pressTarget = target;
  }
  GST_OBJECT_UNLOCK(self);
  return doubleClick;
}

void HandleNavigation(GstVitrelMosaic* self, GstEvent* event) {
  const GstStructure* s = gst_event_get_structure(event);
  const gchar* kind = s != nullptr ? gst_structure_get_string(s, "event") : nullptr;
  gint button = 0;
  gdouble x = 0, y = 0;
  if (kind == nullptr || !gst_structure_get_int(s, "button", &button) || button != kLeftButton ||
      !gst_structure_get_double(s, "pointer_x", &x) || !gst_structure_get_double(s, "pointer_y", &y))
    return;
  if (strcmp(kind, "mouse-double-click") == 0) {
    GST_OBJECT_LOCK(self);
    self->state->clicks.sinkSendsDoubleClicks = true;
    self->state->clicks.pressPending = false;
    GST_OBJECT_UNLOCK(self);
    DoubleClick(self, x, y);
  } else if (strcmp(kind, "mouse-button-press") == 0 && PressMakesDoubleClick(self, s, x, y)) {
    DoubleClick(self, x, y);
  }
}

// Navigation events end here: their points are the wall's, not a source's.
gboolean gst_vitrel_mosaic_src_event(GstAggregator* agg, GstEvent* event) {
  if (GST_EVENT_TYPE(event) == GST_EVENT_NAVIGATION) {
    HandleNavigation(GST_VITREL_MOSAIC(agg), event);
    gst_event_unref(event);
    return TRUE;
  }
  return GST_AGGREGATOR_CLASS(gst_vitrel_mosaic_parent_class)->src_event(agg, event);
}

gboolean gst_vitrel_mosaic_start(GstAggregator* agg) {
  GstVitrelMosaic* self = GST_VITREL_MOSAIC(agg);
  GST_OBJECT_LOCK(self);
  self->state->clicks = Clicks{};
  GST_OBJECT_UNLOCK(self);
  return GST_AGGREGATOR_CLASS(gst_vitrel_mosaic_parent_class)->start(agg);
}

void gst_vitrel_mosaic_finalize(GObject* object) {
  delete GST_VITREL_MOSAIC(object)->state;
  G_OBJECT_CLASS(gst_vitrel_mosaic_parent_class)->finalize(object);
}

constexpr const char kSinkCaps[] =
    "video/x-raw, format=(string)" GST_VIDEO_FORMATS_ALL
    ", width=(int)[1, 2147483647], height=(int)[1, 2147483647], framerate=(fraction)[0/1, 2147483647/1]";

// The planes of the core: at most 1024 pixels and 600 lines. Interlaced
// frames carry both fields, which are composed each into its own plane.
constexpr const char kSrcCaps[] =
    "video/x-raw, format=(string)YUY2, width=(int)[1, 1024], height=(int)[1, 600], "
    "framerate=(fraction)[0/1, 2147483647/1], interlace-mode=(string){ progressive, interleaved }";

}  // namespace

static void gst_vitrel_mosaic_class_init(GstVitrelMosaicClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  GstAggregatorClass* aggregatorClass = GST_AGGREGATOR_CLASS(klass);
  GstVideoAggregatorClass* videoClass = GST_VIDEO_AGGREGATOR_CLASS(klass);
  objectClass->set_property = gst_vitrel_mosaic_set_property;
  objectClass->get_property = gst_vitrel_mosaic_get_property;
  objectClass->finalize = gst_vitrel_mosaic_finalize;
  InstallProperties(objectClass);

  signals[SIGNAL_CELL_ACTIVATED] =
      g_signal_new("cell-activated", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                   G_TYPE_NONE, 3, G_TYPE_UINT, G_TYPE_UINT, GST_TYPE_PAD);

  GstCaps* sinkCaps = gst_caps_from_string(kSinkCaps);
  GstCaps* srcCaps = gst_caps_from_string(kSrcCaps);
  gst_element_class_add_pad_template(
      elementClass, gst_pad_template_new_with_gtype("sink_%u", GST_PAD_SINK, GST_PAD_REQUEST, sinkCaps,
                                                    gst_vitrel_mosaic_pad_get_type()));
  gst_element_class_add_pad_template(
      elementClass,
      gst_pad_template_new_with_gtype("src", GST_PAD_SRC, GST_PAD_ALWAYS, srcCaps, GST_TYPE_AGGREGATOR_PAD));
  gst_caps_unref(sinkCaps);
  gst_caps_unref(srcCaps);
  gst_element_class_set_static_metadata(
      elementClass, "Vitrel mosaic", "Filter/Editor/Video/Compositor",
      "A wall of video sources in a grid of up to 10 x 10 cells, each shrunk with X_Vitrel's compositor; a "
      "double-click on a cell picks its source, and with more sources than cells the wall steps through them",
      "The Vitrel and Quadrel developers");

  elementClass->release_pad = gst_vitrel_mosaic_release_pad;
  aggregatorClass->create_new_pad = gst_vitrel_mosaic_create_new_pad;
  aggregatorClass->fixate_src_caps = gst_vitrel_mosaic_fixate_src_caps;
  aggregatorClass->src_event = gst_vitrel_mosaic_src_event;
  aggregatorClass->start = gst_vitrel_mosaic_start;
  videoClass->update_caps = gst_vitrel_mosaic_update_caps;
  videoClass->aggregate_frames = gst_vitrel_mosaic_aggregate_frames;

  gst_type_mark_as_plugin_api(gst_vitrel_mosaic_pad_get_type(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(gst_vitrel_mosaic_quality_get_type(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(gst_vitrel_mosaic_pass_start_get_type(), static_cast<GstPluginAPIFlags>(0));
}

static void gst_vitrel_mosaic_init(GstVitrelMosaic* self) { self->state = new MosaicState(); }

static gboolean PluginInit(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(gst_vitrel_mosaic_debug, "vitrelmosaic", 0, "Vitrel mosaic");
  return gst_element_register(plugin, "vitrelmosaic", GST_RANK_NONE, gst_vitrel_mosaic_get_type());
}

#define PACKAGE "vitrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, vitrelmosaic, "X_Vitrel's mosaic as a wall of video sources",
                  PluginInit, VITREL_GST_VERSION, VITREL_GST_LICENSE, "Vitrel and Quadrel", VITREL_GST_ORIGIN)
