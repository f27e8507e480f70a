// SIMD dequantisation of 4x4 and 8x8 blocks. A left-shifting scale keeps the 16-bit product; a
// right-shifting one forms c x M + round in 32 bits and saturates the shifted result to 16 bits, exactly
// as the portable form does.
#include <emmintrin.h>
#include <mmintrin.h>
#include <string.h>
#include "avcor_simd.h"

namespace {

// Scales N coefficients in place by the matrix row the caller picked for qp % 6, then by a power
// of two that depends on qp / 6. Base is the value of qp / 6 at which the shift is zero: larger
// values shift left, smaller ones right with rounding.
template <int N, int Base>
inline void dequant_sse2(int16_t* dct, const int32_t* m, int qp)
{
    const int q = (qp * 43) >> 8;  // qp / 6 for qp 0..127
    if (q >= Base) {
        const __m128i sh = _mm_cvtsi32_si128(q - Base);
        for (int i = 0; i < N; i += 8) {
            // The pack saturates, so matrix entries have to fit in 16 signed bits to be used
            // unchanged.
            const __m128i mm = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)(m + i)), _mm_loadu_si128((const __m128i*)(m + i + 4)));
            __m128i c = _mm_loadu_si128((const __m128i*)(dct + i));
            _mm_storeu_si128((__m128i*)(dct + i), _mm_sll_epi16(_mm_mullo_epi16(c, mm), sh));
        }
        return;
    }
    // q is below Base here, so the shift is at least 1 and the rounding term is valid. With Base =
    // 4 and qp = 8, q is 1, the shift 3 and the rounding 4: a product of -39 becomes -35 >> 3 =
    // -5.
    const __m128i sh = _mm_cvtsi32_si128(Base - q), round = _mm_set1_epi32(1 << (Base - q - 1));
    for (int i = 0; i < N; i += 8) {
        const __m128i mm = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)(m + i)), _mm_loadu_si128((const __m128i*)(m + i + 4)));
        const __m128i c = _mm_loadu_si128((const __m128i*)(dct + i));
        // Interleaving the low and high halves of each product rebuilds it in 32 bits. The unpacks
        // split the eight lanes four and four, and the final pack restores their order.
        const __m128i lo = _mm_mullo_epi16(c, mm), hi = _mm_mulhi_epi16(c, mm);
        __m128i p0 = _mm_unpacklo_epi16(lo, hi), p1 = _mm_unpackhi_epi16(lo, hi);
        p0 = _mm_sra_epi32(_mm_add_epi32(p0, round), sh);
        p1 = _mm_sra_epi32(_mm_add_epi32(p1, round), sh);
        _mm_storeu_si128((__m128i*)(dct + i), _mm_packs_epi32(p0, p1));
    }
}

inline __m64 ld64(const void* p)
{
    __m64 v;
    memcpy(&v, p, 8);
    return v;
}

// Same arithmetic as dequant_sse2, four coefficients per pass.
template <int N, int Base>
inline void dequant_mmx(int16_t* dct, const int32_t* m, int qp)
{
    const int q = (qp * 43) >> 8;
    if (q >= Base) {
        const __m64 sh = _mm_cvtsi32_si64(q - Base);
        for (int i = 0; i < N; i += 4) {
            const __m64 mm = _mm_packs_pi32(ld64(m + i), ld64(m + i + 2));
            const __m64 r = _mm_sll_pi16(_mm_mullo_pi16(ld64(dct + i), mm), sh);
            memcpy(dct + i, &r, 8);
        }
        return;
    }
    const __m64 sh = _mm_cvtsi32_si64(Base - q), round = _mm_set1_pi32(1 << (Base - q - 1));
    for (int i = 0; i < N; i += 4) {
        const __m64 mm = _mm_packs_pi32(ld64(m + i), ld64(m + i + 2));
        const __m64 c = ld64(dct + i);
        const __m64 lo = _mm_mullo_pi16(c, mm), hi = _mm_mulhi_pi16(c, mm);
        const __m64 p0 = _mm_sra_pi32(_mm_add_pi32(_mm_unpacklo_pi16(lo, hi), round), sh);
        const __m64 p1 = _mm_sra_pi32(_mm_add_pi32(_mm_unpackhi_pi16(lo, hi), round), sh);
        const __m64 r = _mm_packs_pi32(p0, p1);
        memcpy(dct + i, &r, 8);
    }
}

}  // namespace

AVCOR_SIMD_ENTRY void avcor_dequant_4x4_sse2(int16_t dct[16], const int32_t matrix[6][16], int qp)
{
    dequant_sse2<16, 4>(dct, matrix[qp % 6], qp);
}

// With Base 6 the left shift starts at qp 36, against qp 24 for the 4x4 blocks with Base 4.
AVCOR_SIMD_ENTRY void avcor_dequant_8x8_sse2(int16_t dct[64], const int32_t matrix[6][64], int qp)
{
    dequant_sse2<64, 6>(dct, matrix[qp % 6], qp);
}

AVCOR_SIMD_ENTRY void avcor_dequant_4x4_mmx(int16_t dct[16], const int32_t matrix[6][16], int qp)
{
    dequant_mmx<16, 4>(dct, matrix[qp % 6], qp);
}

AVCOR_SIMD_ENTRY void avcor_dequant_8x8_mmx(int16_t dct[64], const int32_t matrix[6][64], int qp)
{
    dequant_mmx<64, 6>(dct, matrix[qp % 6], qp);
}
