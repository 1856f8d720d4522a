// <immintrin.h> with the AVX and AVX2 intrinsics (and the SSE4.1 rounding
// modes that AVX's rounding takes) declared in every build. clang in
// Microsoft mode, which builds the DLL, leaves them out of a file not built
// for AVX, though each carries its own target attribute: the functions that
// use them carry the avx2 target, and the rest of the file stays within SSE2.
#pragma once

#include <immintrin.h>

#if defined(_MSC_VER) && defined(__clang__) && !defined(__AVX2__)
#include <smmintrin.h>
#include <avxintrin.h>
#include <avx2intrin.h>
#endif
