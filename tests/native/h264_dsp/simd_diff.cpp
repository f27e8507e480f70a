/*
 * Compares CPU-specific forms of the DSP functions with the portable ones, bit for bit, on random
 * and extreme inputs. simd_diff_run fills the tables once per set of CPU flags; check_table first
 * proves that the slot descriptions tile a table, then picks a check by slot kind and runs it for
 * many cases. A check gives both forms equal inputs and compares what they wrote or returned,
 * including bytes around the block in many cases. One random generator per slot carries on from
 * case to case, so a failure depends on the cases before it. An empty string means agreement, and
 * the first fault ends the run.
 */
#include "simd_diff.h"
#include <stdio.h>
#include <string.h>
#include <vector>
#include "dsp_test_util.h"

using namespace dsp_test;

namespace {

// The row is qp % 6; the column is the number of odd coordinates of the coefficient, 0 to 2. Index
// 5 of a 4x4 block is row 1, column 1, so it takes column 2: 16 in the first row.
const int norm4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20}, {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
const int norm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                         {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// Gives the column of norm8 for a coefficient of an 8x8 block; the pattern repeats every four rows
// and columns. Index 10 is row 1, column 2, so class 5, which is 24 in the first row of norm8.
const int class8[4][4] = {{0, 3, 4, 3}, {3, 1, 5, 1}, {4, 5, 2, 5}, {3, 1, 5, 1}};

// One slot under test: the portable form and the candidate, with their whole tables.
struct pair {
    // Both point to raw table bytes owned by check_table, which must outlive the pair. The same
    // offset selects the slot in each.
    const void* ref_table;
    const void* fn_table;
    uint32_t offset;
    template <typename F>
    F ref() const { return get<F>(ref_table); }
    template <typename F>
    F fn() const { return get<F>(fn_table); }
    // The pointer is copied out of the bytes, so no table type is needed here. F is not checked
    // against the slot: a check must name the type that belongs to the slot's kind, or the call
    // goes through a wrong signature.
    template <typename F>
    F get(const void* t) const
    {
        F f;
        memcpy(&f, (const char*)t + offset, sizeof f);
        return f;
    }
};

// Inputs of one case: a third of the rounds take edge values of each type.
struct gen {
    // Held by reference, so that successive cases continue one random sequence instead of
    // repeating the same inputs.
    rng& r;
    bool edge;
    uint8_t byte() { return edge ? (r.next() & 1 ? 255 : 0) : r.byte(); }
    int16_t i16()
    {
        // The modulus below must equal the number of entries; change both together. The same holds
        // for the table in i32.
        static const int16_t e[] = {-32768, 32767, 0, 1, -1, -32767, 16384};
        return edge ? e[r.next() % 7] : r.i16();
    }
    int32_t i32()
    {
        static const int32_t e[] = {INT32_MIN, INT32_MAX, 0, 1, -1, 32767, -32768, 65535, 65536};
        return edge ? e[r.next() % 9] : (int32_t)r.next() ^ (int32_t)(r.next() << 16);
    }
    // Edge rounds give only the two ends, span or -span, and nothing between them.
    int small(int span) { return edge ? (r.next() & 1 ? span : -span) : r.range(-span, span); }
};

// Returns from the enclosing check on a difference. The arguments must be arrays, not pointers,
// because sizeof(a) sets how many bytes are compared.
#define SAME(a, b)                                            \
    do {                                                      \
        if (memcmp(a, b, sizeof(a))) return "output differs"; \
    } while (0)

// Returns an empty string when both forms agree, otherwise a short description that check_table
// completes with the table, slot, flags and case.
typedef std::string (*check_fn)(const pair& p, const avcor_slot_info& s, gen& g);

// Predicts in place at (8, 8) of a 32 x 32 picture, so the neighbours above and to the left are
// random samples too. Comparing the whole picture also shows a write outside the block.
std::string check_predict(const pair& p, const avcor_slot_info& s, gen& g)
{
    enum { S = 32 };
    uint8_t a[S * S], b[S * S];
    for (auto& v : a) v = g.byte();
    memcpy(b, a, sizeof a);
    const int flags = g.r.range(0, 15) & (AVCOR_I8_TOPRIGHT | AVCOR_I8_TOPLEFT);
    if (s.kind == AVCOR_SLOT_PREDICT) {
        p.ref<avcor_predict_fn>()(a + 8 * S + 8, S);
        p.fn<avcor_predict_fn>()(b + 8 * S + 8, S);
    } else {
        p.ref<avcor_predict8x8_fn>()(a + 8 * S + 8, S, flags);
        p.fn<avcor_predict8x8_fn>()(b + 8 * S + 8, S, flags);
    }
    // MMX instructions leave the x87 registers marked as in use until EMMS, so the state is reset
    // after the calls, before ordinary code goes on.
    avcor_cpu_emms();
    SAME(a, b);
    return "";
}

std::string check_pixel_cmp(const pair& p, const avcor_slot_info&, gen& g)
{
    uint8_t a[16 * 24], b[16 * 24];
    // In edge rounds a is 0 or 255 and b its complement, so each pair of samples differs by 255,
    // the most possible, which drives the sums to their maximum.
    for (int i = 0; i < 16 * 24; i++) a[i] = g.byte(), b[i] = g.edge ? (uint8_t)(255 - a[i]) : g.r.byte();
    // The offsets of 1 and 2 give the two blocks different alignments, so a form that assumes
    // aligned input on both sides shows up.
    const int x = p.ref<avcor_pixel_cmp_fn>()(a + 1, 24, b + 2, 24), y = p.fn<avcor_pixel_cmp_fn>()(a + 1, 24, b + 2, 24);
    avcor_cpu_emms();
    return x == y ? "" : "result differs";
}

std::string check_sub_dct(const pair& p, const avcor_slot_info&, gen& g)
{
    typedef void (*fn)(int16_t*, const uint8_t*, int, const uint8_t*, int);
    uint8_t a[16 * 20], b[16 * 20];
    for (int i = 0; i < 16 * 20; i++) a[i] = g.byte(), b[i] = g.byte();
    int16_t x[256], y[256];
    // Both outputs start from the same pattern, so coefficients a smaller transform should leave
    // alone are compared as well: a write past its end breaks the match.
    memset(x, 0x55, sizeof x);
    memset(y, 0x55, sizeof y);
    p.ref<fn>()(x, a, 20, b, 20);
    p.fn<fn>()(y, a, 20, b, 20);
    avcor_cpu_emms();
    SAME(x, y);
    return "";
}

std::string check_add_idct(const pair& p, const avcor_slot_info&, gen& g)
{
    typedef void (*fn)(uint8_t*, int, int16_t*);
    enum { S = 40 };
    uint8_t pa[S * 18], pb[S * 18];
    int16_t ca[256], cb[256];
    const int mode = g.r.range(0, 2);  // full range, small, zero-heavy
    for (int i = 0; i < 256; i++)
        ca[i] = cb[i] = g.edge || mode == 0 ? g.i16()
                        : mode == 1          ? (int16_t)g.r.range(-600, 600)
                                             : (int16_t)(g.r.next() % 5 ? 0 : g.r.range(-2000, 2000));
    for (int i = 0; i < S * 18; i++) pa[i] = pb[i] = g.byte();
    // Starts at row 1, column 3, which leaves samples on all sides of the block to reveal stray
    // writes.
    p.ref<fn>()(pa + S + 3, S, ca);
    p.fn<fn>()(pb + S + 3, S, cb);
    avcor_cpu_emms();
    SAME(pa, pb);
    // The coefficients are compared after the call too: whatever the portable form leaves in them,
    // cleared or not, the candidate must leave as well.
    SAME(ca, cb);
    return "";
}

std::string check_dc_transform(const pair& p, const avcor_slot_info& s, gen& g)
{
    typedef void (*fn)(int16_t*);
    int16_t a[16], b[16];
    for (int i = 0; i < 16; i++) a[i] = b[i] = g.i16();
    p.ref<fn>()(a);
    p.fn<fn>()(b);
    avcor_cpu_emms();
    // Only the first s.width values count, at two bytes each: a width of 4 compares 8 bytes and
    // ignores the rest of the array.
    return memcmp(a, b, 2 * (size_t)s.width) ? "output differs" : "";
}

// Multipliers of a scaling list of any legal value (1..255), not only the flat 16, at one QP.
void multipliers(gen& g, int32_t m4[6][16])
{
    // One list in three is the flat 16. With it, entry 0 of the first row is 16 * 10 = 160 and
    // entry 5 is 16 * 16 = 256. The flag below draws a separate weight per entry instead; the
    // largest product is 255 * 29 = 7395.
    const int list = g.r.range(0, 2) == 0 ? 16 : g.r.range(1, 255);
    const bool each = g.edge || g.r.range(0, 2) == 0;
    for (int q = 0; q < 6; q++)
        for (int i = 0; i < 16; i++) m4[q][i] = (each ? g.r.range(1, 255) : list) * norm4[q][(i & 1) + ((i >> 2) & 1)];
}

// Levels of the parser: any int32 (the low 16 bits count), or small; the AC forms' 16th entry is 0.
void levels(gen& g, int32_t* lv, int n, bool ac, bool large)
{
    for (int k = 0; k < n; k++) lv[k] = ac && k % 16 == 15 ? 0 : large ? g.i32() : g.small(40);
}

// Covers the slots that add residuals from parsed levels or bare DC values. The inputs for all
// kinds are drawn before the switch, used or not. Both forms read the same level and DC arrays, so
// the comparison holds only while neither writes to them.
std::string check_levels(const pair& p, const avcor_slot_info& s, gen& g)
{
    enum { S = 24 };
    int32_t m4[6][16];
    multipliers(g, m4);
    const int qp = g.r.range(0, 51), first = g.r.range(0, 1);
    // An odd qp brings full-range levels and an even one small levels, except in edge rounds,
    // which are always large.
    const bool large = g.edge || (qp & 1);
    uint8_t a[2][S * 20], b[2][S * 20];
    for (int i = 0; i < S * 20; i++) a[0][i] = b[0][i] = g.byte(), a[1][i] = b[1][i] = g.byte();
    int32_t lv[256], dcl[8];
    int16_t dc[16];
    for (auto& v : dc) v = g.i16();
    for (auto& v : dcl) v = large ? g.i32() : g.small(500);
    const int coded = (int)(g.r.next() & 0xffff);
    // The origin at (2, 2) leaves at least two rows and columns on each side of a 16x16 block,
    // compared along with it.
    uint8_t* const pa = a[0] + 2 * S + 2;
    uint8_t* const pb = b[0] + 2 * S + 2;
    // The row goes with qp % 6, while qp itself is passed beside it: qp 28 uses row 4.
    const int32_t* mult = m4[qp % 6];
    switch (s.kind) {
    case AVCOR_SLOT_ADD4x4_DC:
        p.ref<avcor_add4x4_dc_fn>()(pa, S, dc[0]);
        p.fn<avcor_add4x4_dc_fn>()(pb, S, dc[0]);
        break;
    case AVCOR_SLOT_ADD8x8_DC:
        p.ref<avcor_add8x8_dc_fn>()(pa, S, dc);
        p.fn<avcor_add8x8_dc_fn>()(pb, S, dc);
        break;
    case AVCOR_SLOT_ADD4x4_LEVELS:
        levels(g, lv, 16, false, large);
        p.ref<avcor_add4x4_levels_fn>()(pa, S, lv, mult, qp);
        p.fn<avcor_add4x4_levels_fn>()(pb, S, lv, mult, qp);
        break;
    case AVCOR_SLOT_ADD8x8_LEVELS: {
        levels(g, lv, 64, first, large);
        const int32_t* const blocks[4] = {lv, lv + 16, lv + 32, lv + 48};
        // The coded mask is cut to one bit per 4x4 block handed over: 4 bits here, 16 for a 16x16
        // block and 8 for the two chroma planes.
        p.ref<avcor_add8x8_levels_fn>()(pa, S, blocks, mult, first, qp, dc, coded & 15);
        p.fn<avcor_add8x8_levels_fn>()(pb, S, blocks, mult, first, qp, dc, coded & 15);
        break;
    }
    case AVCOR_SLOT_ADD16x16_LEVELS:
        levels(g, lv, 256, first, large);
        p.ref<avcor_add16x16_levels_fn>()(pa, S, lv, mult, first, qp, dc, coded);
        p.fn<avcor_add16x16_levels_fn>()(pb, S, lv, mult, first, qp, dc, coded);
        break;
    default:  // both chroma planes
        levels(g, lv, 128, true, large);
        p.ref<avcor_add_chroma_levels_fn>()(pa, a[1] + 2 * S + 2, S, dcl, lv, mult, qp, coded & 0xff);
        p.fn<avcor_add_chroma_levels_fn>()(pb, b[1] + 2 * S + 2, S, dcl, lv, mult, qp, coded & 0xff);
        break;
    }
    avcor_cpu_emms();
    SAME(a, b);
    return "";
}

std::string check_clear_levels(const pair& p, const avcor_slot_info&, gen& g)
{
    int32_t a[24][16], b[24][16];
    for (int i = 0; i < 24; i++)
        for (int k = 0; k < 16; k++) a[i][k] = b[i][k] = g.i32() | 1;  // never 0, so that a missed block shows
    // Kept to 24 bits, the number of blocks in the array; edge rounds set them all.
    const uint32_t mask = g.edge ? 0xffffffu : g.r.next() & 0xffffffu;
    p.ref<avcor_clear_levels_fn>()(a, mask);
    p.fn<avcor_clear_levels_fn>()(b, mask);
    avcor_cpu_emms();
    SAME(a, b);
    return "";
}

// Four planes of 64 x 64 with the block's origin at (20, 20): every vector below reads inside them.
struct mc_planes {
    enum { S = 64 };
    uint8_t buf[4][S * S];
    // These point into buf of the same object, so a copied mc_planes would still refer to the
    // planes of its source.
    const uint8_t* planes[4];
    explicit mc_planes(gen& g)
    {
        for (auto& p : buf)
            for (auto& v : p) v = g.byte();
        for (int i = 0; i < 4; i++) planes[i] = buf[i] + 20 * S + 20;
    }
};

std::string check_mc(const pair& p, const avcor_slot_info& s, gen& g)
{
    mc_planes m(g);
    const int S = mc_planes::S;
    static const int sizes[3] = {4, 8, 16};
    uint8_t a[16 * 20], b[16 * 20];
    memset(a, 0xcc, sizeof a);
    memset(b, 0xcc, sizeof b);
    if (s.kind == AVCOR_SLOT_MC_LUMA || s.kind == AVCOR_SLOT_GET_REF) {
        const int w = sizes[g.r.range(0, 2)], h = sizes[g.r.range(0, 2)];
        // Luma vectors count quarter samples: -64 is 16 samples back, from column 20 to column 4,
        // and 63 takes a 16-wide block to about column 51 of 0 to 63. A wider range needs larger
        // planes.
        const int mvx = g.edge ? (g.r.next() & 1 ? 63 : -64) : g.r.range(-64, 63);
        const int mvy = g.edge ? (g.r.next() & 1 ? 63 : -64) : g.r.range(-64, 63);
        if (s.kind == AVCOR_SLOT_MC_LUMA) {
            p.ref<avcor_mc_luma_fn>()(m.planes, S, a, 20, mvx, mvy, w, h);
            p.fn<avcor_mc_luma_fn>()(m.planes, S, b, 20, mvx, mvy, w, h);
            avcor_cpu_emms();
            SAME(a, b);
            return "";
        }
        // A form may hand back a pointer into the planes or into the buffer it was given, and set
        // the stride to match. The two may choose differently, so only the w x h samples behind
        // the returned pointers are compared.
        int sa = 20, sb = 20;
        const uint8_t* ra = p.ref<avcor_get_ref_fn>()(m.planes, S, a, &sa, mvx, mvy, w, h);
        const uint8_t* rb = p.fn<avcor_get_ref_fn>()(m.planes, S, b, &sb, mvx, mvy, w, h);
        avcor_cpu_emms();
        for (int y = 0; y < h; y++)
            if (memcmp(ra + y * sa, rb + y * sb, (size_t)w)) return "block differs";
        return "";
    }
    if (s.kind == AVCOR_SLOT_AVG || s.kind == AVCOR_SLOT_AVG_WEIGHT) {
        // The destination must start equal in both copies, since the other block is averaged into
        // it.
        for (auto& v : a) v = g.byte();
        memcpy(b, a, sizeof a);
        const int weight = g.edge ? (g.r.next() & 1 ? 64 : -64) : g.r.range(-64, 128);
        if (s.kind == AVCOR_SLOT_AVG) {
            p.ref<avcor_pixel_avg_fn>()(a, 20, m.planes[1], S);
            p.fn<avcor_pixel_avg_fn>()(b, 20, m.planes[1], S);
        } else {
            p.ref<avcor_pixel_avg_weight_fn>()(a, 20, m.planes[1], S, weight);
            p.fn<avcor_pixel_avg_weight_fn>()(b, 20, m.planes[1], S, weight);
        }
        avcor_cpu_emms();
        SAME(a, b);
        return "";
    }
    // Chroma; every fourth vector whole-sample.
    const int cw = 2 << g.r.range(0, 2), ch = 2 << g.r.range(0, 2);
    int mvx = g.edge ? (g.r.next() & 1 ? 40 : -40) : g.r.range(-40, 40);
    int mvy = g.edge ? (g.r.next() & 1 ? 39 : -41) : g.r.range(-40, 40);
    // Chroma vectors count eighths of a sample, so clearing three bits leaves whole samples. It
    // rounds down for negative values as well: 39 becomes 32 and -41 becomes -48.
    if (g.r.range(0, 3) == 0) mvx &= ~7, mvy &= ~7;
    // Eight rows with a stride of 9: the widest block, 8, still leaves one guard column per row.
    uint8_t c[2][8 * 9];
    memset(c, 0xcc, sizeof c);
    if (s.kind == AVCOR_SLOT_MC_CHROMA) {
        p.ref<avcor_mc_chroma_fn>()(m.planes[0], S, a, 9, mvx, mvy, cw, ch);
        p.fn<avcor_mc_chroma_fn>()(m.planes[0], S, b, 9, mvx, mvy, cw, ch);
    } else {
        p.ref<avcor_mc_chroma2_fn>()(m.planes[0], m.planes[1], S, a, c[0], 9, mvx, mvy, cw, ch);
        p.fn<avcor_mc_chroma2_fn>()(m.planes[0], m.planes[1], S, b, c[1], 9, mvx, mvy, cw, ch);
        if (memcmp(c[0], c[1], sizeof c[0])) return "Cr differs";
    }
    avcor_cpu_emms();
    SAME(a, b);
    return "";
}

// The picture of a frame with its half-sample planes made through each table, then replicated into
// their borders as motion compensation reads them.
std::string check_halfpel(const pair& p, const avcor_slot_info&, gen& g)
{
    rng& r = g.r;
    // Now and then wider than one SSE2 strip of 768 columns.
    const int w = 16 * (r.range(0, 3) == 0 ? r.range(48, 52) : r.range(1, 5)), h = 16 * r.range(1, 3);
    luma_frame a(w, h), b(w, h);
    a.fill_random(r);
    const int mode = g.edge ? 1 + (int)(r.next() & 1) : r.range(0, 3);
    if (mode == 1 || mode == 2) {
        // Rows and columns of two extremes in period-6 patterns: every alignment of the taps' extremes
        // occurs, which carries the centre's intermediate sums to their limits. With 0 and 255 those
        // leave 16 bits; with values 252 apart they just stay inside. Half the time the arrangement of
        // the extremes itself, rotated and inverted at random: columns 1 0 1 1 0 1 (a horizontal sum at
        // a limit) over rows 0 1 0 0 1 0 (the signs of the centre's weights).
        const int lo = mode == 1 ? 0 : r.range(0, 3), hi = mode == 1 ? 255 : lo + 252;
        // With the six taps 1, -5, 20, 20, -5, 1, ones under the positive taps sum to 42 * 255 =
        // 10710, and the inverted row to -10 * 255 = -2550. The signs pattern inverts the rows
        // where the vertical tap is negative, so both limits add up in the centre.
        static const uint8_t top[6] = {1, 0, 1, 1, 0, 1}, signs[6] = {0, 1, 0, 0, 1, 0};
        const bool extreme = r.next() & 1;
        const int rc = r.range(0, 5), rr = r.range(0, 5), ic = (int)(r.next() & 1), ir = (int)(r.next() & 1);
        uint8_t col[6], row[6];
        for (int i = 0; i < 6; i++) {
            col[i] = (uint8_t)(extreme ? top[(i + rc) % 6] ^ ic : r.next() & 1);
            row[i] = (uint8_t)(extreme ? signs[(i + rr) % 6] ^ ir : r.next() & 1);
        }
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) a.plane(0)[y * a.stride + x] = (uint8_t)(col[x % 6] ^ row[y % 6] ? hi : lo);
        a.replicate(0, 0);
    } else if (mode == 3) {
        // Samples within a span of 252, the widest the SSE2 centre takes in 16 bits without a check.
        const int lo = r.range(0, 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) a.plane(0)[y * a.stride + x] = (uint8_t)(lo + r.range(0, 252));
        a.replicate(0, 0);
    }
    // Copies the whole buffer, not only the picture area, so both filters start from identical
    // input.
    memcpy(b.buf[0].data(), a.buf[0].data(), a.buf[0].size());
    avcor_frame_halfpel_filter(static_cast<const avcor_halfpel_table*>(p.ref_table), &a.f);
    avcor_frame_halfpel_filter(static_cast<const avcor_halfpel_table*>(p.fn_table), &b.f);
    avcor_cpu_emms();
    // Plane 0 is the input and is not compared. The others are compared as whole buffers, in the
    // order that names the first one to differ.
    for (int i = 1; i < 4; i++) {
        avcor_frame_expand_border_halfpel(&a.f);
        avcor_frame_expand_border_halfpel(&b.f);
        if (a.buf[i] != b.buf[i]) return i == 1 ? "horizontal plane differs" : i == 2 ? "vertical plane differs" : "centre plane differs";
    }
    return "";
}

// One plane over a block of 1-17 x 1-17 samples (the sizes motion compensation asks for and the rest).
std::string check_halfpel_filter(const pair& p, const avcor_slot_info&, gen& g)
{
    enum { S = 48 };
    // The margin of 8 samples before the block, and more after it, holds the filter's reach of 2
    // back and 3 ahead. The fill of 0xcc in the outputs exposes writes beyond w or h.
    uint8_t src[S * S], a[S * S], b[S * S];
    for (auto& v : src) v = g.byte();
    memset(a, 0xcc, sizeof a);
    memset(b, 0xcc, sizeof b);
    const int w = g.r.range(1, 17), h = g.r.range(1, 17);
    p.ref<avcor_halfpel_filter_fn>()(src + 8 * S + 8, S, a + 8 * S + 8, S, w, h);
    p.fn<avcor_halfpel_filter_fn>()(src + 8 * S + 8, S, b + 8 * S + 8, S, w, h);
    avcor_cpu_emms();
    SAME(a, b);
    return "";
}

// Quantises or dequantises in place. Odd qp values and edge rounds use full-range coefficients,
// the others stay within 300.
std::string check_quant(const pair& p, const avcor_slot_info& s, gen& g)
{
    int16_t a[64], b[64];
    const int qp = g.r.range(0, 51);
    for (int i = 0; i < 64; i++) a[i] = b[i] = g.edge || (qp & 1) ? g.i16() : (int16_t)g.r.range(-300, 300);
    if (s.kind == AVCOR_SLOT_DEQUANT) {
        int32_t m4[6][16], m8[6][64];
        multipliers(g, m4);
        for (int q = 0; q < 6; q++)
            for (int i = 0; i < 64; i++) m8[q][i] = g.r.range(1, 255) * norm8[q][class8[(i >> 3) & 3][i & 3]];
        typedef void (*dq4)(int16_t*, const int32_t (*)[16], int);
        typedef void (*dq8)(int16_t*, const int32_t (*)[64], int);
        // A width of 16 means a 4x4 block; any other takes the 8x8 signature with its 64
        // multipliers per row, so the two must not be mixed.
        if (s.width == 16) {
            p.ref<dq4>()(a, m4, qp);
            p.fn<dq4>()(b, m4, qp);
        } else {
            p.ref<dq8>()(a, m8, qp);
            p.fn<dq8>()(b, m8, qp);
        }
    } else {
        // The bias stays below one quantiser step: with shift 8 it is 0 to 255.
        const int shift = g.r.range(8, 20), bias = g.r.range(0, (1 << shift) - 1);
        if (s.kind == AVCOR_SLOT_QUANT) {
            int32_t mf[64];
            for (auto& v : mf) v = g.r.range(1, 65535);
            typedef void (*qf)(int16_t*, const int32_t*, int, int);
            p.ref<qf>()(a, mf, shift, bias);
            p.fn<qf>()(b, mf, shift, bias);
        } else {
            typedef void (*qd)(int16_t*, int, int, int);
            const int mf = g.r.range(1, 65535);
            p.ref<qd>()(a, mf, shift, bias);
            p.fn<qd>()(b, mf, shift, bias);
        }
    }
    avcor_cpu_emms();
    return memcmp(a, b, 2 * (size_t)s.width) ? "output differs" : "";
}

void thresholds(gen& g, int* alpha, int* beta, bool wide_beta)
{
    if (g.edge || g.r.range(0, 3) == 0) {
        // Outside the table: the forms must still agree.
        *alpha = (int)(g.r.next() % 2001) - 1000;
        *beta = (int)(g.r.next() % 2001) - 1000;
    } else {
        *alpha = g.r.range(0, 255);
        *beta = g.r.range(0, wide_beta ? 255 : 18);
    }
}

// Full-range noise, smooth, near-flat steps at the given spacing.
void deblock_samples(gen& g, uint8_t* p, int n, int s, int step)
{
    const int kind = g.r.range(0, 2), base = g.r.byte();
    for (int i = 0; i < n; i++) {
        const int x = i % s;
        // Edge rounds are always noise. For the steps, a base of 100 and a step of 4 put columns
        // 0-3 near 100 and columns 4-7 near 106, each within 2. A base near 0 or 255 can leave the
        // byte range, hence the clip.
        const int v = kind == 0 || g.edge ? g.byte()
                      : kind == 1         ? base + g.r.range(-12, 12)
                                          : base + (x / step % 2 ? 6 : 0) + g.r.range(-2, 2);
        p[i] = (uint8_t)clip1(v);
    }
}

std::string check_deblock(const pair& p, const avcor_slot_info& s, gen& g)
{
    enum { S = 32 };
    uint8_t a[S * S], b[S * S];
    // A step of 12 puts a jump of 6 at column 12, exactly on the vertical edge filtered below,
    // small enough for many thresholds to let the filter act.
    deblock_samples(g, a, S * S, S, 12);
    memcpy(b, a, sizeof a);
    int alpha, beta;
    thresholds(g, &alpha, &beta, g.r.next() & 1);
    int8_t tc0[4];
    // Edge rounds and one in five of the others take any int8 value, the rest -1 to 26.
    for (auto& v : tc0) v = (int8_t)(g.edge || g.r.range(0, 4) == 0 ? g.r.next() : g.r.range(-1, 26));
    if (s.kind == AVCOR_SLOT_DEBLOCK) {
        p.ref<avcor_deblock_fn>()(a + 12 * S + 12, S, alpha, beta, tc0);
        p.fn<avcor_deblock_fn>()(b + 12 * S + 12, S, alpha, beta, tc0);
    } else {
        p.ref<avcor_deblock_intra_fn>()(a + 12 * S + 12, S, alpha, beta);
        p.fn<avcor_deblock_intra_fn>()(b + 12 * S + 12, S, alpha, beta);
    }
    avcor_cpu_emms();
    SAME(a, b);
    return "";
}

// Strengths of the middle macroblock of a 3x3 patch of syntax arrays, neighbours present or not: vectors
// near the threshold of 4 and full-range, a few references, coefficients in about one block of four, and
// macroblocks of one motion.
std::string check_strengths(const pair& p, const avcor_slot_info&, gen& g)
{
    enum { B4 = 12, B8 = 6 };
    rng& r = g.r;
    int16_t mv[B4 * B4][2];
    int32_t ref[B8 * B8];
    uint8_t nz[9 * 24];
    const int base = r.range(-40, 40), kind = r.range(0, 7);
    // Components lie within 5 of a common base, so two of them differ by at most 10, which falls
    // on both sides of the threshold.
    for (auto& v : mv)
        for (auto& c : v) c = (int16_t)(g.edge || kind == 3 ? g.i16() : base + r.range(-5, 5));
    for (auto& v : ref) v = kind == 0 ? 7 : r.range(-1, 2);
    for (auto& v : nz) v = (uint8_t)(r.range(0, 3) ? 0 : r.range(1, 16));
    if (kind == 5) {  // one vector and reference, no coefficients: inner edges all 0
        for (int y = 4; y < 8; y++)
            for (int x = 4; x < 8; x++) memcpy(mv[y * B4 + x], mv[4 * B4 + 4], sizeof mv[0]);
        ref[2 * B8 + 3] = ref[3 * B8 + 2] = ref[3 * B8 + 3] = ref[2 * B8 + 2];
        memset(nz + 4 * 24, 0, 16);
    }
    avcor_bs_input in;
    // Nine macroblocks of 24 counts in raster order: 4 is the middle one, 3 its left neighbour and
    // 1 the one above. An absent neighbour gets the middle's own pointer, so it stays valid to
    // read.
    in.nz = nz + 4 * 24;
    in.left = (int32_t)(r.next() & 1);
    in.top = (int32_t)(r.next() & 1);
    in.nz_left = in.left ? nz + 3 * 24 : in.nz;
    in.nz_top = in.top ? nz + 1 * 24 : in.nz;
    in.mv = mv + 4 * B4 + 4;
    in.ref = ref + 2 * B8 + 2;
    in.mv_stride = B4;
    in.ref_stride = B8;
    uint8_t a[32], b[32];
    // Strengths a form fails to write keep 0xee, and so differ from those the other form did
    // write.
    memset(a, 0xee, sizeof a);
    memset(b, 0xee, sizeof b);
    const uint32_t ma = p.ref<avcor_deblock_strengths_fn>()(&in, a), mb = p.fn<avcor_deblock_strengths_fn>()(&in, b);
    avcor_cpu_emms();
    SAME(a, b);
    return ma == mb ? "" : "mask differs";
}

// A macroblock's edges: strengths of intra, coded and moving macroblocks, outer edges present or not,
// thresholds in and outside the tables. Each form gets its own table, as the decoder calls it.
std::string check_deblock_mb(const pair& p, const avcor_slot_info&, gen& g)
{
    enum { LS = 32, CS = 24 };
    rng& r = g.r;
    uint8_t a[3][LS * LS], b[3][LS * LS];
    for (int i = 0; i < 3; i++) deblock_samples(g, a[i], LS * LS, i ? CS : LS, i ? 4 : 8);
    memcpy(b, a, sizeof a);
    uint8_t bs[32];
    const int mbkind = r.range(0, 3);  // intra, intra neighbours, inter, inter with zero inner edges
    for (auto& v : bs) v = (uint8_t)(mbkind == 0 ? 3 : r.range(0, 2));
    // Bytes 0-3 and 16-19 are the outer left and top edges; the other twelve of each half are
    // inner edges. The order matters: intra kinds overwrite the outer edges with 4 before the mask
    // is built.
    if (mbkind == 3) memset(bs + 4, 0, 12), memset(bs + 20, 0, 12);
    if (mbkind <= 1) memset(bs, 4, 4), memset(bs + 16, 4, 4);
    uint32_t mask = 0;
    // Bit i is set when strength i is not 0, so a strength of 2 at index 5 sets 0x20. The lines
    // below then clear outer bits but leave the strengths, so a form that ignores the mask is
    // found out.
    for (int i = 0; i < 32; i++) mask |= bs[i] ? 1u << i : 0;
    if (r.next() & 1) mask &= ~0xfu;  // no left edge
    if (r.next() & 1) mask &= ~0xf0000u;
    avcor_edge_params par[3];
    for (auto& t : par) {
        int alpha, beta;
        thresholds(g, &alpha, &beta, r.next() & 1);
        t.alpha = alpha;
        t.beta = beta;
        thresholds(g, &alpha, &beta, r.next() & 1);
        t.calpha = alpha;
        t.cbeta = beta;
        // Chroma limits sit one above luma ones, as in the standard: -1 and 0 here, then 0 to 25
        // and 1 to 26.
        t.tc0[0] = -1;
        t.ctc[0] = 0;
        const bool wild = g.edge || r.range(0, 4) == 0;
        for (int i = 1; i < 4; i++) {
            t.tc0[i] = (int8_t)(wild ? r.next() : r.range(0, 25));
            t.ctc[i] = (int8_t)(wild ? r.next() : r.range(1, 26));
        }
    }
    const avcor_edge_params* pp[3] = {&par[0], &par[1], &par[2]};
    uint8_t* da[3] = {a[0] + 8 * LS + 8, a[1] + 8 * CS + 8, a[2] + 8 * CS + 8};
    uint8_t* db[3] = {b[0] + 8 * LS + 8, b[1] + 8 * CS + 8, b[2] + 8 * CS + 8};
    p.ref<avcor_deblock_mb_fn>()((const avcor_deblock_table*)p.ref_table, da, LS, CS, bs, mask, pp);
    p.fn<avcor_deblock_mb_fn>()((const avcor_deblock_table*)p.fn_table, db, LS, CS, bs, mask, pp);
    avcor_cpu_emms();
    SAME(a, b);
    return "";
}

// Each check tells its kinds apart itself, and check_levels and check_mc treat a kind they do not
// name as chroma. A new kind therefore needs a branch in the check as well as a case here. A null
// result makes check_table report the slot rather than skip it.
check_fn checker(int kind)
{
    switch (kind) {
    case AVCOR_SLOT_PREDICT: case AVCOR_SLOT_PREDICT8x8: return check_predict;
    case AVCOR_SLOT_PIXEL_CMP: return check_pixel_cmp;
    case AVCOR_SLOT_SUB_DCT: return check_sub_dct;
    case AVCOR_SLOT_ADD_IDCT: return check_add_idct;
    case AVCOR_SLOT_DC_TRANSFORM: return check_dc_transform;
    case AVCOR_SLOT_ADD4x4_DC: case AVCOR_SLOT_ADD8x8_DC: case AVCOR_SLOT_ADD4x4_LEVELS: case AVCOR_SLOT_ADD8x8_LEVELS:
    case AVCOR_SLOT_ADD16x16_LEVELS: case AVCOR_SLOT_ADD_CHROMA_LEVELS: return check_levels;
    case AVCOR_SLOT_CLEAR_LEVELS: return check_clear_levels;
    case AVCOR_SLOT_MC_LUMA: case AVCOR_SLOT_GET_REF: case AVCOR_SLOT_MC_CHROMA: case AVCOR_SLOT_MC_CHROMA2:
    case AVCOR_SLOT_AVG: case AVCOR_SLOT_AVG_WEIGHT: return check_mc;
    case AVCOR_SLOT_HALFPEL_PLANES: return check_halfpel;
    case AVCOR_SLOT_HALFPEL_FILTER: return check_halfpel_filter;
    case AVCOR_SLOT_QUANT: case AVCOR_SLOT_QUANT_DC: case AVCOR_SLOT_DEQUANT: return check_quant;
    case AVCOR_SLOT_DEBLOCK: case AVCOR_SLOT_DEBLOCK_INTRA: return check_deblock;
    case AVCOR_SLOT_DEBLOCK_STRENGTHS: return check_strengths;
    case AVCOR_SLOT_DEBLOCK_MB: return check_deblock_mb;
    default: return nullptr;
    }
}

std::string fault(const avcor_table_info& t, const char* slot, uint32_t flags, const std::string& what)
{
    // Longer text is cut off at 199 characters by snprintf.
    char b[200];
    snprintf(b, sizeof b, "%s.%s (cpu_flags 0x%x): %s", t.name, slot, (unsigned)flags, what.c_str());
    return b;
}

// The flag sets to fill the tables with: each flag of cpu_flags alone and with those below it.
std::vector<uint32_t> flag_sets(uint32_t cpu_flags)
{
    std::vector<uint32_t> sets;
    // For flags 0xb the sets are 1, 2, 3, 8 and 0xb. Testing bit for 0 ends the loop when the top
    // bit is shifted out, where the second condition alone would hold forever. Zero flags give no
    // sets.
    for (uint32_t bit = 1; bit && bit <= cpu_flags; bit <<= 1) {
        if (!(cpu_flags & bit)) continue;
        for (uint32_t f : {bit, cpu_flags & (2 * bit - 1)}) {
            bool seen = false;
            for (uint32_t s : sets) seen |= s == f;
            if (!seen) sets.push_back(f);
        }
    }
    return sets;
}

std::string check_table(const avcor_table_info& t, uint32_t flags, int rounds, simd_tamper_fn tamper)
{
    // The slots cover the table without gaps, so that none escapes the walk.
    std::vector<char> covered(t.size, 0);
    // Counts how many slots claim each byte. A count of 0 is a gap and 2 an overlap; bytes of a
    // slot beyond the table are not counted.
    for (int i = 0; i < t.slot_count; i++)
        for (uint32_t k = 0; k < sizeof(void*); k++)
            if (t.slots[i].offset + k < t.size) covered[t.slots[i].offset + k]++;
    for (uint32_t k = 0; k < t.size; k++)
        if (covered[k] != 1) return fault(t, "?", flags, "slot descriptions leave out or overlap byte " + std::to_string(k));
    // Zeroed first, so a slot that init does not fill reads as null below.
    std::vector<unsigned char> ref(t.size, 0), fn(t.size, 0);
    t.init(0, ref.data());
    t.init(flags, fn.data());
    // Lets the caller alter the candidate table after init and before the comparison; a null hook
    // leaves it as it is.
    if (tamper) tamper(t.name, flags, fn.data());
    for (int i = 0; i < t.slot_count; i++) {
        const avcor_slot_info& s = t.slots[i];
        void* f;
        memcpy(&f, fn.data() + s.offset, sizeof f);
        if (!f) return fault(t, s.name, flags, "left unfilled by init");
        // The candidate is the portable function itself, so there is nothing to compare.
        if (!memcmp(ref.data() + s.offset, fn.data() + s.offset, sizeof f)) continue;
        const check_fn c = checker(s.kind);
        if (!c) return fault(t, s.name, flags, "no check for its kind");
        // The seed depends only on slot and flags, so a rerun with the same tables repeats the
        // same cases, and a reported case number can be reached again.
        rng r(1000 + 7 * (uint64_t)i + flags);
        const pair p = {ref.data(), fn.data(), s.offset};
        for (int k = 0; k < rounds; k++) {
            // Cases 0, 3, 6 and so on are the edge rounds.
            gen g = {r, k % 3 == 0};
            const std::string e = c(p, s, g);
            if (!e.empty()) return fault(t, s.name, flags, e + " (case " + std::to_string(k) + ")");
        }
    }
    return "";
}

}  // namespace

std::string simd_diff_run(uint32_t cpu_flags, int rounds, simd_tamper_fn tamper)
{
    int count = 0;
    const avcor_table_info* tables = avcor_dsp_tables(&count);
    std::vector<uint32_t> sets = flag_sets(cpu_flags);
    // Put first, so a gap in the portable tables is reported before they serve as the reference.
    sets.insert(sets.begin(), 0u);  // the portable tables must be complete too
    for (uint32_t flags : sets)
        for (int i = 0; i < count; i++) {
            // One round is 100 cases per differing slot, 34 of them edge rounds. With 0 rounds
            // only the layout and the filling of the tables are checked.
            const std::string e = check_table(tables[i], flags, 100 * rounds, tamper);
            if (!e.empty()) return e;
        }
    return "";
}
