// Edge filters of the deblocking process (ITU-T H.264 clauses 8.7.2.3 and 8.7.2.4). Each call filters
// 16 luma or 8 chroma lines across one edge; the caller has derived alpha, beta and tc0.
#include <stdlib.h>
#include "avcor_deblock_strength.h"
#include "simd/avcor_simd.h"

namespace {

// Both bounds are inclusive and lo must not exceed hi, so a caller that passes -tc and tc needs a
// tc of at least 0.
inline int clip3(int lo, int hi, int v)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Saturates where the bare cast would wrap: p0 = 254 with delta 4 gives 258, stored as 255 and not
// as 2.
inline uint8_t clip_pixel(int v)
{
    return (uint8_t)clip3(0, 255, v);
}

// xstep moves across the edge, ystep along it.
void luma_normal(uint8_t* pix, int xstep, int ystep, int alpha, int beta, const int8_t* tc0)
{
    for (int i = 0; i < 4; i++) {
        const int tc_base = tc0[i];
        // A negative tc0 leaves its four lines untouched, yet pix must still move past them or the
        // next tc0 would act on the wrong lines. Zero is not skipped here, because tc can still
        // grow to 1 or 2 below.
        if (tc_base < 0) {
            pix += 4 * ystep;
            continue;
        }
        for (int l = 0; l < 4; l++, pix += ystep) {
            // The samples are read before the line is written, so each result comes from
            // unfiltered values.
            const int p2 = pix[-3 * xstep], p1 = pix[-2 * xstep], p0 = pix[-xstep];
            const int q0 = pix[0], q1 = pix[xstep], q2 = pix[2 * xstep];
            // The comparisons are strict, so an alpha or beta of 0 turns the filter off.
            if (!(abs(p0 - q0) < alpha && abs(p1 - p0) < beta && abs(q1 - q0) < beta)) continue;
            int tc = tc_base;
            if (abs(p2 - p0) < beta) {
                // Moves p1 towards the mean of p2 and the rounded mean of p0 and q0, by at most
                // tc_base. With p2 = 60, p1 = 64, p0 = 62 and q0 = 70 the target is (60 + 66) >> 1
                // = 63, a step of -1. The result lies between p1 and a target that is itself a
                // pixel value, so it needs no clip_pixel.
                pix[-2 * xstep] = (uint8_t)(p1 + clip3(-tc_base, tc_base, ((p2 + ((p0 + q0 + 1) >> 1)) >> 1) - p1));
                tc++;
            }
            if (abs(q2 - q0) < beta) {
                pix[xstep] = (uint8_t)(q1 + clip3(-tc_base, tc_base, ((q2 + ((p0 + q0 + 1) >> 1)) >> 1) - q1));
                tc++;
            }
            // With p1 = 60, p0 = 62, q0 = 70, q1 = 72 and tc = 2 the sum is 32 - 12 + 4 = 24,
            // which gives 3 and is clipped to 2, so p0 becomes 64 and q0 becomes 68.
            const int delta = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            pix[-xstep] = clip_pixel(p0 + delta);
            pix[0] = clip_pixel(q0 - delta);
        }
    }
}

void chroma_normal(uint8_t* pix, int xstep, int ystep, int alpha, int beta, const int8_t* tc0)
{
    for (int i = 0; i < 4; i++) {
        const int tc = tc0[i];
        // Unlike luma, tc0 is used here as the final limit with nothing added, so the 1 that the
        // standard adds for chroma must already be in it. Zero would allow no change and is
        // skipped with the negatives.
        if (tc <= 0) {
            pix += 2 * ystep;
            continue;
        }
        for (int l = 0; l < 2; l++, pix += ystep) {
            const int p1 = pix[-2 * xstep], p0 = pix[-xstep], q0 = pix[0], q1 = pix[xstep];
            if (!(abs(p0 - q0) < alpha && abs(p1 - p0) < beta && abs(q1 - q0) < beta)) continue;
            const int delta = clip3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
            pix[-xstep] = clip_pixel(p0 + delta);
            pix[0] = clip_pixel(q0 - delta);
        }
    }
}

void luma_intra(uint8_t* pix, int xstep, int ystep, int alpha, int beta)
{
    for (int l = 0; l < 16; l++, pix += ystep) {
        const int p3 = pix[-4 * xstep], p2 = pix[-3 * xstep], p1 = pix[-2 * xstep], p0 = pix[-xstep];
        const int q0 = pix[0], q1 = pix[xstep], q2 = pix[2 * xstep], q3 = pix[3 * xstep];
        if (!(abs(p0 - q0) < alpha && abs(p1 - p0) < beta && abs(q1 - q0) < beta)) continue;
        // A small step across the edge gets the strong filter. For alpha = 40 the limit is 12, so
        // a difference of 11 qualifies and 12 goes to the short filter below.
        if (abs(p0 - q0) < ((alpha >> 2) + 2)) {
            if (abs(p2 - p0) < beta) {
                // The weights of each formula add up to its divisor, so no result can leave
                // 0..255. A step from 10 (all p) to 18 (all q) gives p0 = 108 >> 3 = 13, p1 = 50
                // >> 2 = 12 and p2 = 92 >> 3 = 11.
                pix[-xstep] = (uint8_t)((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
                pix[-2 * xstep] = (uint8_t)((p2 + p1 + p0 + q0 + 2) >> 2);
                pix[-3 * xstep] = (uint8_t)((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
            } else {
                pix[-xstep] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
            }
            // The q side is judged on its own, so one side may get the long filter and the other
            // the short one.
            if (abs(q2 - q0) < beta) {
                pix[0] = (uint8_t)((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
                pix[xstep] = (uint8_t)((p0 + q0 + q1 + q2 + 2) >> 2);
                pix[2 * xstep] = (uint8_t)((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
            } else {
                pix[0] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
            }
        } else {
            pix[-xstep] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
            pix[0] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
        }
    }
}

void chroma_intra(uint8_t* pix, int xstep, int ystep, int alpha, int beta)
{
    for (int l = 0; l < 8; l++, pix += ystep) {
        const int p1 = pix[-2 * xstep], p0 = pix[-xstep], q0 = pix[0], q1 = pix[xstep];
        if (!(abs(p0 - q0) < alpha && abs(p1 - p0) < beta && abs(q1 - q0) < beta)) continue;
        pix[-xstep] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
        pix[0] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
    }
}

}  // namespace

// Filters vertically, across a horizontal edge: pix is the first sample below it, and three rows
// on each side are read.
void avcor_deblock_v_luma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    luma_normal(pix, stride, 1, alpha, beta, tc0);
}
void avcor_deblock_h_luma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    // The swapped steps filter across a vertical edge, with pix on the first sample to its right.
    luma_normal(pix, 1, stride, alpha, beta, tc0);
}
void avcor_deblock_v_chroma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    chroma_normal(pix, stride, 1, alpha, beta, tc0);
}
void avcor_deblock_h_chroma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    chroma_normal(pix, 1, stride, alpha, beta, tc0);
}
// The intra form reads four rows on each side of the edge, one more than the normal filter.
void avcor_deblock_v_luma_intra(uint8_t* pix, int stride, int alpha, int beta) { luma_intra(pix, stride, 1, alpha, beta); }
void avcor_deblock_h_luma_intra(uint8_t* pix, int stride, int alpha, int beta) { luma_intra(pix, 1, stride, alpha, beta); }
void avcor_deblock_v_chroma_intra(uint8_t* pix, int stride, int alpha, int beta)
{
    chroma_intra(pix, stride, 1, alpha, beta);
}
void avcor_deblock_h_chroma_intra(uint8_t* pix, int stride, int alpha, int beta)
{
    chroma_intra(pix, 1, stride, alpha, beta);
}

void avcor_deblock_init(uint32_t cpu_flags, avcor_deblock_table* t)
{
    // The portable entries go in first so that every slot is filled whatever the flags; the SIMD
    // choices must follow, or these lines would overwrite them.
    t->v_luma = avcor_deblock_v_luma;
    t->h_luma = avcor_deblock_h_luma;
    t->v_chroma = avcor_deblock_v_chroma;
    t->h_chroma = avcor_deblock_h_chroma;
    t->v_luma_intra = avcor_deblock_v_luma_intra;
    t->h_luma_intra = avcor_deblock_h_luma_intra;
    t->v_chroma_intra = avcor_deblock_v_chroma_intra;
    t->h_chroma_intra = avcor_deblock_h_chroma_intra;
    t->strengths = avcor_deblock_strengths;
    t->mb = avcor_deblock_mb;
#if AVCOR_HAVE_SIMD
    if (cpu_flags & AVCOR_CPU_MMXEXT) avcor_deblock_init_mmxext(t);
    if (cpu_flags & AVCOR_CPU_SSE2) t->strengths = avcor_deblock_strengths_sse2;
    // The macroblock form stands for the SSE2 edge filters, which need MMXEXT too.
    if ((cpu_flags & AVCOR_CPU_MMXEXT) && (cpu_flags & AVCOR_CPU_SSE2)) {
        avcor_deblock_init_sse2(t);
        t->mb = avcor_deblock_mb_sse2;
    }
#else
    (void)cpu_flags;
#endif
}
