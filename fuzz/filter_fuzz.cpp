// FLT_Quadrel's entry points and a correction object of its own, driven in
// turn. The entry points: arbitrary picture sizes (zero, negative, odd, beyond the limits), setting
// values in and out of their declared ranges, change callbacks in any order
// and values stored without their callback (as a host does just before it
// calls it), in any form that this processor runs; then a picture through
// CorrectPicture: no access outside the lines or the tables, no undefined
// behaviour, and the same picture and code as the slow reference for the
// settings that the tables were last built with (also for values outside
// their declared ranges, unknown mask types among them). The object: any
// format (an unknown one too), any size up to beyond 7680 x 4320 (the large
// ones a few lines high or a few pixels wide), frames and fields, settings
// in and out of range set between pictures: every picture it takes is the
// reference's, padding past each row untouched, and one it refuses is left
// as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "correction_tables.h"
#include "host_tables.h"
#include "quadrel_filter.h"
#include "quadrel_correction.h"
#include "reference_filter.h"
#include "test_frame.h"
#include "test_picture.h"

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

// Mostly small pictures, so that a run stays quick; sometimes any size.
Size ConsumeSize(FuzzedDataProvider& input) {
  if (input.ConsumeBool())
    return {input.ConsumeIntegralInRange<int32_t>(-2, 40), input.ConsumeIntegralInRange<int32_t>(-2, 12)};
  return {input.ConsumeIntegralInRange<int32_t>(-4, 800), input.ConsumeIntegralInRange<int32_t>(-4, 600)};
}

int32_t ConsumeValue(FuzzedDataProvider& input, int32_t lowest, int32_t highest) {
  if (input.ConsumeProbability<float>() < 0.85f) return input.ConsumeIntegralInRange<int32_t>(lowest, highest);
  return input.ConsumeIntegral<int32_t>();
}

// A picture as a host hands it over: lines of exactly 2W bytes (none for a
// width below 1), the sizes in the record as given.
TestPicture MakePicture(const Size& size, uint32_t seed) {
  return TestPicture(size.width > 0 ? size.width : 0, size.height > 0 ? size.height : 0, seed);
}

int32_t Correct(TestPicture& picture, const Size& size) {
  picture.info()->width = size.width;
  picture.info()->height = size.height;
  return CorrectPicture(picture.info());
}

FilterSettings CurrentSettings() {
  return FilterSettings{DoOnlyMasking, MaskType, MaskParam1, MaskParam2, MaskParam3, MaskParam4};
}

// What the tables were last built for, followed from the outside: a picture
// of another size within the limits builds them, and so does every callback
// once a picture has been accepted, each time with the values stored by then.
class TablesModel {
 public:
  void PictureArrives(const Size& size) {
    const bool otherSize = size.width != width_ || size.height != height_;
    if (!otherSize || size.width > kMaxWidth || size.height > kMaxHeight) return;
    width_ = size.width;
    height_ = size.height;
    built_ = true;
    settings_ = CurrentSettings();
  }
  void CallbackCalled() {
    if (built_) settings_ = CurrentSettings();
  }
  bool Matches() const { return !built_ || (BuiltWidth() == width_ && BuiltHeight() == height_); }
  // The settings that the next picture of the tables' size is corrected with.
  FilterSettings PassSettings() const {
    FilterSettings s = settings_;
    s.doOnlyMasking = DoOnlyMasking;  // read afresh for every picture
    return s;
  }

 private:
  bool built_ = false;
  int32_t width_ = -1;
  int32_t height_ = -1;
  FilterSettings settings_ = {};
};

int32_t* const kMaskVariables[] = {&MaskType, &MaskParam1, &MaskParam2, &MaskParam3, &MaskParam4};
FilterSettingChangeFunction const kCallbacks[] = {OnMaskTypeChange, OnMaskParam1Change, OnMaskParam2Change,
                                                  OnMaskParam3Change, OnMaskParam4Change};

int32_t ConsumeMaskValue(FuzzedDataProvider& input, int32_t variable) {
  return variable == 0 ? ConsumeValue(input, 0, 2) : ConsumeValue(input, 0, 100);
}

// A size for the object: small mostly; now and then a large width or height
// with the other kept small, up to just past the largest.
Size ConsumeObjectSize(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 5)) {
    case 0: return {input.ConsumeIntegralInRange<int32_t>(7600, 7690), input.ConsumeIntegralInRange<int32_t>(-1, 6)};
    case 1: return {input.ConsumeIntegralInRange<int32_t>(-1, 6), input.ConsumeIntegralInRange<int32_t>(4300, 4330)};
    case 2: return {input.ConsumeIntegralInRange<int32_t>(1, 2000), input.ConsumeIntegralInRange<int32_t>(1, 24)};
    default: return {input.ConsumeIntegralInRange<int32_t>(-2, 70), input.ConsumeIntegralInRange<int32_t>(-2, 40)};
  }
}

void DriveAnObject(FuzzedDataProvider& input) {
  QuadrelCorrection correction;
  for (int step = input.ConsumeIntegralInRange(1, 6); step > 0; --step) {
    const FilterSettings s = {ConsumeValue(input, 0, 1),   ConsumeValue(input, 0, 2),
                              ConsumeValue(input, 0, 100), ConsumeValue(input, 0, 100),
                              ConsumeValue(input, 0, 100), ConsumeValue(input, 0, 100)};
    if (!correction.SetSettings(CorrectionSettings{s.doOnlyMasking, s.maskType, s.param1, s.param2, s.param3,
                                                   s.param4}))
      abort();  // nothing here runs out of memory
    const PictureFormat format = static_cast<PictureFormat>(input.ConsumeIntegralInRange(0, 6));
    const Size size = ConsumeObjectSize(input);
    const bool fields = input.ConsumeBool();
    const int32_t padding = input.ConsumeIntegralInRange(0, 3) * 8;
    const PictureLayout layout = {format, size.width, size.height, fields};
    const bool accepted = static_cast<int>(format) < 6 && size.width >= 1 && size.width <= kLargestWidth &&
                          size.height >= 1 && size.height <= kLargestHeight;
    if (correction.Accepts(layout) != accepted) abort();
    const reference::Frame original = MakeFrame(accepted ? format : PictureFormat::kYuy2, size.width > 0 ? size.width : 0,
                                                size.height > 0 ? size.height : 0, input.ConsumeIntegral<uint32_t>(),
                                                padding);
    reference::Frame picture = original;
    if (correction.Correct(layout, PlanesOf(picture)) != accepted) abort();
    if (!accepted) {
      if (!FirstDifference(picture, original).empty()) abort();
      continue;
    }
    reference::Frame expected = original;
    reference::CorrectFrame(expected, s, fields);
    if (!FirstDifference(picture, expected).empty()) abort();
    if (correction.ChangesNothing() && !FirstDifference(picture, original).empty()) abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  ForceFilterForm(static_cast<FilterForm>(input.ConsumeIntegralInRange<int32_t>(0, 3)));  // unavailable: unchanged
  // The state of a freshly loaded library (the blocks keep what they hold:
  // their contents say what that is).
  DoOnlyMasking = MaskType = MaskParam1 = MaskParam2 = MaskParam3 = MaskParam4 = 0;
  ForgetBuiltTables(false);
  TablesModel model;

  for (int step = input.ConsumeIntegralInRange(0, 10); step > 0; --step) {
    switch (input.ConsumeIntegralInRange(0, 7)) {
      case 0:
      case 1: {  // a value and its callback
        const int32_t variable = input.ConsumeIntegralInRange(0, 4);
        const int32_t value = ConsumeMaskValue(input, variable);
        *kMaskVariables[variable] = value;
        kCallbacks[variable](value);
        model.CallbackCalled();
        break;
      }
      case 2:
      case 3: {  // a value stored, its callback not (yet) called
        const int32_t variable = input.ConsumeIntegralInRange(0, 4);
        *kMaskVariables[variable] = ConsumeMaskValue(input, variable);
        break;
      }
      case 4: DoOnlyMasking = ConsumeValue(input, 0, 1); break;
      default: {
        const Size picture = ConsumeSize(input);
        TestPicture lines = MakePicture(picture, input.ConsumeIntegral<uint32_t>());
        model.PictureArrives(picture);
        Correct(lines, picture);
        break;
      }
    }
    if (!model.Matches()) abort();
  }

  const Size last = ConsumeSize(input);
  const uint32_t seed = input.ConsumeIntegral<uint32_t>();
  const TestPicture original = MakePicture(last, seed);
  TestPicture corrected = original;
  model.PictureArrives(last);
  const int32_t code = Correct(corrected, last);
  if (code != kCodeOrdinary && code != kCodeStretch) abort();
  if (!model.Matches()) abort();

  const bool accepted = last.width <= kMaxWidth && last.height <= kMaxHeight;
  const FilterSettings settings = model.PassSettings();
  if (accepted && last.width > 0 && last.height > 0) {
    TestPicture expected = original;
    const int32_t expectedCode = reference::CorrectPicture(expected.lines(), last.width, last.height, settings);
    if (code != expectedCode || corrected.FirstDifferentLine(expected) != -1) abort();
  }
  DriveAnObject(input);
  return 0;
}
