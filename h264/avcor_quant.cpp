// Scaling of residual levels into transform coefficients (ITU-T H.264 clause 8.5.12 with flat lists),
// the DC scalings, and the forward quantisers that complete the table.
#include "avcor_dsp.h"
#include "simd/avcor_simd.h"

namespace {

inline int16_t sat16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Low 16 bits of c x m x 2^shift.
inline int16_t wrap_shift(int32_t c, int32_t m, int shift)
{
    // The product is shifted as unsigned because a left shift of a negative int was undefined
    // before C++20. The upper bits are dropped, so nothing saturates here.
    return (int16_t)(uint16_t)((uint32_t)(c * m) << shift);
}

// Base is the value of qp / 6 at which scaling turns from a rounded right shift into a left shift.
// With Base 4, qp 10 gives q = 1, shift 3 and round 4, so a level of 5 with factor 16 becomes (80
// + 4) >> 3 = 10.
template <int N, int Base>
void dequant(int16_t* dct, const int32_t* m, int qp)
{
    const int q = qp / 6;
    if (q >= Base) {
        for (int i = 0; i < N; i++) dct[i] = wrap_shift(dct[i], m[i], q - Base);
    } else {
        // q is below Base here, so shift is at least 1 and the rounding term never shifts by a
        // negative count.
        const int shift = Base - q, round = 1 << (shift - 1);
        for (int i = 0; i < N; i++) dct[i] = sat16((dct[i] * m[i] + round) >> shift);
    }
}

// Quantises the magnitude and puts the sign back, so that c and -c give opposite results. With f =
// 100, shift = 4 and bias = 8, 10 gives 1008 >> 4 = 63 and -10 gives -63, where shifting -992
// directly would give -62. The 64-bit f makes the product 64-bit too.
inline int16_t quant_one(int32_t c, int64_t f, int shift, int bias)
{
    int64_t v = c > 0 ? (c * f + bias) >> shift : -((bias - c * f) >> shift);
    return (int16_t)(uint16_t)(uint64_t)v;
}

}  // namespace

void avcor_dequant_4x4(int16_t dct[16], const int32_t matrix[6][16], int qp)
{
    dequant<16, 4>(dct, matrix[qp % 6], qp);
}

void avcor_dequant_8x8(int16_t dct[64], const int32_t matrix[6][64], int qp)
{
    dequant<64, 6>(dct, matrix[qp % 6], qp);
}

// One factor, entry 0 of the matrix row, serves all 16 values because each is the DC level of a
// different block. The switch to a left shift comes at q = 6, not at 4 as for whole 4x4 blocks.
void avcor_dequant_4x4_dc(int16_t dct[16], const int32_t matrix[6][16], int qp)
{
    const int q = qp / 6;
    const int32_t m = matrix[qp % 6][0];
    if (q >= 6) {
        for (int i = 0; i < 16; i++) dct[i] = wrap_shift(dct[i], m, q - 6);
    } else {
        const int shift = 6 - q, round = 1 << (shift - 1);
        for (int i = 0; i < 16; i++) dct[i] = (int16_t)((dct[i] * m + round) >> shift);
    }
}

void avcor_dequant_2x2_dc(int16_t dct[4], const int32_t matrix[6][16], int qp)
{
    const int q = qp / 6;
    const int32_t m = matrix[qp % 6][0];
    if (q >= 5) {
        for (int i = 0; i < 4; i++) dct[i] = wrap_shift(dct[i], m, q - 5);
    } else {
        // No rounding term is added, so the shift rounds down: at q = 4, -3 with factor 5 gives
        // -15 >> 1 = -8.
        for (int i = 0; i < 4; i++) dct[i] = (int16_t)((dct[i] * m) >> (5 - q));
    }
}

void avcor_quant_8x8(int16_t dct[64], const int32_t mf[64], int shift, int bias)
{
    for (int i = 0; i < 64; i++) dct[i] = quant_one(dct[i], mf[i], shift, bias);
}

void avcor_quant_4x4(int16_t dct[16], const int32_t mf[16], int shift, int bias)
{
    for (int i = 0; i < 16; i++) dct[i] = quant_one(dct[i], mf[i], shift, bias);
}

void avcor_quant_4x4_dc(int16_t dct[16], int mf, int shift, int bias)
{
    for (int i = 0; i < 16; i++) dct[i] = quant_one(dct[i], mf, shift, bias);
}

void avcor_quant_2x2_dc(int16_t dct[4], int mf, int shift, int bias)
{
    for (int i = 0; i < 4; i++) dct[i] = quant_one(dct[i], mf, shift, bias);
}

// The portable functions go in first and each supported instruction set then overwrites them, so
// the order of the tests is the order of preference and SSE2 wins over MMX.
void avcor_quant_select(uint32_t cpu_flags, avcor_quant_table* t, int32_t max8, int32_t max4, int32_t max_dc)
{
    // The forward quantisers are never reached in decoding and have no SIMD forms; the maxima only
    // matter to an encoder.
    (void)max8;
    (void)max4;
    (void)max_dc;
    t->quant_8x8 = avcor_quant_8x8;
    t->quant_4x4 = avcor_quant_4x4;
    t->quant_4x4_dc = avcor_quant_4x4_dc;
    t->quant_2x2_dc = avcor_quant_2x2_dc;
    t->dequant_4x4 = avcor_dequant_4x4;
    t->dequant_8x8 = avcor_dequant_8x8;
#if AVCOR_HAVE_SIMD
    if (cpu_flags & AVCOR_CPU_MMXEXT) {
        t->dequant_4x4 = avcor_dequant_4x4_mmx;
        t->dequant_8x8 = avcor_dequant_8x8_mmx;
    }
    if (cpu_flags & AVCOR_CPU_SSE2) {
        t->dequant_4x4 = avcor_dequant_4x4_sse2;
        t->dequant_8x8 = avcor_dequant_8x8_sse2;
    }
#endif
}

void avcor_quant_init(uint32_t cpu_flags, avcor_quant_table* t)
{
    avcor_quant_select(cpu_flags, t, 0, 0, 0);
}
