// MMX inverse transforms: the 4x4 transform with add and the 4x4 DC transform, a whole block in
// registers with two transposes. They leave the MMX state in use; the decoder's entry point ends it.
#include <mmintrin.h>
#include <string.h>
#include "avcor_mmx_util.h"
#include "avcor_simd.h"

namespace {

using avcor_mmx::transpose4;
inline __m64 ld(const int16_t* p) { return avcor_mmx::load8(p); }

inline void butterfly(__m64 r[4])
{
    const __m64 e0 = _mm_add_pi16(r[0], r[2]), e1 = _mm_sub_pi16(r[0], r[2]);
    const __m64 e2 = _mm_sub_pi16(_mm_srai_pi16(r[1], 1), r[3]), e3 = _mm_add_pi16(r[1], _mm_srai_pi16(r[3], 1));
    r[0] = _mm_add_pi16(e0, e3);
    r[1] = _mm_add_pi16(e1, e2);
    r[2] = _mm_sub_pi16(e1, e2);
    r[3] = _mm_sub_pi16(e0, e3);
}

// Hadamard over four registers: outputs in the order of the DC transform (s01+s23, s01-s23, d01-d23, d01+d23).
inline void hadamard(__m64 r[4])
{
    const __m64 s01 = _mm_add_pi16(r[0], r[1]), d01 = _mm_sub_pi16(r[0], r[1]);
    const __m64 s23 = _mm_add_pi16(r[2], r[3]), d23 = _mm_sub_pi16(r[2], r[3]);
    r[0] = _mm_add_pi16(s01, s23);
    r[1] = _mm_sub_pi16(s01, s23);
    r[2] = _mm_sub_pi16(d01, d23);
    r[3] = _mm_add_pi16(d01, d23);
}

const int k_block_x[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const int k_block_y[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

}  // namespace

AVCOR_SIMD_ENTRY void avcor_add4x4_idct_mmx(uint8_t* dst, int stride, int16_t dct[16])
{
    __m64 r[4] = {ld(dct), ld(dct + 4), ld(dct + 8), ld(dct + 12)};
    transpose4(r);
    butterfly(r);
    transpose4(r);
    butterfly(r);
    const __m64 r32 = _mm_set1_pi16(32), zero = _mm_setzero_si64();
    for (int y = 0; y < 4; y++) {
        uint8_t* p = dst + y * stride;
        int32_t px;
        memcpy(&px, p, 4);
        const __m64 sum = _mm_adds_pi16(_mm_unpacklo_pi8(_mm_cvtsi32_si64(px), zero), _mm_srai_pi16(_mm_add_pi16(r[y], r32), 6));
        px = _mm_cvtsi64_si32(_mm_packs_pu16(sum, sum));
        memcpy(p, &px, 4);
    }
}

AVCOR_SIMD_ENTRY void avcor_add8x8_idct_mmx(uint8_t* dst, int stride, int16_t dct[4 * 16])
{
    avcor_add4x4_idct_mmx(dst, stride, dct);
    avcor_add4x4_idct_mmx(dst + 4, stride, dct + 16);
    avcor_add4x4_idct_mmx(dst + 4 * stride, stride, dct + 32);
    avcor_add4x4_idct_mmx(dst + 4 * stride + 4, stride, dct + 48);
}

AVCOR_SIMD_ENTRY void avcor_add16x16_idct_mmx(uint8_t* dst, int stride, int16_t dct[16 * 16])
{
    for (int b = 0; b < 16; b++)
        avcor_add4x4_idct_mmx(dst + 4 * (k_block_y[b] * stride + k_block_x[b]), stride, dct + 16 * b);
}

AVCOR_SIMD_ENTRY void avcor_idct4x4dc_mmx(int16_t d[16])
{
    __m64 r[4] = {ld(d), ld(d + 4), ld(d + 8), ld(d + 12)};
    hadamard(r);  // columns
    transpose4(r);
    hadamard(r);  // rows
    transpose4(r);
    memcpy(d, r, 32);
}
