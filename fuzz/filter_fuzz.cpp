// Arbitrary picture sizes (zero, negative, odd, beyond the limits), setting
// values in and out of their declared ranges and change callbacks in any
// order, then a picture through CorrectPicture: no access outside the lines
// or the tables, no undefined behaviour, and, with every setting within its
// declared range, the same picture and code as the slow reference.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>

#include "correction_tables.h"
#include "quadrel_filter.h"
#include "reference_filter.h"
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

bool WithinDeclaredRanges() {
  auto in = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
  return in(DoOnlyMasking, 0, 1) && in(MaskType, 0, 2) && in(MaskParam1, 0, 100) && in(MaskParam2, 0, 100) &&
         in(MaskParam3, 0, 100) && in(MaskParam4, 0, 100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  // The state of a freshly loaded library.
  DoOnlyMasking = MaskType = MaskParam1 = MaskParam2 = MaskParam3 = MaskParam4 = 0;
  builtWidth = builtHeight = -1;

  for (int step = input.ConsumeIntegralInRange(0, 8); step > 0; --step) {
    switch (input.ConsumeIntegralInRange(0, 6)) {
      case 0: OnMaskTypeChange(ConsumeValue(input, 0, 2)); break;
      case 1: OnMaskParam1Change(ConsumeValue(input, 0, 100)); break;
      case 2: OnMaskParam2Change(ConsumeValue(input, 0, 100)); break;
      case 3: OnMaskParam3Change(ConsumeValue(input, 0, 100)); break;
      case 4: OnMaskParam4Change(ConsumeValue(input, 0, 100)); break;
      case 5: DoOnlyMasking = ConsumeValue(input, 0, 1); break;
      default: {
        const Size size = ConsumeSize(input);
        TestPicture picture = MakePicture(size, input.ConsumeIntegral<uint32_t>());
        Correct(picture, size);
        break;
      }
    }
  }

  const Size last = ConsumeSize(input);
  const uint32_t seed = input.ConsumeIntegral<uint32_t>();
  const TestPicture original = MakePicture(last, seed);
  TestPicture corrected = original;
  const int32_t code = Correct(corrected, last);
  if (code != kCodeOrdinary && code != kCodeStretch) abort();

  if (WithinDeclaredRanges() && last.width > 0 && last.height > 0) {
    TestPicture expected = original;
    const FilterSettings settings{DoOnlyMasking, MaskType, MaskParam1, MaskParam2, MaskParam3, MaskParam4};
    const int32_t expectedCode = reference::CorrectPicture(expected.lines(), last.width, last.height, settings);
    if (code != expectedCode || corrected.FirstDifferentLine(expected) != -1) abort();
  }
  return 0;
}
