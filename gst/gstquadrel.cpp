// quadrel: FLT_Quadrel's geometry correction as a GStreamer video filter. It
// corrects packed YUY2 pictures of up to 768 x 576 in place through the same
// core as the DLL, so a pipeline gets the same bytes as the host's pictures.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/gstvideofilter.h>

#include "correction_tables.h"
#include "quadrel_core_host.h"

GST_DEBUG_CATEGORY_STATIC(gst_quadrel_debug);
#define GST_CAT_DEFAULT gst_quadrel_debug

namespace {

// What the element keeps of its properties: the six settings and whether a
// picture is handed to the core as one picture or as its two fields.
struct ElementSettings {
  QuadrelSettings core;
  bool fields;
};

}  // namespace

struct GstQuadrel {
  GstVideoFilter parent;

  // Written by set_property, read once per buffer; both under the object lock.
  ElementSettings settings;

  // The streaming thread's own: the line tables of the current buffer, all
  // lines of the first picture (or field) first, then those of the second.
  uint8_t* lines[kMaxHeight];
  FilterPicture pictures[2];
  FilterPictureInfo pictureInfos[2];

  // Set once the element has warned that upstream offers no format it takes;
  // cleared when the element starts.
  gint warnedOfFormat;
};

struct GstQuadrelClass {
  GstVideoFilterClass parent_class;
};

G_DEFINE_TYPE(GstQuadrel, gst_quadrel, GST_TYPE_VIDEO_FILTER)

namespace {

// ---- Properties -------------------------------------------------------------

enum {
  PROP_0,
  PROP_MASK_ONLY,
  PROP_MASK_TYPE,
  PROP_PARAM1,
  PROP_PARAM2,
  PROP_PARAM3,
  PROP_PARAM4,
  PROP_FIELDS,
};

constexpr int kParamMinimum = 0;
constexpr int kParamMaximum = 100;

GType gst_quadrel_mask_type_get_type() {
  static GType type = 0;
  static const GEnumValue kValues[] = {
      {kMaskTrapezoid, "Trapezoid: each line centred on a width that changes linearly from top to bottom",
       "trapezoid"},
      {kMaskComplex, "Complex: two linear segments, bending at the line that param4 sets", "complex"},
      {kMaskStretch, "Non-linear stretch: edges magnified, middle compressed", "stretch"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstQuadrelMaskType", kValues));
  return type;
}

// The setting a property mirrors, or -1 for `fields`.
int SettingOfProperty(guint propertyId) {
  switch (propertyId) {
    case PROP_MASK_ONLY: return kQuadrelMaskOnly;
    case PROP_MASK_TYPE: return kQuadrelMaskType;
    case PROP_PARAM1: return kQuadrelParam1;
    case PROP_PARAM2: return kQuadrelParam2;
    case PROP_PARAM3: return kQuadrelParam3;
    case PROP_PARAM4: return kQuadrelParam4;
    default: return -1;
  }
}

void gst_quadrel_set_property(GObject* object, guint propertyId, const GValue* value, GParamSpec* pspec) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(object);
  GST_OBJECT_LOCK(self);
  switch (propertyId) {
    case PROP_MASK_ONLY: self->settings.core.values[kQuadrelMaskOnly] = g_value_get_boolean(value) ? 1 : 0; break;
    case PROP_MASK_TYPE: self->settings.core.values[kQuadrelMaskType] = g_value_get_enum(value); break;
    case PROP_PARAM1:
    case PROP_PARAM2:
    case PROP_PARAM3:
    case PROP_PARAM4: self->settings.core.values[SettingOfProperty(propertyId)] = g_value_get_int(value); break;
    case PROP_FIELDS: self->settings.fields = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, propertyId, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void gst_quadrel_get_property(GObject* object, guint propertyId, GValue* value, GParamSpec* pspec) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(object);
  GST_OBJECT_LOCK(self);
  switch (propertyId) {
    case PROP_MASK_ONLY: g_value_set_boolean(value, self->settings.core.values[kQuadrelMaskOnly] != 0); break;
    case PROP_MASK_TYPE: g_value_set_enum(value, self->settings.core.values[kQuadrelMaskType]); break;
    case PROP_PARAM1:
    case PROP_PARAM2:
    case PROP_PARAM3:
    case PROP_PARAM4: g_value_set_int(value, self->settings.core.values[SettingOfProperty(propertyId)]); break;
    case PROP_FIELDS: g_value_set_boolean(value, self->settings.fields); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, propertyId, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

constexpr GParamFlags kPropertyFlags =
    static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING);

void InstallProperties(GObjectClass* objectClass) {
  g_object_class_install_property(
      objectClass, PROP_MASK_ONLY,
      g_param_spec_boolean("mask-only", "Mask only",
                           "Paint only the masked pixels black and leave the rest of each line as it is", FALSE,
                           kPropertyFlags));
  g_object_class_install_property(
      objectClass, PROP_MASK_TYPE,
      g_param_spec_enum("mask-type", "Mask type", "Shape of the correction", gst_quadrel_mask_type_get_type(),
                        kMaskTrapezoid, kPropertyFlags));
  static const struct {
    guint id;
    const char* name;
    const char* nick;
    const char* blurb;
  } kParams[] = {
      {PROP_PARAM1, "param1", "Parameter 1",
       "Trapezoid and complex: width of the top line, W * (50 - value) / 50 pixels (0 keeps the full width, 25 "
       "halves it, 50 and more leave none)"},
      {PROP_PARAM2, "param2", "Parameter 2",
       "Trapezoid: width of the bottom line; complex: width at the bend; W * (50 - value) / 50 pixels"},
      {PROP_PARAM3, "param3", "Parameter 3", "Complex: width of the bottom line, W * (50 - value) / 50 pixels"},
      {PROP_PARAM4, "param4", "Parameter 4", "Complex: the line of the bend, in percent of the picture height"},
  };
  for (const auto& p : kParams)
    g_object_class_install_property(
        objectClass, p.id,
        g_param_spec_int(p.name, p.nick, p.blurb, kParamMinimum, kParamMaximum, 0, kPropertyFlags));
  g_object_class_install_property(
      objectClass, PROP_FIELDS,
      g_param_spec_boolean("fields", "Fields",
                           "Correct the two fields of each picture (even and odd lines) as two pictures", FALSE,
                           kPropertyFlags));
}

// ---- Negotiation ------------------------------------------------------------

constexpr const char kFormatMessage[] =
    "quadrel takes packed YUY2 video (video/x-raw, format=YUY2) of at most %d x %d pixels, not %s; "
    "videoconvert and videoscale before it make it so";

// Packed YUY2 up to the largest picture the core's tables hold.
GstCaps* AcceptedCaps() {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", "width", GST_TYPE_INT_RANGE, 1,
                             static_cast<int>(kMaxWidth), "height", GST_TYPE_INT_RANGE, 1,
                             static_cast<int>(kMaxHeight), "framerate", GST_TYPE_FRACTION_RANGE, 0, 1, G_MAXINT, 1,
                             nullptr);
}

// The offer in a few words: its media type, its size and format where they
// are fixed ("video/x-raw, 1280 x 720, I420").
gchar* DescribeOffer(GstCaps* offered) {
  if (gst_caps_is_empty(offered) || gst_caps_is_any(offered)) return gst_caps_to_string(offered);
  const GstStructure* s = gst_caps_get_structure(offered, 0);
  GString* text = g_string_new(gst_structure_get_name(s));
  int width = 0, height = 0;
  if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height))
    g_string_append_printf(text, ", %d x %d", width, height);
  if (const gchar* format = gst_structure_get_string(s, "format")) g_string_append_printf(text, ", %s", format);
  return g_string_free(text, FALSE);
}

void PostFormatMessage(GstQuadrel* self, GstCaps* offered, bool fatal) {
  gchar* text = DescribeOffer(offered);
  gchar* detail = gst_caps_to_string(offered);
  const int width = kMaxWidth, height = kMaxHeight;
  if (fatal)
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, (kFormatMessage, width, height, text), ("refused: %s", detail));
  else
    GST_ELEMENT_WARNING(self, STREAM, FORMAT, (kFormatMessage, width, height, text), ("offered: %s", detail));
  g_free(detail);
  g_free(text);
}

bool Acceptable(GstPad* pad, GstCaps* caps) {
  GstCaps* accepted = gst_pad_get_pad_template_caps(pad);
  const bool acceptable = gst_caps_can_intersect(caps, accepted);
  gst_caps_unref(accepted);
  return acceptable;
}

// A caps event is upstream's final word on the format. GStreamer refuses one
// that the pad does not accept before the element sees it, with a bare "not
// negotiated", so the element says what it takes first.
GstPadProbeReturn ExplainRefusedCaps(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  if (!Acceptable(pad, caps)) PostFormatMessage(static_cast<GstQuadrel*>(data), caps, true);
  return GST_PAD_PROBE_OK;
}

// Upstream asks what the element takes, offering only formats it cannot:
// negotiation fails upstream, with a bare "not negotiated", unless upstream
// finds another way, so this is only a warning, given once a stream.
gboolean gst_quadrel_query(GstBaseTransform* trans, GstPadDirection direction, GstQuery* query) {
  const gboolean answered = GST_BASE_TRANSFORM_CLASS(gst_quadrel_parent_class)->query(trans, direction, query);
  if (direction != GST_PAD_SINK || GST_QUERY_TYPE(query) != GST_QUERY_CAPS) return answered;
  GstCaps* offered = nullptr;
  gst_query_parse_caps(query, &offered);
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(trans);
  if (offered != nullptr && !Acceptable(GST_BASE_TRANSFORM_SINK_PAD(trans), offered) &&
      g_atomic_int_compare_and_exchange(&self->warnedOfFormat, 0, 1))
    PostFormatMessage(self, offered, false);
  return answered;
}

gboolean gst_quadrel_start(GstBaseTransform* trans) {
  g_atomic_int_set(&reinterpret_cast<GstQuadrel*>(trans)->warnedOfFormat, 0);
  return TRUE;
}

// ---- Per buffer ---------------------------------------------------------------

// Points the line tables at the frame's lines: the whole picture as one, or
// field 0 (lines 0, 2, ...) and field 1 (lines 1, 3, ...) as two pictures.
// Returns how many pictures there are; a field without lines is none.
int DescribeFrame(GstQuadrel* self, GstVideoFrame* frame, bool fields) {
  const int width = GST_VIDEO_FRAME_WIDTH(frame);
  const int height = GST_VIDEO_FRAME_HEIGHT(frame);
  const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, 0);
  uint8_t* data = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, 0));
  const int firstField = fields ? (height + 1) / 2 : height;
  const int heights[2] = {firstField, height - firstField};
  int next = 0;
  for (int i = 0; i < height; i += fields ? 2 : 1) self->lines[next++] = data + static_cast<ptrdiff_t>(i) * stride;
  for (int i = 1; fields && i < height; i += 2) self->lines[next++] = data + static_cast<ptrdiff_t>(i) * stride;
  int count = 0;
  uint8_t** first = self->lines;
  for (int n = 0; n < 2; ++n) {
    if (heights[n] == 0) continue;
    self->pictures[count].lines = first;
    self->pictureInfos[count].picture = &self->pictures[count];
    self->pictureInfos[count].width = width;
    self->pictureInfos[count].height = heights[n];
    first += heights[n];
    ++count;
  }
  return count;
}

GstFlowReturn gst_quadrel_transform_frame_ip(GstVideoFilter* filter, GstVideoFrame* frame) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(filter);
  // One reading per buffer: a property set meanwhile applies from the next.
  GST_OBJECT_LOCK(self);
  const ElementSettings settings = self->settings;
  GST_OBJECT_UNLOCK(self);
  const int count = DescribeFrame(self, frame, settings.fields);
  QuadrelCorrectPictures(settings.core, self->pictureInfos, count);
  return GST_FLOW_OK;
}

}  // namespace

// ---- The element and the plug-in ---------------------------------------------

static void gst_quadrel_class_init(GstQuadrelClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  objectClass->set_property = gst_quadrel_set_property;
  objectClass->get_property = gst_quadrel_get_property;
  InstallProperties(objectClass);

  GstCaps* caps = AcceptedCaps();
  gst_element_class_add_pad_template(elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  gst_element_class_set_static_metadata(
      elementClass, "Quadrel geometry correction", "Filter/Effect/Video",
      "Corrects the geometry of YUY2 pictures line by line: a trapezoid (keystone), a two-segment profile or a "
      "non-linear stretch, or paints only the masked area black",
      "Vitrel and Quadrel developers");

  GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
  transformClass->query = gst_quadrel_query;
  transformClass->start = gst_quadrel_start;
  GST_VIDEO_FILTER_CLASS(klass)->transform_frame_ip = gst_quadrel_transform_frame_ip;
  gst_type_mark_as_plugin_api(gst_quadrel_mask_type_get_type(), static_cast<GstPluginAPIFlags>(0));
}

// GObject clears a new instance: every setting is 0 (the trapezoid at full
// width, which changes no picture) and fields are off, as FLT_Quadrel starts.
static void gst_quadrel_init(GstQuadrel* self) {
  gst_pad_add_probe(GST_BASE_TRANSFORM_SINK_PAD(self), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, ExplainRefusedCaps,
                    self, nullptr);
}

static gboolean PluginInit(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(gst_quadrel_debug, "quadrel", 0, "Quadrel geometry correction");
  if (!QuadrelCoreHasAllSettings()) {
    GST_ERROR("the filter's descriptor lacks one of the six settings that quadrel mirrors");
    return FALSE;
  }
  return gst_element_register(plugin, "quadrel", GST_RANK_NONE, gst_quadrel_get_type());
}

#define PACKAGE "vitrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quadrel,
                  "FLT_Quadrel's geometry correction of YUY2 video", PluginInit, VITREL_GST_VERSION, VITREL_GST_LICENSE,
                  "Vitrel and Quadrel", VITREL_GST_ORIGIN)
