// The chroma lines of a 4:2:0 picture with U and V in planes of their own,
// as the 16-pixel programs take them: one line of each output pixel's chroma
// (U for an even pixel j at byte j, V for an odd one), and back. The AVX2
// forms are for processors that run the AVX2 programs; the others are SSE2
// (plain code in a build without it).
#pragma once

#include <stdint.h>

// u[0 .. (width - 1) / 2] and v[0 .. width / 2 - 1] into chroma[0 .. width - 1].
void InterleaveChroma(const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* chroma);
// chroma[0 .. width - 1] into the same samples of u and v; the last V sample
// of an odd width, which stands for no pixel, is left alone.
void DeinterleaveChroma(const uint8_t* chroma, int32_t width, uint8_t* u, uint8_t* v);

#if defined(__SSE2__)
void InterleaveChromaAvx2(const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* chroma);
void DeinterleaveChromaAvx2(const uint8_t* chroma, int32_t width, uint8_t* u, uint8_t* v);
#endif
