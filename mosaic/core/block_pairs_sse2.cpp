// The high-quality pairs of a cell line in SSE2, which every x86 build of
// this project has: four output pairs a group, in 128-bit vectors.
#include "block_pairs.h"

#if defined(__SSE2__)

#include <emmintrin.h>

namespace vitrel {
namespace {

#define FORM_FUNCTION

// Dwords a and b of an array of vectors in one vector, at lanes kFirst and
// kSecond.
template <uint32_t a, uint32_t b>
struct DwordPair {
  // True when dwords a and b share a vector: 4 and 7 both lie in vector 1, while 3 and 9 lie in
  // vectors 0 and 2.
  static constexpr bool kOneVector = a / 4 == b / 4;
  static constexpr int kFirst = kOneVector ? a % 4 : 0;
  static constexpr int kSecond = kOneVector ? b % 4 : 2;

  template <uint32_t C>
  static __m128 From(const __m128i (&x)[C]) {
    if constexpr (kOneVector) {
      // The vector passes through whole; the final shuffle in Gather picks the lanes.
      return _mm_castsi128_ps(x[a / 4]);
    } else {
      // Each dword is doubled, so 3 and 9 come out as 3, 3, 9, 9 and lanes 0 and 2 hold one of
      // each.
      return _mm_shuffle_ps(_mm_castsi128_ps(x[a / 4]), _mm_castsi128_ps(x[b / 4]),
                            _MM_SHUFFLE(b % 4, b % 4, a % 4, a % 4));
    }
  }
};

// The kernel included below is compiled against this type, so its member names must match those of
// the AVX2 Form; the unnamed namespaces keep the two apart.
struct Form {
  using Vec = __m128i;
  static constexpr uint32_t kLanes = 4;
  static constexpr uint32_t kBytes = 16;

  static Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  // The output is only sure to begin at a whole pair, so the store must accept unaligned
  // addresses.
  static void Store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec Zero() { return _mm_setzero_si128(); }
  static Vec Splat8(int8_t v) { return _mm_set1_epi8(v); }
  static Vec Splat16(int16_t v) { return _mm_set1_epi16(v); }
  static Vec Splat32(int32_t v) { return _mm_set1_epi32(v); }
  static Vec Add16(Vec a, Vec b) { return _mm_add_epi16(a, b); }
  static Vec Sub16(Vec a, Vec b) { return _mm_sub_epi16(a, b); }
  static Vec Add32(Vec a, Vec b) { return _mm_add_epi32(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec Xor(Vec a, Vec b) { return _mm_xor_si128(a, b); }
  static Vec Sub8(Vec a, Vec b) { return _mm_sub_epi8(a, b); }
  // Rounds up, while the portable mean of V rounds down: 3 and 4 give 4 here and 3 there.
  // Subtracting the low bit of a xor b turns one into the other.
  static Vec AverageBytes(Vec a, Vec b) { return _mm_avg_epu8(a, b); }
  template <int n>
  static Vec ShiftRight16(Vec a) {
    return _mm_srli_epi16(a, n);
  }
  template <int n>
  static Vec ShiftLeft16(Vec a) {
    return _mm_slli_epi16(a, n);
  }
  template <int n>
  static Vec ShiftLeft32(Vec a) {
    return _mm_slli_epi32(a, n);
  }
  static Vec ShiftRight16By(Vec a, __m128i count) { return _mm_srl_epi16(a, count); }
  static Vec MultiplyAdd16(Vec a, Vec b) { return _mm_madd_epi16(a, b); }
  // The multiply must be unsigned: BlockDivider's multiplier is at least 2^15, which a signed one
  // would read as negative. For count 6 and sum 1530, 1530 * 43691 has the high half 1020, and a
  // shift by 2 gives 255.
  static Vec MultiplyHigh16(Vec a, Vec b) { return _mm_mulhi_epu16(a, b); }
  static Vec MultiplyLow16(Vec a, Vec b) { return _mm_mullo_epi16(a, b); }
  // Saturates as signed, so dwords must stay within 32767; a 10 x 10 block's sum, at most 25500,
  // does.
  static Vec PackDwords(Vec a, Vec b) { return _mm_packs_epi32(a, b); }
  static Vec EvenDwords(Vec a, Vec b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  static Vec OddDwords(Vec a, Vec b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // Packs and shuffles of 128-bit vectors already leave the pairs in order.
  static Vec InPairOrder(Vec v) { return v; }

  // Lanes 0 and 1 from one shuffle, 2 and 3 from another, then one shuffle
  // of the two; a pair of dwords that lie in one vector needs none.
  template <uint32_t first, uint32_t stride, uint32_t C>
  static Vec Gather(const Vec (&x)[C]) {
    using Low = DwordPair<first, first + stride>;
    using High = DwordPair<first + 2 * stride, first + 3 * stride>;
    // With first 0 and stride 3, Low takes lanes 0 and 3 of vector 0, High joins dwords 6 and 9,
    // and the result is 0, 3, 6, 9.
    return _mm_castps_si128(_mm_shuffle_ps(Low::From(x), High::From(x),
                                           _MM_SHUFFLE(High::kSecond, High::kFirst, Low::kSecond, Low::kFirst)));
  }
};

#include "block_pairs_kernel.inc"

#undef FORM_FUNCTION

}  // namespace

void WriteWholeBlockPairsSse2(uint8_t* out, const uint8_t* const* band, uint32_t bandLines, uint32_t columns,
                              uint32_t pairs, const BlockDivider& divide) {
  // Needs no fallback for few pairs, as kPairsAtOnce equals kLanes here.
  WritePairsOfColumns(out, band, bandLines, columns, pairs, divide);
}

void WritePointPairsSse2(uint8_t* out, const uint8_t* line, uint32_t columns, uint32_t pairs) {
  WritePointPairsOfColumns(out, line, columns, pairs);
}

}  // namespace vitrel

#endif
