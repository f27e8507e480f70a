// SSE2 scaling of one block's levels in scan order, shared by the forms that take levels as the parser
// leaves them. Same rules as dequant_4x4: a left shift keeps the low 16 bits of the product, a right
// shift rounds in 32 bits and saturates.
#pragma once
#include <emmintrin.h>
#include <stdint.h>

namespace avcor_sse2 {

// levels: scan order from scan position first (int32, their low 16 bits count); mult: multipliers in
// scan order. Returns scan positions 0-7 in s[0], 8-15 in s[1]; for first 1 position 0 is 0.
inline void dequant_scan(const int32_t* levels, const int16_t* mult, int first, int qp, __m128i s[2])
{
    __m128i l[4];
    for (int i = 0; i < 4; i++)
        l[i] = _mm_srai_epi32(_mm_slli_epi32(_mm_loadu_si128((const __m128i*)(levels + 4 * i)), 16), 16);
    __m128i c0 = _mm_packs_epi32(l[0], l[1]), c1 = _mm_packs_epi32(l[2], l[3]);
    if (first) {
        c1 = _mm_or_si128(_mm_slli_si128(c1, 2), _mm_srli_si128(c0, 14));
        c0 = _mm_slli_si128(c0, 2);
    }
    const __m128i c[2] = {c0, c1};
    const __m128i m[2] = {_mm_loadu_si128((const __m128i*)mult), _mm_loadu_si128((const __m128i*)(mult + 8))};
    const int q = (qp * 43) >> 8;  // qp / 6 for qp 0..127
    if (q >= 4) {
        const __m128i sh = _mm_cvtsi32_si128(q - 4);
        for (int i = 0; i < 2; i++) s[i] = _mm_sll_epi16(_mm_mullo_epi16(c[i], m[i]), sh);
        return;
    }
    const __m128i sh = _mm_cvtsi32_si128(4 - q), round = _mm_set1_epi32(1 << (3 - q));
    for (int i = 0; i < 2; i++) {
        const __m128i lo = _mm_mullo_epi16(c[i], m[i]), hi = _mm_mulhi_epi16(c[i], m[i]);
        const __m128i p0 = _mm_sra_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), sh);
        const __m128i p1 = _mm_sra_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), sh);
        s[i] = _mm_packs_epi32(p0, p1);
    }
}

}  // namespace avcor_sse2
