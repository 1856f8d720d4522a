// The division of a high-quality block's sums by the block's pixel count,
// exact and without a divide instruction, in a form that 16-bit vector lanes
// can run as well: one multiply-high and one shift.
#pragma once

#include <stdint.h>

namespace vitrel {

// floor(sum / count) for the sum of `count` bytes (count 1 to 129, so sum is
// at most 255 * count, below 2^16) as floor(sum * multiplier / 2^shift).
//
// With c = ceil(log2 count), shift = 15 + c and multiplier =
// ceil(2^shift / count), which lies in [2^15, 2^16). The multiplier errs by
// e = multiplier * count - 2^shift < count, so
//   sum * multiplier / 2^shift = sum / count + sum * e / (count * 2^shift),
// and the second term stays below 1 / count, the least distance of sum /
// count to the next integer above it, because sum * e <= 255 * count *
// (count - 1) < 2^15 * count <= 2^shift for count <= 129.
//
// A vector form takes the product's high 16 bits and shifts them right by
// shift - 16, which needs count >= 2.
struct BlockDivider {
  explicit BlockDivider(uint32_t count)
      : shift(15 + CeilLog2(count)), multiplier(((1u << shift) + count - 1) / count) {}

  uint8_t operator()(uint32_t sum) const { return static_cast<uint8_t>((sum * multiplier) >> shift); }

  uint32_t shift;
  uint32_t multiplier;

 private:
  static uint32_t CeilLog2(uint32_t n) {
    uint32_t c = 0;
    while ((1u << c) < n) ++c;
    return c;
  }
};

}  // namespace vitrel
