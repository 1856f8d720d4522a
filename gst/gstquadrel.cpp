// quadrel: FLT_Quadrel's geometry correction as a GStreamer video filter. It
// corrects pictures in place through the same core as the DLL, each element
// with a correction of its own, so a pipeline gets the same bytes as the
// host's pictures and elements never wait for one another.
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/gstvideofilter.h>

#include <iterator>

#include "quadrel_correction.h"

GST_DEBUG_CATEGORY_STATIC(gst_quadrel_debug);
#define GST_CAT_DEFAULT gst_quadrel_debug

namespace {

// How a picture meets the core: as it is, as its two fields (even and odd
// lines), or as the caps and the buffer's flags say.
enum FieldsChoice : int {
  kFieldsOff = 0,
  kFieldsOn = 1,
  kFieldsAuto = 2,
};

// What the element keeps of its properties.
struct ElementSettings {
  CorrectionSettings core;
  int fields;
};

constexpr ElementSettings kDefaultSettings = {{0, kMaskTrapezoid, 0, 0, 0, 0}, kFieldsAuto};

bool operator==(const CorrectionSettings& a, const CorrectionSettings& b) {
  return a.maskOnly == b.maskOnly && a.maskType == b.maskType && a.param1 == b.param1 && a.param2 == b.param2 &&
         a.param3 == b.param3 && a.param4 == b.param4;
}

}  // namespace

struct GstQuadrel {
  GstVideoFilter parent;

  // Written by set_property (and by the controller, through it), read once
  // per buffer; both under the object lock.
  ElementSettings settings;

  // From start to stop, under correctionsLock: one correction for whole
  // pictures and one for pictures as two fields, so that mixed video
  // switches between the two without building anything again; the settings
  // they were given last; what the caps say of the pictures; and the layout
  // of the current buffer. The streaming thread uses them for each buffer,
  // the builder between buffers.
  GMutex correctionsLock;
  QuadrelCorrection* corrections[2];
  bool changesNothing[2];  // of each correction, for its settings and layout
  CorrectionSettings applied;
  PictureFormat format;
  GstVideoInterlaceMode interlaceMode;
  PictureLayout layout;

  // The builder: a thread of the element's own, from start to stop, that
  // builds the current correction's mask blocks ahead while the streaming
  // thread is between buffers, so that a later change of the settings finds
  // them built. It gives way at the end of its slice as soon as the streaming
  // thread waits for the lock (streamingWaits), and sleeps on builderWakes
  // once nothing is left to build, until the streaming thread has used the
  // corrections again. It keeps the ordinary priority: at a lower one, a
  // loaded machine could leave the streaming thread waiting behind a slice
  // that the scheduler does not run.
  GThread* builder;
  GCond builderWakes;
  gint streamingWaits;
  bool builderStops;

  // Set once the element has warned that upstream offers no format it
  // takes, and once it has refused upstream's caps; cleared when it starts.
  gint warnedOfFormat;
  gint refusedCaps;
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

GType gst_quadrel_fields_get_type() {
  static GType type = 0;
  static const GEnumValue kValues[] = {
      {kFieldsOff, "Off: each picture as one, whatever the caps say", "off"},
      {kFieldsOn, "On: the even and the odd lines of each picture as two pictures, whatever the caps say", "on"},
      {kFieldsAuto,
       "Auto: field by field where the caps say interleaved, and for the buffers of mixed video flagged "
       "interlaced; one field a buffer is corrected as one picture",
       "auto"},
      {0, nullptr, nullptr},
  };
  if (g_once_init_enter(&type)) g_once_init_leave(&type, g_enum_register_static("GstQuadrelFields", kValues));
  return type;
}

// The setting a property mirrors.
int32_t& SettingOfProperty(CorrectionSettings& settings, guint propertyId) {
  switch (propertyId) {
    case PROP_PARAM1: return settings.param1;
    case PROP_PARAM2: return settings.param2;
    case PROP_PARAM3: return settings.param3;
    default: return settings.param4;
  }
}

void gst_quadrel_set_property(GObject* object, guint propertyId, const GValue* value, GParamSpec* pspec) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(object);
  GST_OBJECT_LOCK(self);
  switch (propertyId) {
    case PROP_MASK_ONLY: self->settings.core.maskOnly = g_value_get_boolean(value) ? 1 : 0; break;
    case PROP_MASK_TYPE: self->settings.core.maskType = g_value_get_enum(value); break;
    case PROP_PARAM1:
    case PROP_PARAM2:
    case PROP_PARAM3:
    case PROP_PARAM4: SettingOfProperty(self->settings.core, propertyId) = g_value_get_int(value); break;
    case PROP_FIELDS: self->settings.fields = g_value_get_enum(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, propertyId, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

void gst_quadrel_get_property(GObject* object, guint propertyId, GValue* value, GParamSpec* pspec) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(object);
  GST_OBJECT_LOCK(self);
  switch (propertyId) {
    case PROP_MASK_ONLY: g_value_set_boolean(value, self->settings.core.maskOnly != 0); break;
    case PROP_MASK_TYPE: g_value_set_enum(value, self->settings.core.maskType); break;
    case PROP_PARAM1:
    case PROP_PARAM2:
    case PROP_PARAM3:
    case PROP_PARAM4: g_value_set_int(value, SettingOfProperty(self->settings.core, propertyId)); break;
    case PROP_FIELDS: g_value_set_enum(value, self->settings.fields); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, propertyId, pspec); break;
  }
  GST_OBJECT_UNLOCK(self);
}

// Every property may change while playing and be driven by a controller; the
// change applies from the next buffer on.
constexpr GParamFlags kPropertyFlags = static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS |
                                                                GST_PARAM_MUTABLE_PLAYING | GST_PARAM_CONTROLLABLE);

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
      g_param_spec_enum("fields", "Fields",
                        "Whether the two fields of each picture (even and odd lines) are corrected as two "
                        "pictures: as the caps say (auto), always (on) or never (off)",
                        gst_quadrel_fields_get_type(), kFieldsAuto, kPropertyFlags));
}

// ---- Negotiation ------------------------------------------------------------

struct FormatName {
  GstVideoFormat video;
  PictureFormat picture;
};

// The formats the correction takes, in the order the caps list them.
const FormatName kFormats[] = {
    {GST_VIDEO_FORMAT_YUY2, PictureFormat::kYuy2}, {GST_VIDEO_FORMAT_UYVY, PictureFormat::kUyvy},
    {GST_VIDEO_FORMAT_YVYU, PictureFormat::kYvyu}, {GST_VIDEO_FORMAT_I420, PictureFormat::kI420},
    {GST_VIDEO_FORMAT_YV12, PictureFormat::kYv12}, {GST_VIDEO_FORMAT_NV12, PictureFormat::kNv12},
};

const FormatName* FindFormat(GstVideoFormat format) {
  for (const FormatName& f : kFormats)
    if (f.video == format) return &f;
  return nullptr;
}

// "YUY2, UYVY, ... or NV12".
void AppendFormats(GString* text, const char* separator, const char* last) {
  for (size_t n = 0; n < std::size(kFormats); ++n) {
    if (n > 0) g_string_append(text, n + 1 == std::size(kFormats) ? last : separator);
    g_string_append(text, gst_video_format_to_string(kFormats[n].video));
  }
}

// Every format the correction takes, any framerate and interlace mode; one
// field a buffer comes with its caps feature. The caps list every size: a
// converter before the element that cannot scale (playbin's) then
// negotiates a picture larger than the correction takes with the element,
// whose caps event the element refuses with its own message, rather than
// failing upstream with a bare "not negotiated" that names nothing.
GstCaps* AcceptedCaps() {
  GString* fields = g_string_new(", format={ ");
  AppendFormats(fields, ", ", ", ");
  g_string_append(fields, " }, width=[1, 2147483647], height=[1, 2147483647], framerate=[0/1, 2147483647/1]");
  gchar* text = g_strdup_printf("video/x-raw%s; video/x-raw(" GST_CAPS_FEATURE_FORMAT_INTERLACED
                                ")%s, interlace-mode=alternate",
                                fields->str, fields->str);
  GstCaps* caps = gst_caps_from_string(text);
  g_free(text);
  g_string_free(fields, TRUE);
  return caps;
}

// What the element takes, in one sentence for the user.
gchar* DescribeAccepted() {
  GString* text = g_string_new("quadrel takes raw video in ");
  AppendFormats(text, ", ", " or ");
  g_string_append_printf(text, " of up to %d x %d pixels", kLargestWidth, kLargestHeight);
  return g_string_free(text, FALSE);
}

// The offer in a few words: its media type, its size and format where they
// are fixed ("video/x-raw, 1280 x 720, RGBA").
gchar* DescribeOffer(GstCaps* offered) {
  if (gst_caps_is_empty(offered) || gst_caps_is_any(offered)) return gst_caps_to_string(offered);
  const GstStructure* s = gst_caps_get_structure(offered, 0);
  GString* text = g_string_new(gst_structure_get_name(s));
  const GstCapsFeatures* features = gst_caps_get_features(offered, 0);
  if (features != nullptr && !gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY)) {
    gchar* names = gst_caps_features_to_string(features);
    g_string_append_printf(text, "(%s)", names);
    g_free(names);
  }
  int width = 0, height = 0;
  if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height))
    g_string_append_printf(text, ", %d x %d", width, height);
  if (const gchar* format = gst_structure_get_string(s, "format")) g_string_append_printf(text, ", %s", format);
  return g_string_free(text, FALSE);
}

void PostFormatMessage(GstQuadrel* self, GstCaps* offered, bool fatal) {
  gchar* accepted = DescribeAccepted();
  gchar* offer = DescribeOffer(offered);
  gchar* detail = gst_caps_to_string(offered);
  constexpr const char kAdvice[] =
      "%s, not %s; videoconvert before it converts to one of those, and videoscale followed by caps with a size "
      "scales to fit";
  if (fatal)
    GST_ELEMENT_ERROR(self, STREAM, FORMAT, (kAdvice, accepted, offer), ("refused: %s", detail));
  else
    GST_ELEMENT_WARNING(self, STREAM, FORMAT, (kAdvice, accepted, offer), ("offered: %s", detail));
  g_free(detail);
  g_free(offer);
  g_free(accepted);
}

// Whether the caps leave a size the correction takes: false only where
// every structure fixes a width or a height beyond its largest.
bool WithinLargestSize(GstCaps* caps) {
  for (guint n = 0; n < gst_caps_get_size(caps); ++n) {
    const GstStructure* s = gst_caps_get_structure(caps, n);
    int width = 0, height = 0;
    const bool tooWide = gst_structure_get_int(s, "width", &width) && width > kLargestWidth;
    const bool tooHigh = gst_structure_get_int(s, "height", &height) && height > kLargestHeight;
    if (!tooWide && !tooHigh) return true;
  }
  return false;
}

bool Acceptable(GstPad* pad, GstCaps* caps) {
  GstCaps* accepted = gst_pad_get_pad_template_caps(pad);
  const bool acceptable = gst_caps_can_intersect(caps, accepted) && WithinLargestSize(caps);
  gst_caps_unref(accepted);
  return acceptable;
}

gboolean gst_quadrel_accept_caps(GstBaseTransform* trans, GstPadDirection direction, GstCaps* caps) {
  return GST_BASE_TRANSFORM_CLASS(gst_quadrel_parent_class)->accept_caps(trans, direction, caps) &&
         WithinLargestSize(caps);
}

// A caps event is upstream's final word on the format. GStreamer refuses one
// that the pad does not accept before the element sees it, with a bare "not
// negotiated", so the element says what it takes first.
GstPadProbeReturn ExplainRefusedCaps(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  GstQuadrel* self = static_cast<GstQuadrel*>(data);
  // Upstream may send the same caps again; one error says it.
  if (!Acceptable(pad, caps) && g_atomic_int_compare_and_exchange(&self->refusedCaps, 0, 1))
    PostFormatMessage(self, caps, true);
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

// ---- The corrections' lock and the builder ---------------------------------

// The streaming thread's hold on the corrections: the builder, which holds
// them only a slice of building at a time, lets go at the end of its slice.
class CorrectionsHeld {
 public:
  explicit CorrectionsHeld(GstQuadrel* self) : self_(self) {
    g_atomic_int_inc(&self->streamingWaits);
    g_mutex_lock(&self->correctionsLock);
    g_atomic_int_add(&self->streamingWaits, -1);
  }
  ~CorrectionsHeld() {
    g_cond_signal(&self_->builderWakes);
    g_mutex_unlock(&self_->correctionsLock);
  }
  CorrectionsHeld(const CorrectionsHeld&) = delete;
  CorrectionsHeld& operator=(const CorrectionsHeld&) = delete;

 private:
  GstQuadrel* self_;
};

int CorrectionIndex(const PictureLayout& layout) { return layout.fields ? 1 : 0; }

QuadrelCorrection* CorrectionFor(GstQuadrel* self, const PictureLayout& layout) {
  return self->corrections[CorrectionIndex(layout)];
}

gpointer BuildBetweenBuffers(gpointer data) {
  GstQuadrel* self = static_cast<GstQuadrel*>(data);
  g_mutex_lock(&self->correctionsLock);
  while (!self->builderStops) {
    QuadrelCorrection* correction = CorrectionFor(self, self->layout);
    if (g_atomic_int_get(&self->streamingWaits) == 0 && correction->BuildingAhead()) {
      if (!correction->BuildAhead())
        GST_DEBUG_OBJECT(self, "built every mask block ahead for %d x %d", self->layout.width, self->layout.height);
    } else {
      g_cond_wait(&self->builderWakes, &self->correctionsLock);
    }
  }
  g_mutex_unlock(&self->correctionsLock);
  return nullptr;
}

// ---- Configuration ----------------------------------------------------------

gboolean gst_quadrel_start(GstBaseTransform* trans) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(trans);
  g_atomic_int_set(&self->warnedOfFormat, 0);
  g_atomic_int_set(&self->refusedCaps, 0);
  {
    CorrectionsHeld held(self);
    for (QuadrelCorrection*& correction : self->corrections) correction = new QuadrelCorrection;
    self->applied = kDefaultSettings.core;
    self->changesNothing[0] = self->changesNothing[1] = true;
    self->layout = PictureLayout{};
    self->builderStops = false;
  }
  self->builder = g_thread_new("quadrel-builder", BuildBetweenBuffers, self);
  return TRUE;
}

gboolean gst_quadrel_stop(GstBaseTransform* trans) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(trans);
  if (self->builder != nullptr) {
    {
      CorrectionsHeld held(self);
      self->builderStops = true;
    }
    g_thread_join(self->builder);
    self->builder = nullptr;
  }
  for (QuadrelCorrection*& correction : self->corrections) {
    delete correction;
    correction = nullptr;
  }
  return TRUE;
}

bool SplitsIntoFields(int choice, GstVideoInterlaceMode mode, GstBuffer* buffer) {
  if (mode == GST_VIDEO_INTERLACE_MODE_ALTERNATE) return false;  // the buffer holds one field already
  switch (choice) {
    case kFieldsOn: return true;
    case kFieldsOff: return false;
    default:
      return mode == GST_VIDEO_INTERLACE_MODE_INTERLEAVED ||
             (mode == GST_VIDEO_INTERLACE_MODE_MIXED &&
              (buffer == nullptr || GST_BUFFER_FLAG_IS_SET(buffer, GST_VIDEO_BUFFER_FLAG_INTERLACED)));
  }
}

// The layout of a buffer's picture: one field a buffer is a picture of the
// field's height.
PictureLayout LayoutOf(const GstQuadrel* self, const GstVideoInfo* info, bool fields) {
  return {self->format, GST_VIDEO_INFO_WIDTH(info), GST_VIDEO_INFO_FIELD_HEIGHT(info), fields};
}

bool SameLayout(const PictureLayout& a, const PictureLayout& b) {
  return a.format == b.format && a.width == b.width && a.height == b.height && a.fields == b.fields;
}

// Builds the correction's tables for the layout unless they are built
// already; false when there is no memory for them.
bool PrepareFor(GstQuadrel* self, const PictureLayout& layout) {
  QuadrelCorrection* correction = CorrectionFor(self, layout);
  if (correction->prepared() && SameLayout(correction->layout(), layout)) return true;
  const bool prepared = correction->Prepare(layout);
  self->changesNothing[CorrectionIndex(layout)] = prepared && correction->ChangesNothing();
  return prepared;
}

// New settings for both corrections; each builds at once what they need.
void ApplySettings(GstQuadrel* self, const CorrectionSettings& settings) {
  if (settings == self->applied) return;
  self->applied = settings;
  for (int n = 0; n < 2; ++n) {
    QuadrelCorrection* correction = self->corrections[n];
    self->changesNothing[n] = correction->SetSettings(settings) && correction->prepared() && correction->ChangesNothing();
  }
}

// Posted once the corrections are let go, so that a handler of the message
// may use the element.
void PostOutOfMemory(GstQuadrel* self, const PictureLayout& layout) {
  GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT,
                    ("quadrel has no memory for the tables of %d x %d pixels", layout.width, layout.height),
                    (nullptr));
}

// The tables for the new caps are built here, before their first buffer,
// with the settings as they stand.
gboolean gst_quadrel_set_info(GstVideoFilter* filter, GstCaps*, GstVideoInfo* in, GstCaps*, GstVideoInfo*) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(filter);
  const FormatName* format = FindFormat(GST_VIDEO_INFO_FORMAT(in));
  if (format == nullptr) return FALSE;  // the caps already say no
  self->format = format->picture;
  self->interlaceMode = GST_VIDEO_INFO_INTERLACE_MODE(in);
  GST_OBJECT_LOCK(self);
  const ElementSettings settings = self->settings;
  GST_OBJECT_UNLOCK(self);
  const PictureLayout layout = LayoutOf(self, in, SplitsIntoFields(settings.fields, self->interlaceMode, nullptr));
  bool prepared;
  {
    CorrectionsHeld held(self);
    ApplySettings(self, settings.core);
    self->layout = layout;
    prepared = PrepareFor(self, layout);
  }
  if (!prepared) PostOutOfMemory(self, layout);
  return prepared;
}

// ---- Per buffer ---------------------------------------------------------------

// The controller's values for this buffer's stream time become the
// properties, and the properties the correction's; then whether anything
// changes at all, so that a buffer the settings leave as it is passes
// untouched: not mapped, and not copied when it is shared.
void gst_quadrel_before_transform(GstBaseTransform* trans, GstBuffer* buffer) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(trans);
  const GstClockTime streamTime = gst_segment_to_stream_time(&trans->segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
  if (GST_CLOCK_TIME_IS_VALID(streamTime)) gst_object_sync_values(GST_OBJECT(self), streamTime);
  GST_OBJECT_LOCK(self);
  const ElementSettings settings = self->settings;
  GST_OBJECT_UNLOCK(self);
  GstVideoFilter* filter = GST_VIDEO_FILTER(self);
  CorrectionsHeld held(self);
  if (!filter->negotiated || self->corrections[0] == nullptr) return;

  ApplySettings(self, settings.core);
  self->layout = LayoutOf(self, &filter->in_info, SplitsIntoFields(settings.fields, self->interlaceMode, buffer));
  // When the tables cannot be built the buffer goes to the correction all
  // the same, which refuses it with an error.
  const bool changesNothing = PrepareFor(self, self->layout) && self->changesNothing[CorrectionIndex(self->layout)];
  if (changesNothing != static_cast<bool>(gst_base_transform_is_passthrough(trans)))
    gst_base_transform_set_passthrough(trans, changesNothing);
}

GstFlowReturn gst_quadrel_transform_frame_ip(GstVideoFilter* filter, GstVideoFrame* frame) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(filter);
  PicturePlanes planes{};
  for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(frame); ++plane) {
    planes.data[plane] = static_cast<uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(frame, plane));
    planes.stride[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(frame, plane);
  }
  PictureLayout layout;
  bool corrected;
  {
    CorrectionsHeld held(self);
    layout = self->layout;
    corrected = CorrectionFor(self, layout)->Correct(layout, planes);
  }
  if (corrected) return GST_FLOW_OK;
  PostOutOfMemory(self, layout);
  return GST_FLOW_ERROR;
}

}  // namespace

// ---- The element and the plug-in ---------------------------------------------

static void gst_quadrel_finalize(GObject* object) {
  GstQuadrel* self = reinterpret_cast<GstQuadrel*>(object);
  g_cond_clear(&self->builderWakes);
  g_mutex_clear(&self->correctionsLock);
  G_OBJECT_CLASS(gst_quadrel_parent_class)->finalize(object);
}

static void gst_quadrel_class_init(GstQuadrelClass* klass) {
  GObjectClass* objectClass = G_OBJECT_CLASS(klass);
  GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
  objectClass->finalize = gst_quadrel_finalize;
  objectClass->set_property = gst_quadrel_set_property;
  objectClass->get_property = gst_quadrel_get_property;
  InstallProperties(objectClass);

  GstCaps* caps = AcceptedCaps();
  gst_element_class_add_pad_template(elementClass, gst_pad_template_new("sink", GST_PAD_SINK, GST_PAD_ALWAYS, caps));
  gst_element_class_add_pad_template(elementClass, gst_pad_template_new("src", GST_PAD_SRC, GST_PAD_ALWAYS, caps));
  gst_caps_unref(caps);
  gst_element_class_set_static_metadata(
      elementClass, "Quadrel geometry correction", "Filter/Effect/Video",
      "Corrects the geometry of video line by line: a trapezoid (keystone), a two-segment profile or a "
      "non-linear stretch, or paints only the masked area black",
      "Vitrel and Quadrel developers");

  GstBaseTransformClass* transformClass = GST_BASE_TRANSFORM_CLASS(klass);
  transformClass->query = gst_quadrel_query;
  transformClass->accept_caps = gst_quadrel_accept_caps;
  transformClass->start = gst_quadrel_start;
  transformClass->stop = gst_quadrel_stop;
  transformClass->before_transform = gst_quadrel_before_transform;
  // In passthrough the buffer goes on as it came, not even mapped.
  transformClass->transform_ip_on_passthrough = FALSE;
  GstVideoFilterClass* filterClass = GST_VIDEO_FILTER_CLASS(klass);
  filterClass->set_info = gst_quadrel_set_info;
  filterClass->transform_frame_ip = gst_quadrel_transform_frame_ip;
  gst_type_mark_as_plugin_api(gst_quadrel_mask_type_get_type(), static_cast<GstPluginAPIFlags>(0));
  gst_type_mark_as_plugin_api(gst_quadrel_fields_get_type(), static_cast<GstPluginAPIFlags>(0));
}

// The settings start as FLT_Quadrel's do, the trapezoid at full width, which
// changes no picture; fields follow the caps.
static void gst_quadrel_init(GstQuadrel* self) {
  self->settings = kDefaultSettings;
  g_mutex_init(&self->correctionsLock);
  g_cond_init(&self->builderWakes);
  gst_base_transform_set_passthrough(GST_BASE_TRANSFORM(self), TRUE);
  gst_pad_add_probe(GST_BASE_TRANSFORM_SINK_PAD(self), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, ExplainRefusedCaps,
                    self, nullptr);
}

static gboolean PluginInit(GstPlugin* plugin) {
  GST_DEBUG_CATEGORY_INIT(gst_quadrel_debug, "quadrel", 0, "Quadrel geometry correction");
  return gst_element_register(plugin, "quadrel", GST_RANK_NONE, gst_quadrel_get_type());
}

#define PACKAGE "vitrel"
GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, quadrel,
                  "FLT_Quadrel's geometry correction of video", PluginInit, VITREL_GST_VERSION, VITREL_GST_LICENSE,
                  "Vitrel and Quadrel", VITREL_GST_ORIGIN)
