/*
 * Runs one list of pictures through a filter's descriptor or through the reference, folding each
 * return code and resulting picture into a single hash. Both runs must use the same seeds and
 * folding order, or equal pictures would give different checksums.
 */
#include "golden_cases.h"

#include "reference_filter.h"
#include "test_picture.h"

namespace {

struct GoldenCase {
  int32_t width;
  int32_t height;
  FilterSettings settings;  // doOnlyMasking, maskType, param1 .. param4
};

// Position matters: the third case is drawn with seed 3, so inserting, removing or moving a row
// changes the checksum.
const GoldenCase kGoldenCases[] = {
    {720, 576, {0, 0, 10, 0, 0, 0}},
    {720, 576, {1, 0, 10, 0, 0, 0}},
    {720, 576, {0, 1, 0, 20, 0, 50}},
    {640, 480, {0, 1, 10, 30, 5, 100}},
    {640, 480, {1, 1, 10, 30, 5, 100}},
    {720, 576, {0, 2, 0, 0, 0, 0}},
    {720, 576, {1, 2, 0, 0, 0, 0}},
    {768, 576, {0, 0, 75, 0, 0, 0}},
    {352, 288, {0, 0, 0, 40, 0, 0}},
    {352, 288, {0, 1, 30, 0, 45, 20}},
    {345, 7, {0, 0, 20, 5, 0, 0}},
    {345, 7, {0, 2, 0, 0, 0, 0}},
    {720, 1, {0, 1, 10, 20, 30, 40}},
    {770, 576, {0, 2, 0, 0, 0, 0}},
};

}  // namespace

uint32_t RunGoldenCases(const FilterPluginInfo* info) {
  uint32_t hash = kFnvOffset;
  uint32_t seed = 1;
  for (const GoldenCase& c : kGoldenCases) {
    TestPicture picture(c.width, c.height, seed++);
    // Settings go in before the picture is processed, and process corrects the picture in place,
    // so FoldInto sees the output.
    ApplySettings(info, c.settings);
    FoldWord(&hash, info->process(picture.info()));
    picture.FoldInto(&hash);
  }
  return hash;
}

uint32_t ReferenceGoldenChecksum() {
  uint32_t hash = kFnvOffset;
  uint32_t seed = 1;
  for (const GoldenCase& c : kGoldenCases) {
    TestPicture picture(c.width, c.height, seed++);
    FoldWord(&hash, reference::CorrectPicture(picture.lines(), c.width, c.height, c.settings));
    picture.FoldInto(&hash);
  }
  return hash;
}
