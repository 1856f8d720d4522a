/*
 * Merges a line of U and a line of V samples into one alternating line, and splits such a line
 * again. Each public function takes the widest blocks first and passes its position j on to
 * narrower steps, ending with a loop over single pixels. Block sizes are multiples of 32, so j is
 * even at every handover and j / 2 is the exact position in both planes. A block is taken only
 * when it fits whole within the width, so the vector steps neither read nor write past the line's
 * samples.
 */
#include "chroma_lines.h"

#if defined(__SSE2__)
#include "avx_intrinsics.h"
#endif

namespace {

// Pixels from .. width - 1, one at a time.
void InterleaveRest(const uint8_t* u, const uint8_t* v, int32_t from, int32_t width, uint8_t* chroma) {
  // Pixels 4 and 5 take u[2] and v[2].
  for (int32_t j = from; j < width; ++j) chroma[j] = (j & 1) ? v[j / 2] : u[j / 2];
}

void DeinterleaveRest(const uint8_t* chroma, int32_t from, int32_t width, uint8_t* u, uint8_t* v) {
  for (int32_t j = from; j < width; ++j) ((j & 1) ? v : u)[j / 2] = chroma[j];
}

#if defined(__SSE2__)

// 32 pixels from pixel j (an even one), with SSE2.
inline void InterleaveThirtyTwo(const uint8_t* u, const uint8_t* v, int32_t j, uint8_t* chroma) {
  // Sixteen samples from each plane make the 32 output bytes.
  const __m128i us = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + j / 2));
  const __m128i vs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j / 2));
  // The low unpack gives u0 v0 u1 v1 up to u7 v7, and the high one carries on from u8 v8.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + j), _mm_unpacklo_epi8(us, vs));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chroma + j + 16), _mm_unpackhi_epi8(us, vs));
}

inline void DeinterleaveThirtyTwo(const uint8_t* chroma, int32_t j, uint8_t* u, uint8_t* v) {
  // In each little-endian 16-bit lane U is the low byte and V the high one. The mask and the shift
  // both leave values of 0 to 255, so the saturating pack below changes none of them.
  const __m128i low = _mm_set1_epi16(0x00FF);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + j));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + j + 16));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(u + j / 2), _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(v + j / 2), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
}

#endif

}  // namespace

void InterleaveChroma(const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* chroma) {
  int32_t j = 0;
#if defined(__SSE2__)
  // A width of 70 takes two steps here and leaves pixels 64 to 69 to the single loop.
  for (; j + 32 <= width; j += 32) InterleaveThirtyTwo(u, v, j, chroma);
#endif
  InterleaveRest(u, v, j, width, chroma);
}

void DeinterleaveChroma(const uint8_t* chroma, int32_t width, uint8_t* u, uint8_t* v) {
  int32_t j = 0;
#if defined(__SSE2__)
  for (; j + 32 <= width; j += 32) DeinterleaveThirtyTwo(chroma, j, u, v);
#endif
  DeinterleaveRest(chroma, j, width, u, v);
}

#if defined(__SSE2__)

// 64 pixels a step: the byte unpacks and shuffles work within each 128-bit
// lane, and the lanes are put in order after them.
__attribute__((target("avx2"))) void InterleaveChromaAvx2(const uint8_t* u, const uint8_t* v, int32_t width,
                                                          uint8_t* chroma) {
  int32_t j = 0;
  for (; j + 64 <= width; j += 64) {
    const __m256i us = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(u + j / 2));
    const __m256i vs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + j / 2));
    // Pixels 0-15 and 32-47, then 16-31 and 48-63.
    const __m256i low = _mm256_unpacklo_epi8(us, vs), high = _mm256_unpackhi_epi8(us, vs);
    // 0x20 joins the lower lanes of both (pixels 0-15 and 16-31), and 0x31 the upper ones (32-47
    // and 48-63).
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chroma + j), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chroma + j + 32), _mm256_permute2x128_si256(low, high, 0x31));
  }
  // Fewer than 64 pixels remain, so one such step is enough: a width of 100 goes as 64, 32 and 4.
  if (j + 32 <= width) {
    InterleaveThirtyTwo(u, v, j, chroma);
    j += 32;
  }
  InterleaveRest(u, v, j, width, chroma);
  // Clears the upper register halves, so that SSE code run afterwards pays no penalty for mixing
  // with AVX.
  _mm256_zeroupper();
}

__attribute__((target("avx2"))) void DeinterleaveChromaAvx2(const uint8_t* chroma, int32_t width, uint8_t* u,
                                                            uint8_t* v) {
  // Within each lane, its eight U samples and then its eight V samples.
  const __m256i sort =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15));
  int32_t j = 0;
  for (; j + 64 <= width; j += 64) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma + j));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chroma + j + 32));
    // Sixteen U samples, then sixteen V samples, of each 32 pixels.
    const __m256i first = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(a, sort), _MM_SHUFFLE(3, 1, 2, 0));
    // The shuffle leaves 8 U, 8 V, 8 U, 8 V in each register; the permute swaps the middle two
    // quarters to bring each kind together.
    const __m256i second = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(b, sort), _MM_SHUFFLE(3, 1, 2, 0));
    // The lower lanes now hold only U and the upper ones only V, so 0x20 collects 32 U samples and
    // 0x31 32 V samples.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(u + j / 2), _mm256_permute2x128_si256(first, second, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v + j / 2), _mm256_permute2x128_si256(first, second, 0x31));
  }
  if (j + 32 <= width) {
    DeinterleaveThirtyTwo(chroma, j, u, v);
    j += 32;
  }
  DeinterleaveRest(chroma, j, width, u, v);
  _mm256_zeroupper();
}

#endif
