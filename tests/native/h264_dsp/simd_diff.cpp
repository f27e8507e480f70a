/*
 * Runs the SIMD forms of the decoder's sample and coefficient routines on pseudo-random input
 * beside the portable forms and demands identical results. Each check gives both forms the same
 * input, runs them, and mostly compares whole buffers, so a stray write near the block counts as a
 * difference too. The checks return an empty string for agreement or a message naming the routine,
 * round and case, and the driver stops at the first message. They share one random generator, so
 * adding or removing a draw in one check changes the input of whatever runs after it. MMX code is
 * followed by avcor_cpu_emms, because MMX registers overlap the x87 state.
 */
#include "simd_diff.h"
#include <stdio.h>
#include <string.h>
#include "dsp_test_util.h"
#include "avcor_deblock_strength.h"
#include "avcor_decoder.h"
#include "simd/avcor_simd.h"

using namespace dsp_test;

namespace {

// Rows are qp % 6. The column is the number of odd coordinates of the coefficient: 0 for both
// even, 1 for one odd, 2 for both odd.
const int norm4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20}, {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
// Rows are qp % 6 again, but here the column comes from class8.
const int norm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                         {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// Maps a position in an 8x8 block to its norm8 column. The pattern repeats every four rows and
// columns, so the low two bits of each coordinate are enough.
const int class8[4][4] = {{0, 3, 4, 3}, {3, 1, 5, 1}, {4, 5, 2, 5}, {3, 1, 5, 1}};

// The fixed text around the name means the result is never empty, which is what lets callers read
// an empty string as success. A long name is cut to fit the buffer.
std::string fail(const char* what, int round, int detail = 0)
{
    char b[160];
    snprintf(b, sizeof b, "%s differs (round %d, case %d)", what, round, detail);
    return b;
}

// The length comes from sizeof(a), so the first argument must be a real array: a pointer would
// compare only as many bytes as a pointer has. The second must be at least as long. The macro
// returns from the enclosing function, which therefore has to return a string.
#define CHECK_SAME(a, b, what, round, detail)                                 \
    do {                                                                      \
        if (memcmp(a, b, sizeof(a))) return fail(what, round, detail);        \
    } while (0)

typedef void (*dq4_fn)(int16_t*, const int32_t (*)[16], int);
typedef void (*dq8_fn)(int16_t*, const int32_t (*)[64], int);

// The reference for the combined "levels" routines is built from separate portable steps: place
// levels by zig-zag, dequantise, set the DC where it is given apart, then transform and add. The
// SIMD routine gets the raw levels and must reach the same picture in one call.
std::string check_quant(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    // Scaling lists of any legal value (1..255), not only the flat 16.
    int32_t m4[6][16], m8[6][64];
    // Rounds cycle through three kinds of list: flat 16, one random value for the whole table, and
    // a fresh random value at each position.
    const int list = round % 3 == 0 ? 16 : r.range(1, 255);
    for (int q = 0; q < 6; q++) {
        // With the flat list, q = 0 and i = 5 lies in row 1, column 1, so the norm column is 2 and
        // the entry is 16 * 16 = 256.
        for (int i = 0; i < 16; i++) m4[q][i] = (round % 3 == 2 ? r.range(1, 255) : list) * norm4[q][(i & 1) + ((i >> 2) & 1)];
        // For i = 9 (row 1, column 1) class8 gives 1, so with q = 0 and the flat list the entry is
        // 16 * 18 = 288.
        for (int i = 0; i < 64; i++) m8[q][i] = (round % 3 == 2 ? r.range(1, 255) : list) * norm8[q][class8[(i >> 3) & 3][i & 3]];
    }
    const dq4_fn f4[2] = {avcor_dequant_4x4_mmx, avcor_dequant_4x4_sse2};
    const dq8_fn f8[2] = {avcor_dequant_8x8_mmx, avcor_dequant_8x8_sse2};
    // v chooses the MMX or SSE2 dequantiser and, further down, whether levels start at coefficient
    // 0 or 1. Odd qp draws full-range values to exercise wrapping, even qp draws small ones.
    for (int qp = 0; qp <= 51; qp++)
        for (int v = 0; v < 2; v++) {
            int16_t a[64], b[64];
            for (int i = 0; i < 64; i++) a[i] = b[i] = (int16_t)(qp & 1 ? r.i16() : r.range(-300, 300));
            f8[v](a, m8, qp);
            avcor_dequant_8x8(b, m8, qp);
            avcor_cpu_emms();
            CHECK_SAME(a, b, v ? "dequant_8x8_sse2" : "dequant_8x8_mmx", round, qp);
            // From int32 levels of any value (the low 16 bits count) to the picture: zig-zag, scaling, transform.
            static const uint8_t zz[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
            int32_t lv[16];
            int16_t g[16] = {};
            for (int k = 0; k < 16; k++) lv[k] = qp & 1 ? (int32_t)r.next() : r.range(-300, 300);
            // With first = 1 the block holds AC levels only, and the list is shifted by one: lv[0]
            // goes to zz[1] and lv[15] is not used.
            const int first = v;
            for (int k = first; k < 16; k++) g[zz[k]] = (int16_t)lv[k - first];
            avcor_dequant_4x4(g, m4, qp);
            // This routine takes no first coefficient, so it is compared only when the block
            // starts at 0.
            if (!first) {
                uint8_t px[2][8 * 4];
                for (auto& b : px[0]) b = r.byte();
                memcpy(px[1], px[0], sizeof px[0]);
                // The SIMD form receives just the scaling row for qp % 6, while the portable
                // dequantiser receives the whole table and qp. The offset of 2 leaves two guard
                // columns on each side of the 4x4 block.
                avcor_add4x4_levels_sse2(px[0] + 2, 8, lv, m4[qp % 6], qp);
                int16_t g1[16];
                memcpy(g1, g, sizeof g);
                avcor_add4x4_idct(px[1] + 2, 8, g1);
                CHECK_SAME(px[0], px[1], "add4x4_levels_sse2", round, qp);
            }
            // Four blocks from levels: each coded or DC only, whole or AC with its DC given.
            int32_t lv4[4][16];
            int16_t blk[4][16] = {}, dcs[4];
            // Bit j set means block j has levels; clear means it has only its DC.
            const int coded = r.range(0, 15);
            for (int j = 0; j < 4; j++) {
                // Levels up to 40000 do not fit in 16 bits and must be cut the same way by both
                // forms: 40000 becomes -25536.
                for (int k = 0; k < 16; k++) lv4[j][k] = j == 0 ? lv[k] : qp & 1 ? r.range(-40000, 40000) : r.range(-30, 30);
                dcs[j] = j & 1 ? r.i16() : (int16_t)r.range(-3000, 3000);
                if (coded >> j & 1) {
                    for (int k = first; k < 16; k++) blk[j][zz[k]] = (int16_t)lv4[j][k - first];
                    avcor_dequant_4x4(blk[j], m4, qp);
                }
                // The given DC is already scaled, so it goes in after dequantisation; earlier, it
                // would be scaled a second time. A coded block with first = 0 keeps the DC from
                // its own levels instead.
                if (first || !(coded >> j & 1)) blk[j][0] = dcs[j];
            }
            uint8_t px[2][12 * 8];
            for (auto& b : px[0]) b = r.byte();
            memcpy(px[1], px[0], sizeof px[0]);
            const int32_t* const blocks[4] = {lv4[0], lv4[1], lv4[2], lv4[3]};
            avcor_add8x8_levels_sse2(px[0] + 1, 12, blocks, m4[qp % 6], first, qp, dcs, coded);
            avcor_add8x8_idct(px[1] + 1, 12, &blk[0][0]);
            CHECK_SAME(px[0], px[1], "add8x8_levels_sse2", round, qp);
            // A whole 16x16 luma area: blocks in raster order for coded and dc, their levels in decoding order.
            {
                int32_t llv[16][16];
                int16_t lblk[16][16] = {}, ldc[16];
                const int lcoded = (int)(r.next() & 0xffff);
                for (int i = 0; i < 16; i++) {
                    // Raster block 13 is row 3, column 1: 4 * (2 * 1 + 0) + 2 * 1 + 1 = 11, its
                    // place in decoding order. Levels and coefficients use b, while the coded bits
                    // and DC values use i.
                    const int b = 4 * (2 * (i >> 3) + (i >> 1 & 1)) + 2 * (i >> 2 & 1) + (i & 1);  // raster i to decoding order
                    // An AC block has 15 levels. The last slot is zeroed because the reference
                    // loop below reads only up to k - first = 14.
                    for (int k = 0; k < 16; k++)
                        llv[b][k] = first && k == 15 ? 0 : qp & 1 ? (int32_t)r.next() : r.range(-40, 40);
                    ldc[i] = i & 1 ? r.i16() : (int16_t)r.range(-3000, 3000);
                    if (lcoded >> i & 1) {
                        for (int k = first; k < 16; k++) lblk[b][zz[k]] = (int16_t)llv[b][k - first];
                        avcor_dequant_4x4(lblk[b], m4, qp);
                    }
                    if (first || !(lcoded >> i & 1)) lblk[b][0] = ldc[i];
                }
                uint8_t lp[2][20 * 16];
                for (auto& b : lp[0]) b = r.byte();
                memcpy(lp[1], lp[0], sizeof lp[0]);
                avcor_add16x16_levels_sse2(lp[0] + 2, 20, &llv[0][0], m4[qp % 6], first, qp, ldc, lcoded);
                avcor_add16x16_idct(lp[1] + 2, 20, &lblk[0][0]);
                CHECK_SAME(lp[0], lp[1], "add16x16_levels_sse2", round, qp);
            }
            // Both chroma planes: DC levels through the 2x2 transform and its scaling, AC blocks with levels.
            {
                // Entries 0 to 3 belong to the first chroma plane and 4 to 7 to the second, in the
                // DC levels, the AC levels and the bits of ccoded alike.
                int32_t cdc[8], clv[8][16];
                int16_t cblk[8][16] = {}, t[2][4];
                const int ccoded = r.range(0, 255);
                for (int j = 0; j < 8; j++) {
                    cdc[j] = qp & 1 ? (int32_t)r.next() : r.range(-500, 500);
                    t[j >> 2][j & 3] = (int16_t)cdc[j];
                    for (int k = 0; k < 16; k++) clv[j][k] = k == 15 ? 0 : qp & 1 ? (int32_t)r.next() : r.range(-60, 60);
                }
                // The 2x2 transform has to precede the scaling. The SIMD routine is given the
                // untransformed levels in cdc and does both steps itself.
                for (int c = 0; c < 2; c++) {
                    avcor_dct2x2dc(t[c]);
                    avcor_dequant_2x2_dc(t[c], m4, qp);
                }
                for (int j = 0; j < 8; j++) {
                    if (ccoded >> j & 1) {
                        for (int k = 1; k < 16; k++) cblk[j][zz[k]] = (int16_t)clv[j][k - 1];
                        avcor_dequant_4x4(cblk[j], m4, qp);
                    }
                    // The DC is stored for uncoded blocks as well, and after the AC scaling so
                    // that it is not scaled again.
                    cblk[j][0] = t[j >> 2][j & 3];
                }
                uint8_t cp[2][2][10 * 8];
                for (auto& b : cp[0][0]) b = r.byte();
                for (auto& b : cp[0][1]) b = r.byte();
                memcpy(cp[1], cp[0], sizeof cp[0]);
                avcor_add_chroma_levels_sse2(cp[0][0] + 1, cp[0][1] + 1, 10, cdc, &clv[0][0], m4[qp % 6], qp, ccoded);
                avcor_add8x8_idct(cp[1][0] + 1, 10, &cblk[0][0]);
                avcor_add8x8_idct(cp[1][1] + 1, 10, &cblk[4][0]);
                // cp[0] spans both planes, so one comparison covers Cb and Cr.
                CHECK_SAME(cp[0], cp[1], "add_chroma_levels_sse2", round, qp);
            }
            int16_t c[16], d[16];
            for (int i = 0; i < 16; i++) c[i] = d[i] = (int16_t)(qp & 1 ? r.i16() : r.range(-300, 300));
            f4[v](c, m4, qp);
            avcor_dequant_4x4(d, m4, qp);
            avcor_cpu_emms();
            CHECK_SAME(c, d, v ? "dequant_4x4_sse2" : "dequant_4x4_mmx", round, qp);
        }
#endif
    return "";
}

// Compares the picture and also the coefficient arrays, so a SIMD transform must leave its input
// block in the same state as the portable one.
std::string check_dct(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    enum { S = 40 };
    uint8_t pa[S * 16], pb[S * 16];
    int16_t ca[256], cb[256];
    for (int k = 0; k < 8; k++) {
        // The zero-heavy mode keeps about one coefficient in five.
        const int mode = k % 3;  // full range, small, zero-heavy
        for (int i = 0; i < 256; i++) {
            const int16_t v = mode == 0 ? r.i16() : mode == 1 ? (int16_t)r.range(-600, 600) : (int16_t)(r.next() % 5 ? 0 : r.range(-2000, 2000));
            ca[i] = cb[i] = v;
        }
        for (int i = 0; i < S * 16; i++) pa[i] = pb[i] = r.byte();
        struct {
            void (*simd)(uint8_t*, int, int16_t*);
            void (*ref)(uint8_t*, int, int16_t*);
            const char* name;
        } forms[] = {
            {avcor_add4x4_idct_mmx, avcor_add4x4_idct, "add4x4_idct_mmx"},
            {avcor_add8x8_idct_mmx, avcor_add8x8_idct, "add8x8_idct_mmx"},
            {avcor_add16x16_idct_mmx, avcor_add16x16_idct, "add16x16_idct_mmx"},
            {avcor_add8x8_idct_sse2, avcor_add8x8_idct, "add8x8_idct_sse2"},
            {avcor_add16x16_idct_sse2, avcor_add16x16_idct, "add16x16_idct_sse2"},
        };
        // Picture and coefficients are not refilled between forms: each pair starts from what the
        // previous pair left. That works because the checks below have just shown both copies to
        // be equal.
        for (auto& f : forms) {
            f.simd(pa + 3, S, ca);
            f.ref(pb + 3, S, cb);
            avcor_cpu_emms();
            CHECK_SAME(pa, pb, f.name, round, k);
            CHECK_SAME(ca, cb, f.name, round, k);
        }
        // DC-only blocks: any 16-bit DC, the rounding wrapping at the top of the range.
        int16_t dcs[4];
        for (int i = 0; i < 4; i++) dcs[i] = mode == 0 ? r.i16() : (int16_t)r.range(-600, 600);
        // Pass 7 otherwise draws small DCs, so the limit is planted by hand: 32767 + 32 = 32799
        // wraps to -32737 in 16 bits.
        if (k == 7) dcs[1] = 32767;
        avcor_add8x8_dc_sse2(pa + 5, S, dcs);
        avcor_add8x8_dc(pb + 5, S, dcs);
        CHECK_SAME(pa, pb, "add8x8_dc_sse2", round, k);
        avcor_add4x4_dc_sse2(pa + 2 * S + 1, S, dcs[3]);
        avcor_add4x4_dc(pb + 2 * S + 1, S, dcs[3]);
        CHECK_SAME(pa, pb, "add4x4_dc_sse2", round, k);
        int16_t da[16], db[16];
        for (int i = 0; i < 16; i++) da[i] = db[i] = r.i16();
        avcor_idct4x4dc_mmx(da);
        avcor_idct4x4dc(db);
        avcor_cpu_emms();
        CHECK_SAME(da, db, "idct4x4dc_mmx", round, k);
    }
#endif
    return "";
}

// Compares the luma, chroma and averaging routines with the portable ones for random block sizes
// and vectors, including negative vectors.
std::string check_mc(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    enum { S = 64, ROWS = 64 };
    static uint8_t planes_buf[4][S * ROWS];
    for (auto& p : planes_buf)
        for (auto& v : p) v = r.byte();
    const uint8_t* planes[4];
    // The origin leaves room for the longest vector. 64 quarter samples are 16 whole ones, so rows
    // run from 4 up to about 20 + 16 + 16 = 52, plus one for interpolation, inside the 64
    // available. Larger vectors or blocks need a larger margin.
    for (int i = 0; i < 4; i++) planes[i] = planes_buf[i] + 20 * S + 20;
    const int sizes[3] = {4, 8, 16};
    for (int k = 0; k < 200; k++) {
        const int w = sizes[r.range(0, 2)], h = sizes[r.range(0, 2)];
        const int mvx = r.range(-64, 64), mvy = r.range(-64, 64);
        uint8_t a[3][16 * 20], ref[16 * 20];
        // The same filler in each destination makes a write beyond w by h visible when the whole
        // arrays are compared.
        memset(a, 0xcc, sizeof a);
        memset(ref, 0xcc, sizeof ref);
        avcor_mc_luma(planes, S, ref, 20, mvx, mvy, w, h);
        avcor_mc_luma_mmxext(planes, S, a[0], 20, mvx, mvy, w, h);
        avcor_mc_luma_sse2(planes, S, a[1], 20, mvx, mvy, w, h);
        int st = 20;
        // The routine returns a pointer and can change the stride, so the result need not lie in
        // a[2]. It is therefore compared row by row over w samples, using the returned stride.
        uint8_t* p = avcor_get_ref_mmxext(planes, S, a[2], &st, mvx, mvy, w, h);
        avcor_cpu_emms();
        CHECK_SAME(a[0], ref, "mc_luma_mmxext", round, k);
        CHECK_SAME(a[1], ref, "mc_luma_sse2", round, k);
        for (int y = 0; y < h; y++)
            if (memcmp(p + y * st, ref + y * 20, w)) return fail("get_ref_mmxext", round, k);

        // Chroma sides are 2, 4 or 8, and the stride of 9 leaves at least one guard column.
        const int cw = 2 << r.range(0, 2), ch = 2 << r.range(0, 2);
        const int cmx = r.range(-40, 40), cmy = r.range(-40, 40);
        uint8_t c[2][8 * 9], cref[8 * 9];
        memset(c, 0xcc, sizeof c);
        memset(cref, 0xcc, sizeof cref);
        avcor_mc_chroma(planes[0], S, cref, 9, cmx, cmy, cw, ch);
        avcor_mc_chroma_mmxext(planes[0], S, c[0], 9, cmx, cmy, cw, ch);
        avcor_mc_chroma_sse2(planes[0], S, c[1], 9, cmx, cmy, cw, ch);
        avcor_cpu_emms();
        CHECK_SAME(c[0], cref, "mc_chroma_mmxext", round, k);
        CHECK_SAME(c[1], cref, "mc_chroma_sse2", round, k);

        // Cb and Cr in one pass against the portable form on each; every fourth vector whole-sample.
        const int pmx = k % 4 == 0 ? cmx & ~7 : cmx, pmy = k % 4 == 0 ? cmy & ~7 : cmy;
        uint8_t u[2][8 * 9], v[2][8 * 9];
        memset(u, 0xcc, sizeof u);
        memset(v, 0xcc, sizeof v);
        avcor_mc_chroma(planes[0], S, u[0], 9, pmx, pmy, cw, ch);
        avcor_mc_chroma(planes[1], S, v[0], 9, pmx, pmy, cw, ch);
        avcor_mc_chroma2_sse2(planes[0], planes[1], S, u[1], v[1], 9, pmx, pmy, cw, ch);
        CHECK_SAME(u[1], u[0], "mc_chroma2_sse2 (Cb)", round, k);
        CHECK_SAME(v[1], v[0], "mc_chroma2_sse2 (Cr)", round, k);
    }
    // The SIMD tables start as copies of the portable one, so an entry that a SIMD init leaves
    // alone can still be called.
    avcor_mc_table t0, t1, t2;
    avcor_mc_init(0, &t0);
    memcpy(&t1, &t0, sizeof t0);
    avcor_mc_init_mmxext(&t1);
    memcpy(&t2, &t0, sizeof t0);
    avcor_mc_init_sse2(&t2);
    for (int s = 0; s < AVCOR_AVG_SIZES; s++) {
        // Averaging reads the destination as well as writing it, so the three destinations must
        // begin with the same samples.
        uint8_t d0[16 * 16], d1[16 * 16], d2[16 * 16];
        for (auto& v : d0) v = r.byte();
        memcpy(d1, d0, sizeof d0);
        memcpy(d2, d0, sizeof d0);
        t0.avg[s](d0, 16, planes[1], S);
        t1.avg[s](d1, 16, planes[1], S);
        t2.avg[s](d2, 16, planes[1], S);
        avcor_cpu_emms();
        CHECK_SAME(d1, d0, "pixel_avg_mmxext", round, s);
        CHECK_SAME(d2, d0, "pixel_avg_sse2", round, s);
    }
#endif
    return "";
}

// Filters three copies of one picture with different CPU flags and compares the three derived
// planes. The round picks the content: noise, extremes 0 and 255, a random span of 252, or
// extremes 252 apart.
std::string check_halfpel(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    // Now and then wider than one SSE2 strip of 768 columns.
    const int w = 16 * (round % 8 >= 6 ? r.range(48, 52) : r.range(1, 5)), h = 16 * r.range(1, 3);
    luma_frame a(w, h), b(w, h), c(w, h);
    a.fill_random(r);
    if (round % 4 == 1 || round % 4 == 3) {
        // Rows and columns of two extremes in period-6 patterns: every alignment of the taps' extremes
        // occurs, which carries the centre's intermediate sums to their limits. With 0 and 255 those
        // leave 16 bits; with values 252 apart they just stay inside.
        const int lo = round % 4 == 1 ? 0 : r.range(0, 3), hi = round % 4 == 1 ? 255 : lo + 252;
        // Every other round takes the arrangement of the extremes itself, rotated and inverted at random:
        // columns 1 0 1 1 0 1 (a horizontal sum at a limit) over rows 0 1 0 0 1 0 (the signs of the
        // centre's weights).
        static const uint8_t top[6] = {1, 0, 1, 1, 0, 1}, signs[6] = {0, 1, 0, 0, 1, 0};
        // Rounds 1 and 3 of each eight use the worst-case arrangement, and rounds 5 and 7 use
        // random patterns.
        const bool extreme = (round / 4) % 2 == 0;
        const int rc = r.range(0, 5), rr = r.range(0, 5), ic = (int)(r.next() & 1), ir = (int)(r.next() & 1);
        uint8_t col[6], row[6];
        for (int i = 0; i < 6; i++) {
            // With taps 1, -5, 20, 20, -5, 1 the pattern 1 0 1 1 0 1 at 255 meets only positive
            // weights and gives 42 * 255 = 10710. Inverted, it gives -10 * 255 = -2550. The XOR
            // with row below switches between the two from row to row.
            col[i] = (uint8_t)(extreme ? top[(i + rc) % 6] ^ ic : r.next() & 1);
            row[i] = (uint8_t)(extreme ? signs[(i + rr) % 6] ^ ir : r.next() & 1);
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) a.plane(0)[y * a.stride + x] = (uint8_t)(col[x % 6] ^ row[y % 6] ? hi : lo);
        // The samples were just overwritten, so the border has to be rebuilt from them before the
        // filter reads past the picture's edges.
        a.replicate(0, 0);
    } else if (round % 4 == 2) {
        // Samples within a span of 252, the widest the SSE2 centre takes in 16 bits without a check.
        const int lo = r.range(0, 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) a.plane(0)[y * a.stride + x] = (uint8_t)(lo + r.range(0, 252));
        a.replicate(0, 0);
    }
    // The whole buffer is copied, border included, since the filter's input there must match too.
    memcpy(b.buf[0].data(), a.buf[0].data(), a.buf[0].size());
    memcpy(c.buf[0].data(), a.buf[0].data(), a.buf[0].size());
    // The planes as motion compensation reads them: after their border replication, over the whole buffer.
    luma_frame* const all[3] = {&a, &b, &c};
    // The order matches all[]: a is the portable reference, b takes SSE2 and c takes MMXEXT.
    const uint32_t cpus[3] = {0, AVCOR_CPU_MMX | AVCOR_CPU_MMXEXT | AVCOR_CPU_SSE | AVCOR_CPU_SSE2,
                              AVCOR_CPU_MMX | AVCOR_CPU_MMXEXT};
    for (int k = 0; k < 3; k++) {
        avcor_frame_halfpel_filter(cpus[k], &all[k]->f);
        avcor_cpu_emms();
        avcor_frame_expand_border_halfpel(&all[k]->f);
    }
    // Plane 0 is the input; only planes 1 to 3 are produced by the filter. The detail number in a
    // failure is the plane.
    for (int i = 1; i < 4; i++) {
        if (b.buf[i] != a.buf[i]) return fail("halfpel_sse2", round, i);
        if (c.buf[i] != a.buf[i]) return fail("halfpel_mmxext", round, i);
    }
#endif
    return "";
}

// Runs one edge filter per pass in its portable, SSE2 and MMXEXT forms on three copies of the same
// samples.
std::string check_deblock(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    avcor_deblock_table t0, t1, t2;
    avcor_deblock_init(0, &t0);
    t1 = t0;
    avcor_deblock_init_sse2(&t1);
    t2 = t0;
    avcor_deblock_init_mmxext(&t2);
    enum { S = 32 };
    for (int k = 0; k < 64; k++) {
        uint8_t a[S * S], b[S * S];
        const int kind = k % 3;  // full-range noise, smooth, near-flat steps
        const int base = r.byte();
        for (int i = 0; i < S * S; i++) {
            // The near-flat kind steps up by 6 at column 12, exactly where the filtered edge lies,
            // so that small thresholds also let the filter act.
            const int v = kind == 0 ? r.byte() : kind == 1 ? base + r.range(-12, 12) : base + ((i % S) >= 12 ? 6 : 0) + r.range(-2, 2);
            a[i] = b[i] = (uint8_t)clip1(v);
        }
        int alpha, beta;
        if (k % 4 == 3) {
            alpha = (int)(r.next() % 2001) - 1000;  // outside the table: the forms must still agree
            beta = (int)(r.next() % 2001) - 1000;
        } else {
            alpha = r.range(0, 255);
            // Even passes keep beta at 18 or below, odd ones allow up to 18 + 237 = 255.
            beta = r.range(0, 18 + (k & 1) * 237);
        }
        int8_t tc0[4];
        for (auto& v : tc0) v = (int8_t)(k % 5 == 0 ? r.next() : r.range(-1, 26));
        uint8_t c[S * S];
        memcpy(c, a, sizeof c);
        // The edge starts at row 12, column 12. A 16-sample edge then ends at 28, which leaves
        // four guard samples in the 32.
        uint8_t* pa = a + 12 * S + 12;
        uint8_t* pb = b + 12 * S + 12;
        uint8_t* pc = c + 12 * S + 12;
        // The 64 passes give each of the eight filters eight turns. The order of the cases must
        // match names[] below.
        const int f = k % 8;
        switch (f) {
        case 0: t0.v_luma(pa, S, alpha, beta, tc0), t1.v_luma(pb, S, alpha, beta, tc0), t2.v_luma(pc, S, alpha, beta, tc0); break;
        case 1: t0.h_luma(pa, S, alpha, beta, tc0), t1.h_luma(pb, S, alpha, beta, tc0), t2.h_luma(pc, S, alpha, beta, tc0); break;
        case 2: t0.v_chroma(pa, S, alpha, beta, tc0), t1.v_chroma(pb, S, alpha, beta, tc0), t2.v_chroma(pc, S, alpha, beta, tc0); break;
        case 3: t0.h_chroma(pa, S, alpha, beta, tc0), t1.h_chroma(pb, S, alpha, beta, tc0), t2.h_chroma(pc, S, alpha, beta, tc0); break;
        case 4: t0.v_luma_intra(pa, S, alpha, beta), t1.v_luma_intra(pb, S, alpha, beta), t2.v_luma_intra(pc, S, alpha, beta); break;
        case 5: t0.h_luma_intra(pa, S, alpha, beta), t1.h_luma_intra(pb, S, alpha, beta), t2.h_luma_intra(pc, S, alpha, beta); break;
        case 6: t0.v_chroma_intra(pa, S, alpha, beta), t1.v_chroma_intra(pb, S, alpha, beta), t2.v_chroma_intra(pc, S, alpha, beta); break;
        default: t0.h_chroma_intra(pa, S, alpha, beta), t1.h_chroma_intra(pb, S, alpha, beta), t2.h_chroma_intra(pc, S, alpha, beta); break;
        }
        static const char* names[8] = {"deblock_v_luma_sse2",  "deblock_h_luma_sse2",  "deblock_v_chroma_sse2",
                                       "deblock_h_chroma_sse2", "deblock_v_luma_intra_sse2", "deblock_h_luma_intra_sse2",
                                       "deblock_v_chroma_intra_sse2", "deblock_h_chroma_intra_sse2"};
        avcor_cpu_emms();
        CHECK_SAME(a, b, names[f], round, k);
        // This message does not name the filter; the case number modulo 8 gives it.
        if (memcmp(a, c, sizeof a)) return fail("deblock mmxext form", round, k);
    }
#endif
    return "";
}

// The macroblock form against the portable one, which applies the table's filters edge by edge: strengths
// of intra, coded and moving macroblocks, outer edges present or not, thresholds in and outside the tables.
std::string check_deblock_mb(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    // Only the portable table is needed, because the SSE2 macroblock form takes no table.
    avcor_deblock_table t0;
    avcor_deblock_init(0, &t0);
    enum { LS = 32, CS = 24 };
    for (int k = 0; k < 48; k++) {
        uint8_t a[3][LS * LS], b[3][LS * LS];
        const int kind = k % 3;  // full-range noise, smooth, near-flat steps
        for (int p = 0; p < 3; p++) {
            // Luma steps every 8 columns and chroma every 4, so the jumps of the near-flat kind
            // fall on block edges.
            const int base = r.byte(), s = p ? CS : LS, step = p ? 4 : 8;
            for (int i = 0; i < LS * LS; i++) {
                const int x = i % s;
                const int v = kind == 0 ? r.byte() : kind == 1 ? base + r.range(-12, 12) : base + (x / step % 2 ? 6 : 0) + r.range(-2, 2);
                a[p][i] = b[p][i] = (uint8_t)clip1(v);
            }
        }
        uint8_t bs[32];
        const int mbkind = k % 4;  // intra, intra neighbours, inter, inter with zero inner edges
        // Entries 0 to 3 are the left edge and 16 to 19 the top edge. The lines below raise those
        // to 4 for the intra kinds or clear the inner ones for the last kind.
        for (int i = 0; i < 32; i++) bs[i] = (uint8_t)(mbkind == 0 ? 3 : r.range(0, 2));
        if (mbkind == 3) memset(bs + 4, 0, 12), memset(bs + 20, 0, 12);
        if (mbkind <= 1) memset(bs, 4, 4), memset(bs + 16, 4, 4);
        uint32_t mask = 0;
        // One bit per nonzero strength, at the same index.
        for (int i = 0; i < 32; i++) mask |= bs[i] ? 1u << i : 0;
        // Only the mask is cleared and bs keeps its strengths, so both forms must treat the mask
        // as deciding. These bits of k are independent of k % 4, so each macroblock kind meets all
        // four combinations of outer edges.
        if (k & 4) mask &= ~0xfu;  // no left edge
        if (k & 8) mask &= ~0xf0000u;
        avcor_edge_params par[3];
        for (auto& t : par) {
            if (k % 8 == 7) {
                t.alpha = (int)(r.next() % 2001) - 1000;  // outside the table: the forms must still agree
                t.beta = (int)(r.next() % 2001) - 1000;
                t.calpha = (int)(r.next() % 2001) - 1000;
                t.cbeta = (int)(r.next() % 2001) - 1000;
            } else {
                t.alpha = r.range(0, 255);
                t.beta = r.range(0, 18 + (k & 1) * 237);
                t.calpha = r.range(0, 255);
                t.cbeta = r.range(0, 18 + (k & 2) * 118);
            }
            // Entry 0 is fixed and entries 1 to 3 are drawn. The usual chroma range lies one above
            // the luma range, as the chroma clipping limit is tC0 + 1.
            t.tc0[0] = -1;
            t.ctc[0] = 0;
            for (int i = 1; i < 4; i++) {
                t.tc0[i] = (int8_t)(k % 5 == 0 ? r.next() : r.range(0, 25));
                t.ctc[i] = (int8_t)(k % 5 == 0 ? r.next() : r.range(1, 26));
            }
        }
        const avcor_edge_params* pp[3] = {&par[0], &par[1], &par[2]};
        // The macroblock starts at row 8, column 8. Luma ends at 24 of 32 and chroma at 16 of 24,
        // so eight samples surround it on each side.
        uint8_t* da[3] = {a[0] + 8 * LS + 8, a[1] + 8 * CS + 8, a[2] + 8 * CS + 8};
        uint8_t* db[3] = {b[0] + 8 * LS + 8, b[1] + 8 * CS + 8, b[2] + 8 * CS + 8};
        avcor_deblock_mb(&t0, da, LS, CS, bs, mask, pp);
        avcor_deblock_mb_sse2(db, LS, CS, bs, mask, pp);
        CHECK_SAME(a, b, "deblock_mb_sse2", round, k);
    }
#endif
    return "";
}

// Strengths of the middle macroblock of a 3x3 patch of syntax arrays, neighbours present or not: vectors
// near the threshold of 4 and full-range, a few references, coefficients in about one block of four, and
// macroblocks of one motion.
std::string check_strengths(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    // Three macroblocks across make 12 blocks of 4x4 and 6 of 8x8 per row.
    enum { B4 = 12, B8 = 6 };
    for (int k = 0; k < 32; k++) {
        int16_t mv[B4 * B4][2];
        int32_t ref[B8 * B8];
        // One row of 24 counts per macroblock in raster order: row 4 is the middle one, 3 its left
        // neighbour and 1 the one above.
        uint8_t nz[9 * 24];
        const int base = r.range(-40, 40);
        // Vectors drawn within 5 of a common base differ by 0 to 10, on both sides of the
        // threshold.
        for (auto& v : mv)
            for (auto& c : v) c = (int16_t)(k % 4 == 3 ? r.i16() : base + r.range(-5, 5));
        for (auto& v : ref) v = k % 3 == 0 ? 7 : r.range(-1, 2);
        for (auto& v : nz) v = (uint8_t)(r.range(0, 3) ? 0 : r.range(1, 16));
        if (k % 8 == 5) {  // one vector and reference, no coefficients: inner edges all 0
            for (int y = 4; y < 8; y++)
                for (int x = 4; x < 8; x++) memcpy(mv[y * B4 + x], mv[4 * B4 + 4], sizeof mv[0]);
            ref[2 * B8 + 3] = ref[3 * B8 + 2] = ref[3 * B8 + 3] = ref[2 * B8 + 2];
            // Clears the first 16 counts, leaving the other 8 random.
            memset(nz + 4 * 24, 0, 16);
        }
        avcor_bs_input in;
        in.nz = nz + 4 * 24;
        in.left = k & 1;
        in.top = (k >> 1) & 1;
        // Without a neighbour the pointer falls back to the macroblock's own counts, so it stays
        // readable even if a form loads it before testing the flag.
        in.nz_left = in.left ? nz + 3 * 24 : in.nz;
        in.nz_top = in.top ? nz + 1 * 24 : in.nz;
        in.mv = mv + 4 * B4 + 4;
        in.ref = ref + 2 * B8 + 2;
        in.mv_stride = B4;
        in.ref_stride = B8;
        uint8_t a[32], b[32];
        // 0xee is no valid strength, so an entry the SSE2 form failed to write would not pass for
        // a result.
        memset(b, 0xee, sizeof b);
        const uint32_t ma = avcor_deblock_strengths(&in, a), mb = avcor_deblock_strengths_sse2(&in, b);
        CHECK_SAME(a, b, "deblock_strengths_sse2", round, k);
        // The mask is returned rather than stored, so it needs its own comparison.
        if (ma != mb) return fail("deblock_strengths_sse2 mask", round, k);
    }
#endif
    return "";
}

// The SADs return a number and write no samples, so values are compared instead of buffers. The
// second table is asked for MMX and MMXEXT only, without SSE2.
std::string check_pixel(rng& r, int round)
{
#if AVCOR_HAVE_SIMD
    avcor_pixel_table t0, t1;
    avcor_pixel_init(0, &t0);
    avcor_pixel_init(AVCOR_CPU_MMX | AVCOR_CPU_MMXEXT, &t1);
    uint8_t a[16 * 24], b[16 * 24];
    for (int i = 0; i < 16 * 24; i++) a[i] = r.byte(), b[i] = r.byte();
    for (int s = 0; s < AVCOR_PIXEL_SIZES; s++) {
        const int x = t0.sad[s](a, 24, b, 24), y = t1.sad[s](a, 24, b, 24);
        avcor_cpu_emms();
        if (x != y) return fail("pixel_sad_mmxext", round, s);
    }
#endif
    return "";
}

}  // namespace

// Returns the first difference found, or an empty string. The result is also empty when the CPU
// lacks a needed extension or rounds is not positive, since no check runs then.
std::string simd_diff_run(uint32_t cpu_flags, int rounds)
{
    const uint32_t need = AVCOR_CPU_MMX | AVCOR_CPU_MMXEXT | AVCOR_CPU_SSE2;
    if ((cpu_flags & need) != need) return "";  // the forms under test need all three
    // The fixed seed makes a reported round repeatable, but only by running from round 0, since
    // the generator's state carries over between rounds.
    rng r(77);
    // Several checks choose their input by the round number: quantisation repeats after 3 rounds
    // and the half-sample filter's cases after 8, so 24 rounds cover each pairing.
    for (int round = 0; round < rounds; round++) {
        std::string e;
        // The || chain stops at the first message, so e still holds it when the function returns.
        if (!(e = check_quant(r, round)).empty() || !(e = check_dct(r, round)).empty() ||
            !(e = check_mc(r, round)).empty() || !(e = check_halfpel(r, round)).empty() ||
            !(e = check_deblock(r, round)).empty() || !(e = check_deblock_mb(r, round)).empty() ||
            !(e = check_strengths(r, round)).empty() ||
            !(e = check_pixel(r, round)).empty())
            return e;
    }
    return "";
}
