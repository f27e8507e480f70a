// Residual reconstruction from the parser's levels: the portable forms of the table and its init. A
// block without AC levels only adds its DC: through the transform it would give the same samples.
#include <string.h>
#include "avcor_dsp.h"
#include "simd/avcor_simd.h"

namespace {

// Frame zig-zag scan: scan position to raster position.
const uint8_t zigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};

inline int16_t sat16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Zig-zag and scaling of the levels from scan position first as dequant_4x4 does it: a left shift keeps
// the low 16 bits of the product, a right shift rounds and saturates. coef[0] stays for an AC block.
void scale_block(int16_t coef[16], const int32_t* levels, const int32_t mult[16], int first, int qp)
{
    const int q = qp / 6;
    const bool up = q >= 4;
    const int shift = up ? q - 4 : 4 - q, round = up ? 0 : 1 << (shift - 1);
    for (int k = first; k < 16; k++) {
        const int pos = zigzag[k];
        const int32_t p = (int16_t)levels[k - first] * mult[pos];
        coef[pos] = up ? (int16_t)(uint16_t)((uint32_t)p << shift) : sat16((p + round) >> shift);
    }
}

void add_block(uint8_t* dst, int stride, const int32_t* levels, const int32_t mult[16], int first, int qp, int dc)
{
    alignas(16) int16_t coef[16];
    scale_block(coef, levels, mult, first, qp);
    if (first) coef[0] = (int16_t)dc;
    avcor_add4x4_idct(dst, stride, coef);
}

}  // namespace

void avcor_add4x4_levels(uint8_t* dst, int stride, const int32_t levels[16], const int32_t mult[16], int qp)
{
    add_block(dst, stride, levels, mult, 0, qp, 0);
}

void avcor_add8x8_levels(uint8_t* dst, int stride, const int32_t* const levels[4], const int32_t mult[16], int first,
                         int qp, const int16_t dc[4], int coded)
{
    for (int j = 0; j < 4; j++) {
        uint8_t* b = dst + 4 * ((j >> 1) * stride + (j & 1));
        if (coded >> j & 1) add_block(b, stride, levels[j], mult, first, qp, dc[j]);
        else if (dc[j]) avcor_add4x4_dc(b, stride, dc[j]);
    }
}

void avcor_add16x16_levels(uint8_t* dst, int stride, const int32_t levels[16 * 16], const int32_t mult[16], int first,
                           int qp, const int16_t dc[16], int coded)
{
    for (int i = 0; i < 16; i++) {
        // Raster block i is block b of the decoding order.
        const int b = 4 * (2 * (i >> 3) + (i >> 1 & 1)) + 2 * (i >> 2 & 1) + (i & 1);
        uint8_t* p = dst + 4 * ((i >> 2) * stride + (i & 3));
        if (coded >> i & 1) add_block(p, stride, levels + 16 * b, mult, first, qp, dc[i]);
        else if (dc[i]) avcor_add4x4_dc(p, stride, dc[i]);
    }
}

void avcor_add_chroma_levels(uint8_t* cb, uint8_t* cr, int stride, const int32_t dc_levels[8],
                             const int32_t levels[8 * 16], const int32_t mult[16], int qp, int coded)
{
    int32_t matrix[6][16] = {};
    matrix[qp % 6][0] = mult[0];
    uint8_t* const dst[2] = {cb, cr};
    for (int c = 0; c < 2; c++) {
        int16_t dc[4];
        for (int i = 0; i < 4; i++) dc[i] = (int16_t)dc_levels[4 * c + i];
        avcor_dct2x2dc(dc);
        avcor_dequant_2x2_dc(dc, matrix, qp);
        const int32_t* const blocks[4] = {levels + 64 * c, levels + 64 * c + 16, levels + 64 * c + 32,
                                          levels + 64 * c + 48};
        avcor_add8x8_levels(dst[c], stride, blocks, mult, 1, qp, dc, coded >> (4 * c) & 0xf);
    }
}

void avcor_clear_levels(int32_t (*blocks)[16], uint32_t mask)
{
    for (; mask; mask &= mask - 1) memset(blocks[__builtin_ctz(mask)], 0, sizeof blocks[0]);
}

void avcor_recon_init(uint32_t cpu_flags, avcor_recon_table* t)
{
    t->add4x4_dc = avcor_add4x4_dc;
    t->add8x8_dc = avcor_add8x8_dc;
    t->add4x4_levels = avcor_add4x4_levels;
    t->add8x8_levels = avcor_add8x8_levels;
    t->add16x16_levels = avcor_add16x16_levels;
    t->add_chroma_levels = avcor_add_chroma_levels;
    t->clear_levels = avcor_clear_levels;
#if AVCOR_HAVE_SIMD
    if (cpu_flags & AVCOR_CPU_SSE2) {
        t->add4x4_dc = avcor_add4x4_dc_sse2;
        t->add8x8_dc = avcor_add8x8_dc_sse2;
        t->add4x4_levels = avcor_add4x4_levels_sse2;
        t->add8x8_levels = avcor_add8x8_levels_sse2;
        t->add16x16_levels = avcor_add16x16_levels_sse2;
        t->add_chroma_levels = avcor_add_chroma_levels_sse2;
        t->clear_levels = avcor_clear_levels_sse2;
    }
#else
    (void)cpu_flags;
#endif
}
