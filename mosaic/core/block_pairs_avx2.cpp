// The high-quality pairs of a cell line in AVX2, for processors that have it
// (every function that uses it carries the target attribute; nothing else in
// the library does): eight output pairs a group, in 256-bit vectors.
#include "block_pairs.h"

#if defined(__SSE2__)

#include <cpuid.h>
#include <immintrin.h>
// In Microsoft's mode the compiler's immintrin.h leaves out the instruction
// sets that the build does not target; the functions here carry theirs.
#if defined(_MSC_VER) && !defined(__AVX2__)
#include <avxintrin.h>
#include <avx2intrin.h>
#endif

namespace vitrel {
namespace {

#define FORM_FUNCTION __attribute__((target("avx2")))

// Where the dwords first + b * stride (b = 0 to 7) of an array of vectors
// lie: in vector Dword(b) / 8, lane Dword(b) % 8.
template <uint32_t first, uint32_t stride>
struct GatherPlan {
  static constexpr uint32_t Dword(uint32_t b) { return first + b * stride; }
  static constexpr uint32_t kFirstSource = Dword(0) / 8;
  static constexpr uint32_t kLastSource = Dword(7) / 8;
  static constexpr bool LanesDiffer() {
    uint32_t seen = 0;
    for (uint32_t b = 0; b < 8; ++b) {
      const uint32_t lane = 1u << (Dword(b) % 8);
      if (seen & lane) return false;
      seen |= lane;
    }
    return true;
  }
  // The lanes of vector s that the gather takes, and the lanes of the
  // result that they go to.
  static constexpr int SourceLanes(uint32_t s) {
    int lanes = 0;
    for (uint32_t b = 0; b < 8; ++b)
      if (Dword(b) / 8 == s) lanes |= 1 << (Dword(b) % 8);
    return lanes;
  }
  static constexpr int ResultLanes(uint32_t s) {
    int lanes = 0;
    for (uint32_t b = 0; b < 8; ++b)
      if (Dword(b) / 8 == s) lanes |= 1 << b;
    return lanes;
  }
};

// The source vectors from s on blended into `merged`, each at the lanes the
// gather takes from it; they differ, so one permutation then places all.
template <class Plan, uint32_t s, uint32_t C>
FORM_FUNCTION inline __m256i Merge(__m256i merged, const __m256i (&x)[C]) {
  if constexpr (s > Plan::kLastSource) {
    return merged;
  } else if constexpr (Plan::SourceLanes(s) == 0) {
    return Merge<Plan, s + 1>(merged, x);
  } else {
    return Merge<Plan, s + 1>(_mm256_blend_epi32(merged, x[s], Plan::SourceLanes(s)), x);
  }
}

// Lanes that coincide: each source vector permuted on its own and blended
// into the result at the lanes that it gives.
template <class Plan, uint32_t s, uint32_t C>
FORM_FUNCTION inline __m256i Place(__m256i result, const __m256i (&x)[C], __m256i index) {
  if constexpr (s > Plan::kLastSource) {
    return result;
  } else if constexpr (Plan::ResultLanes(s) == 0) {
    return Place<Plan, s + 1>(result, x, index);
  } else {
    const __m256i placed = _mm256_permutevar8x32_epi32(x[s], index);
    return Place<Plan, s + 1>(_mm256_blend_epi32(result, placed, Plan::ResultLanes(s)), x, index);
  }
}

struct Form {
  using Vec = __m256i;
  static constexpr uint32_t kLanes = 8;
  static constexpr uint32_t kBytes = 32;

  FORM_FUNCTION static Vec Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  FORM_FUNCTION static void Store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  FORM_FUNCTION static Vec Zero() { return _mm256_setzero_si256(); }
  FORM_FUNCTION static Vec Splat8(int8_t v) { return _mm256_set1_epi8(v); }
  FORM_FUNCTION static Vec Splat16(int16_t v) { return _mm256_set1_epi16(v); }
  FORM_FUNCTION static Vec Splat32(int32_t v) { return _mm256_set1_epi32(v); }
  FORM_FUNCTION static Vec Add16(Vec a, Vec b) { return _mm256_add_epi16(a, b); }
  FORM_FUNCTION static Vec Sub16(Vec a, Vec b) { return _mm256_sub_epi16(a, b); }
  FORM_FUNCTION static Vec Add32(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
  FORM_FUNCTION static Vec And(Vec a, Vec b) { return _mm256_and_si256(a, b); }
  FORM_FUNCTION static Vec Or(Vec a, Vec b) { return _mm256_or_si256(a, b); }
  FORM_FUNCTION static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  FORM_FUNCTION static Vec Sub8(Vec a, Vec b) { return _mm256_sub_epi8(a, b); }
  FORM_FUNCTION static Vec AverageBytes(Vec a, Vec b) { return _mm256_avg_epu8(a, b); }
  template <int n>
  FORM_FUNCTION static Vec ShiftRight16(Vec a) {
    return _mm256_srli_epi16(a, n);
  }
  template <int n>
  FORM_FUNCTION static Vec ShiftLeft16(Vec a) {
    return _mm256_slli_epi16(a, n);
  }
  template <int n>
  FORM_FUNCTION static Vec ShiftLeft32(Vec a) {
    return _mm256_slli_epi32(a, n);
  }
  FORM_FUNCTION static Vec ShiftRight16By(Vec a, __m128i count) { return _mm256_srl_epi16(a, count); }
  FORM_FUNCTION static Vec MultiplyAdd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
  FORM_FUNCTION static Vec MultiplyHigh16(Vec a, Vec b) { return _mm256_mulhi_epu16(a, b); }
  FORM_FUNCTION static Vec MultiplyLow16(Vec a, Vec b) { return _mm256_mullo_epi16(a, b); }
  // These three work within each 128-bit half: the pairs come out in the
  // order 0, 1, 4, 5, 2, 3, 6, 7, which InPairOrder undoes.
  FORM_FUNCTION static Vec PackDwords(Vec a, Vec b) { return _mm256_packs_epi32(a, b); }
  FORM_FUNCTION static Vec EvenDwords(Vec a, Vec b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  }
  FORM_FUNCTION static Vec OddDwords(Vec a, Vec b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1)));
  }
  FORM_FUNCTION static Vec InPairOrder(Vec v) { return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 1, 2, 0)); }

  template <uint32_t first, uint32_t stride, uint32_t C>
  FORM_FUNCTION static Vec Gather(const Vec (&x)[C]) {
    using Plan = GatherPlan<first, stride>;
    const __m256i index = _mm256_setr_epi32(Plan::Dword(0) % 8, Plan::Dword(1) % 8, Plan::Dword(2) % 8,
                                            Plan::Dword(3) % 8, Plan::Dword(4) % 8, Plan::Dword(5) % 8,
                                            Plan::Dword(6) % 8, Plan::Dword(7) % 8);
    if constexpr (Plan::LanesDiffer()) {
      return _mm256_permutevar8x32_epi32(Merge<Plan, Plan::kFirstSource + 1>(x[Plan::kFirstSource], x), index);
    } else {
      return Place<Plan, Plan::kFirstSource + 1>(_mm256_permutevar8x32_epi32(x[Plan::kFirstSource], index), x,
                                                 index);
    }
  }
};

#include "block_pairs_kernel.inc"

#undef FORM_FUNCTION

// The register state that the operating system saves on a thread switch
// (XCR0); bits 1 and 2 are the XMM and the upper YMM halves.
uint64_t SavedRegisterState() {
  uint32_t low, high;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return static_cast<uint64_t>(high) << 32 | low;
}

}  // namespace

bool ProcessorRunsAvx2() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  const unsigned kYmmState = 0x6;
  if (!(c & bit_OSXSAVE) || !(c & bit_AVX) || (SavedRegisterState() & kYmmState) != kYmmState) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2);
}

void WriteWholeBlockPairsAvx2(uint8_t* out, const uint8_t* const* band, uint32_t bandLines, uint32_t columns,
                              uint32_t pairs, const BlockDivider& divide) {
  if (pairs < Form::kLanes) return WriteWholeBlockPairsSse2(out, band, bandLines, columns, pairs, divide);
  WritePairsOfColumns(out, band, bandLines, columns, pairs, divide);
}

void WritePointPairsAvx2(uint8_t* out, const uint8_t* line, uint32_t columns, uint32_t pairs) {
  if (pairs < Form::kLanes) return WritePointPairsSse2(out, line, columns, pairs);
  WritePointPairsOfColumns(out, line, columns, pairs);
}

}  // namespace vitrel

#endif
