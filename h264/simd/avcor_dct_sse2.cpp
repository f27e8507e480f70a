// SSE2 inverse 4x4 transforms with add, two blocks side by side per register. 16-bit lanes throughout,
// exactly as the portable transform computes.
#include <emmintrin.h>
#include <string.h>
#include "avcor_simd.h"

namespace {

// Transposes the two 4x4 blocks held in the low and high halves of r[0..3].
inline void transpose_pair(__m128i r[4])
{
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    r[0] = _mm_unpacklo_epi64(u0, u2);
    r[1] = _mm_unpackhi_epi64(u0, u2);
    r[2] = _mm_unpacklo_epi64(u1, u3);
    r[3] = _mm_unpackhi_epi64(u1, u3);
}

inline void butterfly(__m128i r[4])
{
    const __m128i e0 = _mm_add_epi16(r[0], r[2]), e1 = _mm_sub_epi16(r[0], r[2]);
    const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(r[1], 1), r[3]), e3 = _mm_add_epi16(r[1], _mm_srai_epi16(r[3], 1));
    r[0] = _mm_add_epi16(e0, e3);
    r[1] = _mm_add_epi16(e1, e2);
    r[2] = _mm_sub_epi16(e1, e2);
    r[3] = _mm_sub_epi16(e0, e3);
}

// Blocks a and b are the left and right 4x4 blocks of an 8x4 area at dst.
inline void add_pair(uint8_t* dst, int stride, const int16_t* a, const int16_t* b)
{
    __m128i r[4];
    for (int y = 0; y < 4; y++)
        r[y] = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(a + 4 * y)), _mm_loadl_epi64((const __m128i*)(b + 4 * y)));
    transpose_pair(r);  // registers hold columns: the butterfly transforms the rows
    butterfly(r);
    transpose_pair(r);  // back to rows: the butterfly transforms the columns
    butterfly(r);
    const __m128i r32 = _mm_set1_epi16(32), zero = _mm_setzero_si128();
    for (int y = 0; y < 4; y++) {
        uint8_t* p = dst + y * stride;
        const __m128i res = _mm_srai_epi16(_mm_add_epi16(r[y], r32), 6);
        const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), zero);
        const __m128i sum = _mm_adds_epi16(s, res);
        _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(sum, sum));
    }
}

// Adds the 16-bit residual lanes of one row of up to 8 samples.
inline void add_row8(uint8_t* p, __m128i res)
{
    const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
    const __m128i sum = _mm_adds_epi16(s, res);
    _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(sum, sum));
}

inline void add_row4(uint8_t* p, __m128i res)
{
    int32_t px;
    memcpy(&px, p, 4);
    const __m128i sum = _mm_adds_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), _mm_setzero_si128()), res);
    px = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
    memcpy(p, &px, 4);
}

}  // namespace

AVCOR_SIMD_ENTRY void avcor_add8x4_idct_sse2(uint8_t* dst, int stride, const int16_t dct[2 * 16])
{
    add_pair(dst, stride, dct, dct + 16);
}

AVCOR_SIMD_ENTRY void avcor_add8x8_idct_sse2(uint8_t* dst, int stride, int16_t dct[4 * 16])
{
    add_pair(dst, stride, dct, dct + 16);
    add_pair(dst + 4 * stride, stride, dct + 32, dct + 48);
}

AVCOR_SIMD_ENTRY void avcor_add16x16_idct_sse2(uint8_t* dst, int stride, int16_t dct[16 * 16])
{
    // Blocks 0-3, 4-7, 8-11, 12-15 fill the four 8x8 quadrants in the 8x8 order.
    avcor_add8x8_idct_sse2(dst, stride, dct);
    avcor_add8x8_idct_sse2(dst + 8, stride, dct + 64);
    avcor_add8x8_idct_sse2(dst + 8 * stride, stride, dct + 128);
    avcor_add8x8_idct_sse2(dst + 8 * stride + 8, stride, dct + 192);
}

AVCOR_SIMD_ENTRY void avcor_add4x4_dc_sse2(uint8_t* dst, int stride, int dc)
{
    const __m128i res = _mm_srai_epi16(_mm_add_epi16(_mm_set1_epi16((int16_t)dc), _mm_set1_epi16(32)), 6);
    for (int y = 0; y < 4; y++) add_row4(dst + y * stride, res);
}

AVCOR_SIMD_ENTRY void avcor_add8x8_dc_sse2(uint8_t* dst, int stride, const int16_t dc[4])
{
    __m128i r = _mm_srai_epi16(_mm_add_epi16(_mm_loadl_epi64((const __m128i*)dc), _mm_set1_epi16(32)), 6);
    r = _mm_unpacklo_epi16(r, r);                       // r0 r0 r1 r1 r2 r2 r3 r3
    const __m128i top = _mm_unpacklo_epi32(r, r), bottom = _mm_unpackhi_epi32(r, r);
    for (int y = 0; y < 4; y++) add_row8(dst + y * stride, top);
    for (int y = 4; y < 8; y++) add_row8(dst + y * stride, bottom);
}
