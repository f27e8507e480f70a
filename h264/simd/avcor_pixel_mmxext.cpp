// MMXEXT sums of absolute differences (psadbw). Nothing in the decoding calls them.
#include <mmintrin.h>
#include <string.h>
#include <xmmintrin.h>
#include "avcor_simd.h"

namespace {

// With fewer than 8 bytes the upper ones stay zero in both operands of the difference, so they add
// nothing to the sum.
inline __m64 ld(const uint8_t* p, int bytes)
{
    __m64 v = _mm_setzero_si64();
    memcpy(&v, p, bytes);
    return v;
}

template <int W, int H>
AVCOR_SIMD_ENTRY int sad(const uint8_t* a, int sa, const uint8_t* b, int sb)
{
    // Each psadbw adds at most 8 x 255 = 2040, and a 16x16 block reaches at most 65280, so the low
    // 32 bits returned hold the whole sum.
    __m64 acc = _mm_setzero_si64();
    for (int y = 0; y < H; y++, a += sa, b += sb)
        for (int x = 0; x < W; x += 8) acc = _mm_add_pi32(acc, _mm_sad_pu8(ld(a + x, W < 8 ? W : 8), ld(b + x, W < 8 ? W : 8)));
    return _mm_cvtsi64_si32(acc);
}

}  // namespace

void avcor_pixel_init_mmxext(avcor_pixel_table* t)
{
    t->sad[AVCOR_PIXEL_16x16] = sad<16, 16>;
    t->sad[AVCOR_PIXEL_16x8] = sad<16, 8>;
    t->sad[AVCOR_PIXEL_8x16] = sad<8, 16>;
    t->sad[AVCOR_PIXEL_8x8] = sad<8, 8>;
    t->sad[AVCOR_PIXEL_8x4] = sad<8, 4>;
    t->sad[AVCOR_PIXEL_4x8] = sad<4, 8>;
    t->sad[AVCOR_PIXEL_4x4] = sad<4, 4>;
}
