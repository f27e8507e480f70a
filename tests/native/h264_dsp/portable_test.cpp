// The portable processing functions against the standard's equations written out in the tests.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <vector>
#include "avcor_decoder.h"
#include "dsp_test_util.h"

using namespace dsp_test;

namespace {

// Rows follow QP % 6, columns the number of odd coordinates in the raster index: 0 for both even,
// 1 for one odd, 2 for both odd. Index 5 is x 1, y 1, so at QP 23 it takes row 5, column 2: 29.
const int norm4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20}, {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};

// The scale table handed to the dequant functions: norm4 times the flat weight 16, indexed by QP %
// 6 and raster position. Position 0 at QP 0 holds 160, position 5 at QP 23 holds 464.
struct flat_matrix {
    int32_t m[6][16];
    flat_matrix()
    {
        for (int q = 0; q < 6; q++)
            for (int i = 0; i < 16; i++) m[q][i] = 16 * norm4[q][(i & 1) + ((i >> 2) & 1)];
    }
};

// Clause 8.5.12.1 with a flat list, in unbounded arithmetic.
long ref_dequant(int c, int qp, int i)
{
    // The same product flat_matrix stores, worked out again here so that the expected value does
    // not depend on the table passed to the tested function.
    const long ls = 16 * norm4[qp % 6][(i & 1) + ((i >> 2) & 1)];
    // Multiplying by the power of two, not shifting the product, keeps negative coefficients well
    // defined.
    if (qp >= 24) return c * ls * (1L << (qp / 6 - 4));
    // Below QP 24 the scale shifts right and rounds by half: QP 0 adds 8 and shifts by 4, QP 18 to
    // 23 add 1 and shift by 1. The shift floors, so a negative half rounds towards plus infinity.
    return (c * ls + (1 << (3 - qp / 6))) >> (4 - qp / 6);
}

}  // namespace

// Compares 200 random blocks at each QP from 0 to 51 with ref_dequant. Only coefficients whose
// result fits 16 bits are used; the next test covers results that do not.
TEST(Dequant, MatchesTheStandardWhereTheResultFits)
{
    const flat_matrix fm;
    rng r(1);
    for (int qp = 0; qp <= 51; qp++)
        for (int n = 0; n < 200; n++) {
            int16_t c[16];
            long want[16];
            for (int i = 0; i < 16; i++) {
                // Redraws until the result fits. At QP 51 the range is -16 to 16, but position 5
                // scales by 368 * 16 = 5888, so 6 already gives 35328 and is drawn again. The loop
                // can end at any QP, as 0 is in the range.
                do {
                    c[i] = (int16_t)r.range(-4096 >> (qp / 6), 4096 >> (qp / 6));
                    want[i] = ref_dequant(c[i], qp, i);
                } while (want[i] < -32768 || want[i] > 32767);
            }
            avcor_dequant_4x4(c, fm.m, qp);
            for (int i = 0; i < 16; i++) ASSERT_EQ(c[i], want[i]) << "qp " << qp << " pos " << i;
        }
}

// Hand-worked values at the points where the shift changes direction, then the two different
// behaviours once a result leaves 16 bits.
TEST(Dequant, RoundingShiftsAndRangeRules)
{
    const flat_matrix fm;
    int16_t c[16] = {1, 0, 0, 0, 0, 100};
    avcor_dequant_4x4(c, fm.m, 0);  // q 0: (c*160 + 8) >> 4
    EXPECT_EQ(c[0], (160 + 8) >> 4);
    int16_t d[16] = {};
    d[5] = 100;  // both coordinates odd, QP 23: M = 464, the product exceeds 16 bits
    avcor_dequant_4x4(d, fm.m, 23);
    // 46400 would not fit a signed 16-bit intermediate, yet the halved result, 23200, does. The
    // product therefore has to be formed in more than 16 bits.
    EXPECT_EQ(d[5], (100 * 464 + 1) >> 1);
    int16_t e[16] = {3};
    avcor_dequant_4x4(e, fm.m, 24);  // q 4: no rounding, no shift
    EXPECT_EQ(e[0], 3 * 160);
    // Out of range: a right-shifting scale saturates, a left-shifting one keeps the low 16 bits.
    int16_t s[16] = {32767, -32768};
    // At QP 0 the exact results are 327670 for position 0 (scale 160) and -425984 for position 1
    // (scale 208), both far outside 16 bits.
    avcor_dequant_4x4(s, fm.m, 0);
    EXPECT_EQ(s[0], 32767);
    EXPECT_EQ(s[1], -32768);
    int16_t w[16] = {1000};
    avcor_dequant_4x4(w, fm.m, 51);  // 1000 x 224 x 2^4
    // The product is 3584000, whose low 16 bits are 45056, read as -20480. The casts spell out
    // that wrap; a saturating version would give 32767 and fail.
    EXPECT_EQ(w[0], (int16_t)(uint16_t)(1000 * 224 * 16));
}

// DC blocks scale each entry by the position 0 value of the matrix, so equal inputs must give
// equal outputs across the block.
TEST(Dequant, DcScalings)
{
    const flat_matrix fm;
    // Luma DC rounds and shifts right below QP 36: at QP 0, (3 * 160 + 32) >> 6 = 8 and (-480 +
    // 32) >> 6 = -7. At QP 35 the scale is 288, and -1 gives -287 >> 1 = -144. From QP 36 it
    // shifts left: 1 at QP 51 gives 224 * 4.
    struct { int qp, in, out; } luma[] = {{0, 3, 8}, {0, -3, -7}, {35, -1, -144}, {35, 1, 144}, {36, 2, 320}, {51, 1, 224 * 4}};
    for (auto& t : luma) {
        int16_t b[16];
        for (int i = 0; i < 16; i++) b[i] = (int16_t)t.in;
        avcor_dequant_4x4_dc(b, fm.m, t.qp);
        for (int i = 0; i < 16; i++) EXPECT_EQ(b[i], t.out) << "qp " << t.qp << " in " << t.in;
    }
    // Chroma DC has no rounding term: the scaled value is shifted left by QP / 6, then right by 5.
    // At QP 1 the scale is 176, so 1 gives 5 and -1 gives -6, because the shift floors.
    struct { int qp, in, out; } chroma[] = {{1, 1, 5}, {1, -1, -6}, {30, 1, 160}, {39, 3, 3 * 224 * 2}};
    for (auto& t : chroma) {
        int16_t b[4] = {(int16_t)t.in, (int16_t)t.in, (int16_t)t.in, (int16_t)t.in};
        avcor_dequant_2x2_dc(b, fm.m, t.qp);
        for (int i = 0; i < 4; i++) EXPECT_EQ(b[i], t.out) << "qpc " << t.qp;
    }
}

namespace {
// Clause 8.5.12.2 in 32 bits: rows, then columns, (x + 32) >> 6.
void ref_idct_add(uint8_t* dst, int stride, const int16_t* d)
{
    // f holds the row results and g the column results. The order matters: the >> 1 on the odd
    // inputs drops a bit, so columns first can differ by one in the output.
    int f[16], g[16];
    for (int y = 0; y < 4; y++) {
        const int d0 = d[4 * y], d1 = d[4 * y + 1], d2 = d[4 * y + 2], d3 = d[4 * y + 3];
        const int e0 = d0 + d2, e1 = d0 - d2, e2 = (d1 >> 1) - d3, e3 = d1 + (d3 >> 1);
        f[4 * y] = e0 + e3;
        f[4 * y + 1] = e1 + e2;
        f[4 * y + 2] = e1 - e2;
        f[4 * y + 3] = e0 - e3;
    }
    // The same butterfly as for the rows, applied down each column of f.
    for (int x = 0; x < 4; x++) {
        const int f0 = f[x], f1 = f[4 + x], f2 = f[8 + x], f3 = f[12 + x];
        const int g0 = f0 + f2, g1 = f0 - f2, g2 = (f1 >> 1) - f3, g3 = f1 + (f3 >> 1);
        g[x] = g0 + g3;
        g[4 + x] = g1 + g2;
        g[8 + x] = g1 - g2;
        g[12 + x] = g0 - g3;
    }
    for (int i = 0; i < 16; i++) {
        uint8_t& s = dst[(i / 4) * stride + i % 4];
        // The residual is rounded by 32, shifted by 6 and only then added to the prediction; the
        // clip applies to the sum.
        s = (uint8_t)clip1(s + ((g[i] + 32) >> 6));
    }
}
}  // namespace

// Compares the 4x4 inverse transform with ref_idct_add on random residuals and predictions, half
// of them in a range of 255 and half in 2047.
TEST(Transform, Idct4x4MatchesTheStandard)
{
    rng r(2);
    for (int n = 0; n < 20000; n++) {
        // Two copies, so the reference still has its input whatever the tested function does to
        // its own block.
        int16_t c[16], c2[16];
        const int lim = n % 2 ? 2047 : 255;
        for (int i = 0; i < 16; i++) c[i] = c2[i] = (int16_t)r.range(-lim, lim);
        // Rows are 8 bytes wide for a 4-wide block. The spare four columns are compared too, so a
        // write to the right of the block fails the test.
        uint8_t a[4 * 8], b[4 * 8];
        for (int i = 0; i < 32; i++) a[i] = b[i] = r.byte();
        avcor_add4x4_idct(a, 8, c);
        ref_idct_add(b, 8, c2);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << n;
    }
}

// Fixed cases for the transform order and for clipping at both ends, then the 8x8 and 16x16 forms
// that place several 4x4 blocks.
TEST(Transform, RowsBeforeColumnsClippingAndZeroBlocks)
{
    int16_t c[16] = {};
    // With rows first, row 1 becomes 63, 31, -31, -63. Column 3 then halves -63 to -32, which puts
    // +32 at x 3, y 2: (32 + 32) >> 6 = 1, hence 101. Column 2 puts 31 at x 2, y 3, which rounds
    // to 0, hence 100. Columns first would swap these two.
    c[5] = 63;  // x 1, y 1
    uint8_t s[16];
    memset(s, 100, sizeof s);
    avcor_add4x4_idct(s, 4, c);
    EXPECT_EQ(s[2 * 4 + 3], 101);
    EXPECT_EQ(s[3 * 4 + 2], 100);
    EXPECT_EQ(s[0], 101);
    EXPECT_EQ(s[15], 101);
    EXPECT_EQ(s[3], 99);
    EXPECT_EQ(s[12], 99);

    // A DC of 2000 adds (2000 + 32) >> 6 = 31, taking 250 past 255; -2000 adds -31, taking 5 below
    // 0. The results must clip, not wrap.
    int16_t big[16] = {2000};
    uint8_t lo[16], hi[16];
    memset(lo, 250, 16);
    avcor_add4x4_idct(lo, 4, big);
    for (uint8_t v : lo) EXPECT_EQ(v, 255);
    big[0] = -2000;
    memset(hi, 5, 16);
    avcor_add4x4_idct(hi, 4, big);
    for (uint8_t v : hi) EXPECT_EQ(v, 0);

    // Compositions place their blocks; all-zero blocks change nothing.
    rng r(3);
    uint8_t pic[16 * 16], copy[16 * 16];
    for (auto& v : pic) v = r.byte();
    memcpy(copy, pic, sizeof pic);
    int16_t zeros[256] = {};
    avcor_add16x16_idct(pic, 16, zeros);
    avcor_add8x8_idct(pic, 16, zeros);
    EXPECT_EQ(0, memcmp(pic, copy, sizeof pic));
    // Column and row of each coefficient block in units of 4 samples. Blocks go through one 8x8
    // quadrant before the next: block 6 lies at x 8, y 4.
    static const int bx[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
    static const int by[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};
    int16_t blocks[256];
    for (auto& v : blocks) v = (int16_t)r.range(-300, 300);
    int16_t b2[256];
    memcpy(b2, blocks, sizeof b2);
    avcor_add16x16_idct(pic, 16, blocks);
    // pic and copy are still equal here, as the zero blocks left pic unchanged, so both sides
    // start from the same prediction.
    for (int b = 0; b < 16; b++) ref_idct_add(copy + 4 * by[b] * 16 + 4 * bx[b], 16, b2 + 16 * b);
    EXPECT_EQ(0, memcmp(pic, copy, sizeof pic));
}

// The DC-only shortcuts must give the same samples as the full transform run on blocks whose other
// coefficients are 0.
TEST(Transform, DcOnlyAddsEqualTheFullTransform)
{
    rng r(11);
    for (int k = 0; k < 200; k++) {
        uint8_t a[8 * 8], b[8 * 8];
        for (auto& v : a) v = r.byte();
        memcpy(b, a, sizeof a);
        int16_t dc[4], full[4 * 16] = {};
        // The DC of block i sits at index 16 * i of the full array. The second hundred rounds use
        // the whole 16-bit range, where adding the rounding 32 to a value such as 32767 no longer
        // fits 16 bits.
        for (int i = 0; i < 4; i++) dc[i] = full[16 * i] = k < 100 ? (int16_t)r.range(-2000, 2000) : r.i16();
        avcor_add8x8_dc(a, 8, dc);
        avcor_add8x8_idct(b, 8, full);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << k;
        int16_t one[16] = {dc[2]};
        // Adds to the upper right 4x4 block, on top of the samples left by the 8x8 step; both
        // buffers were just shown to be equal.
        avcor_add4x4_dc(a + 4, 8, dc[2]);
        avcor_add4x4_idct(b + 4, 8, one);
        ASSERT_EQ(0, memcmp(a, b, sizeof a)) << k;
    }
}

// The DC transforms carry no scaling of their own: a lone 1 in the first entry spreads as 1 to
// each output, and any shift is left to the dequant step.
TEST(Transform, DcTransforms)
{
    int16_t d[16] = {1};
    avcor_idct4x4dc(d);
    for (int v : d) EXPECT_EQ(v, 1);
    int16_t e[4] = {1, 0, 0, 0};
    avcor_dct2x2dc(e);
    for (int v : e) EXPECT_EQ(v, 1);
    int16_t f[4] = {5, 3, 2, 1};  // a+b+c+d, a-b+c-d, a+b-c-d, a-b-c+d
    avcor_dct2x2dc(f);
    EXPECT_EQ(f[0], 11);
    EXPECT_EQ(f[1], 3);
    EXPECT_EQ(f[2], 5);
    EXPECT_EQ(f[3], 1);
    // f = A c A against the matrix product.
    rng r(4);
    // A equals its own transpose, so the product A c A needs no separate transposed matrix.
    static const int A[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
    int16_t c[16];
    // The limit of 2000 keeps the sum of 16 terms within 32000, so the 16-bit output holds it
    // without wrapping.
    for (auto& v : c) v = (int16_t)r.range(-2000, 2000);
    int want[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            int s = 0;
            for (int k = 0; k < 4; k++)
                for (int l = 0; l < 4; l++) s += A[i][k] * c[4 * k + l] * A[l][j];
            want[4 * i + j] = s;
        }
    avcor_idct4x4dc(c);
    for (int i = 0; i < 16; i++) EXPECT_EQ(c[i], want[i]);
    // The 8x8 pair: a constant difference of 1 gives DC 64, and the inverse of that restores it.
    uint8_t a[64], b[64];
    memset(a, 11, 64);
    memset(b, 10, 64);
    int16_t t8[64];
    avcor_sub8x8_dct8(t8, a, 8, b, 8);
    // The 64 differences of 1 add up to 64 in the DC, and a constant block has nothing in the
    // other 63 coefficients.
    EXPECT_EQ(t8[0], 64);
    for (int i = 1; i < 64; i++) EXPECT_EQ(t8[i], 0);
}

TEST(Intra, PlaneAndDcCases)
{
    enum { S = 32 };
    uint8_t buf[S * S] = {};
    // Leaves one row above and one column to the left of the block for the neighbours, with the
    // corner at blk[-S - 1].
    uint8_t* blk = buf + S + 1;
    // Only the right half of the top row is bright, so V is 0 and H is 36 * 255 = 9180. That gives
    // b = 717 and a = 4080, and for x 2 (4080 - 5 * 717 + 16) >> 5 = 15, as in the table below.
    // Every row is the same because c is 0.
    for (int x = 8; x < 16; x++) blk[x - S] = 255;
    avcor_predict_16x16_plane(blk, S);
    const uint8_t row[16] = {0, 0, 15, 38, 60, 83, 105, 128, 150, 172, 195, 217, 240, 255, 255, 255};
    for (int y = 0; y < 16; y++) EXPECT_EQ(0, memcmp(blk + y * S, row, 16)) << y;

    // Plane against the closed formula on random neighbours (16x16 and chroma).
    rng r(5);
    for (int n = 0; n < 200; n++) {
        for (auto& v : buf) v = r.byte();
        // H and V are differences mirrored around the middle of the top row and left column. At i
        // = 7 both reach index -1, the shared corner sample. The prediction writes inside the
        // block only, so the neighbours keep these values.
        int H = 0, V = 0;
        for (int i = 0; i < 8; i++) {
            H += (i + 1) * (blk[8 + i - S] - blk[6 - i - S]);
            V += (i + 1) * (blk[(8 + i) * S - 1] - blk[(6 - i) * S - 1]);
        }
        const int a = 16 * (blk[15 * S - 1] + blk[15 - S]), b = (5 * H + 32) >> 6, c = (5 * V + 32) >> 6;
        avcor_predict_16x16_plane(blk, S);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++)
                ASSERT_EQ(blk[y * S + x], clip1((a + b * (x - 7) + c * (y - 7) + 16) >> 5));
        for (auto& v : buf) v = r.byte();
        H = V = 0;
        for (int i = 0; i < 4; i++) {
            H += (i + 1) * (blk[4 + i - S] - blk[2 - i - S]);
            V += (i + 1) * (blk[(4 + i) * S - 1] - blk[(2 - i) * S - 1]);
        }
        // The chroma plane has four difference terms instead of eight, weights them by 34 instead
        // of 5, and is centred on x 3, y 3.
        const int ac = 16 * (blk[7 * S - 1] + blk[7 - S]), bc = (34 * H + 32) >> 6, cc = (34 * V + 32) >> 6;
        avcor_predict_chroma_plane(blk, S);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) ASSERT_EQ(blk[y * S + x], clip1((ac + bc * (x - 3) + cc * (y - 3) + 16) >> 5));
    }

    // Chroma DC: only the top-right quadrant's top samples bright.
    memset(buf, 0, sizeof buf);
    // Each quadrant has its own rule. The top right one uses only the samples above it, giving
    // 200, where an average with the dark left side would give 100. The bottom left uses only the
    // left side, giving 0. The bottom right averages both: (4 * 200 + 4) >> 3 = 100.
    for (int x = 4; x < 8; x++) blk[x - S] = 200;
    avcor_predict_chroma_dc(blk, S);
    EXPECT_EQ(blk[0], 0);
    EXPECT_EQ(blk[4], 200);
    EXPECT_EQ(blk[4 * S], 0);
    EXPECT_EQ(blk[4 * S + 4], 100);

    avcor_predict_4x4_table t4;
    avcor_predict_16x16_table t16;
    avcor_predict_chroma_table tc;
    avcor_predict_4x4_init(0, &t4);
    avcor_predict_16x16_init(0, &t16);
    avcor_predict_chroma_init(0, &tc);
    for (auto& v : buf) v = r.byte();
    // The three DC 128 predictions go to separate places in the buffer: 16x16 at blk, chroma to
    // its right, 4x4 below it. One random fill therefore serves them all.
    t16.slot[AVCOR_I16_DC_128](blk, S);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) EXPECT_EQ(blk[y * S + x], 128);
    tc.slot[AVCOR_ICH_DC_128](blk + 16, S);
    t4.slot[AVCOR_I4_DC_128](blk + 16 * S, S);
    EXPECT_EQ(blk[16 + 7 * S + 7], 128);
    EXPECT_EQ(blk[19 * S + 3], 128);
}

// Spot checks of samples where the six directional modes change formula: the corners, the end of
// the neighbour rows and the turn around the top-left sample. The next test covers the rest of
// each block.
TEST(Intra, FourByFourDirectionalModes)
{
    enum { S = 16 };
    rng r(6);
    for (int n = 0; n < 500; n++) {
        uint8_t buf[S * 8];
        for (auto& v : buf) v = r.byte();
        uint8_t* b = buf + S + 1;
        int t[8], l[4];
        // The top row has eight samples because the down-left and vertical-left modes read the
        // four above and to the right. Neighbours are saved once: each mode overwrites only the
        // 4x4 block, so the next sees the same ones.
        for (int i = 0; i < 8; i++) t[i] = b[i - S];
        for (int i = 0; i < 4; i++) l[i] = b[i * S - 1];
        const int lt = b[-S - 1];
        avcor_predict_4x4_hu(b, S);
        // Horizontal-up runs out of left samples here and repeats the last one.
        EXPECT_EQ(b[2 * S + 2], l[3]);
        EXPECT_EQ(b[2 * S + 3], l[3]);
        for (int x = 0; x < 4; x++) EXPECT_EQ(b[3 * S + x], l[3]);
        EXPECT_EQ(b[2 * S + 1], (l[2] + 3 * l[3] + 2) >> 2);
        EXPECT_EQ(b[0], (l[0] + l[1] + 1) >> 1);
        avcor_predict_4x4_ddl(b, S);
        // There is no ninth top sample, so the last one counts three times.
        EXPECT_EQ(b[3 * S + 3], (t[6] + 3 * t[7] + 2) >> 2);
        EXPECT_EQ(b[0], (t[0] + 2 * t[1] + t[2] + 2) >> 2);
        avcor_predict_4x4_ddr(b, S);
        EXPECT_EQ(b[0], (t[0] + 2 * lt + l[0] + 2) >> 2);
        EXPECT_EQ(b[3], (t[1] + 2 * t[2] + t[3] + 2) >> 2);
        EXPECT_EQ(b[3 * S], (l[3] + 2 * l[2] + l[1] + 2) >> 2);
        avcor_predict_4x4_vr(b, S);
        EXPECT_EQ(b[0], (lt + t[0] + 1) >> 1);
        EXPECT_EQ(b[S], (l[0] + 2 * lt + t[0] + 2) >> 2);
        EXPECT_EQ(b[3 * S], (l[2] + 2 * l[1] + l[0] + 2) >> 2);
        EXPECT_EQ(b[3 * S + 3], (t[0] + 2 * t[1] + t[2] + 2) >> 2);
        avcor_predict_4x4_hd(b, S);
        EXPECT_EQ(b[0], (lt + l[0] + 1) >> 1);
        EXPECT_EQ(b[1], (l[0] + 2 * lt + t[0] + 2) >> 2);
        EXPECT_EQ(b[3], (t[2] + 2 * t[1] + t[0] + 2) >> 2);
        EXPECT_EQ(b[3 * S + 3], (l[0] + 2 * l[1] + l[2] + 2) >> 2);
        avcor_predict_4x4_vl(b, S);
        EXPECT_EQ(b[3 * S + 3], (t[4] + 2 * t[5] + t[6] + 2) >> 2);
        EXPECT_EQ(b[2 * S + 3], (t[4] + t[5] + 1) >> 1);
    }
}

// Every sample of the 4x4 directional modes against clause 8.3.1.2.4-9, neighbours p(x, -1) and p(-1, y).
TEST(Intra, FourByFourDirectionalModesWholeBlocks)
{
    enum { S = 16 };
    rng r(16);
    for (int n = 0; n < 300; n++) {
        uint8_t buf[S * 8];
        // Odd rounds are plain random. Even rounds mix 255 with values from 0 to 3, so large steps
        // between neighbours test the rounding and the width of the sums.
        for (auto& v : buf) v = n & 1 ? r.byte() : (uint8_t)(r.byte() & 1 ? 255 : r.byte() & 3);
        uint8_t* b = buf + S + 1;
        auto p = [&](int x, int y) { return (int)b[y * S + x]; };  // read before any prediction writes
        int ref[6][4][4];
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                const int s = x + y;
                // Down-left depends only on x + y; the last diagonal, 6, would need p(8, -1) and
                // uses p(7, -1) again.
                ref[0][y][x] = s == 6 ? (p(6, -1) + 3 * p(7, -1) + 2) >> 2 : (p(s, -1) + 2 * p(s + 1, -1) + p(s + 2, -1) + 2) >> 2;
                // Down-right follows x - y: above the diagonal it reads the top row, below it the
                // left column, and on it both with the corner in the middle.
                ref[1][y][x] = x > y   ? (p(x - y - 2, -1) + 2 * p(x - y - 1, -1) + p(x - y, -1) + 2) >> 2
                               : x < y ? (p(-1, y - x - 2) + 2 * p(-1, y - x - 1) + p(-1, y - x) + 2) >> 2
                                       : (p(0, -1) + 2 * p(-1, -1) + p(-1, 0) + 2) >> 2;
                // zv picks the formula for vertical-right: even and not negative averages two
                // samples, odd and positive filters three, -1 turns the corner, and -2 or -3 go
                // down the left column. At x 0, y 3, zv is -3 and the samples are p(-1, 2), p(-1,
                // 1) and p(-1, 0).
                const int zv = 2 * x - y, xv = x - (y >> 1);
                ref[2][y][x] = zv >= 0 && !(zv & 1) ? (p(xv - 1, -1) + p(xv, -1) + 1) >> 1
                               : zv > 0             ? (p(xv - 2, -1) + 2 * p(xv - 1, -1) + p(xv, -1) + 2) >> 2
                               : zv == -1           ? (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2
                                                    : (p(-1, y - 1) + 2 * p(-1, y - 2) + p(-1, y - 3) + 2) >> 2;
                // Horizontal-down is vertical-right with x and y exchanged, so the negative cases
                // run along the top row instead.
                const int zh = 2 * y - x, yh = y - (x >> 1);
                ref[3][y][x] = zh >= 0 && !(zh & 1) ? (p(-1, yh - 1) + p(-1, yh) + 1) >> 1
                               : zh > 0             ? (p(-1, yh - 2) + 2 * p(-1, yh - 1) + p(-1, yh) + 2) >> 2
                               : zh == -1           ? (p(-1, 0) + 2 * p(-1, -1) + p(0, -1) + 2) >> 2
                                                    : (p(x - 1, -1) + 2 * p(x - 2, -1) + p(x - 3, -1) + 2) >> 2;
                // Vertical-left moves one sample right for every two rows; odd rows filter three
                // samples, even rows average two. The furthest read is p(6, -1), at x 3, y 3.
                const int xl = x + (y >> 1);
                ref[4][y][x] = y & 1 ? (p(xl, -1) + 2 * p(xl + 1, -1) + p(xl + 2, -1) + 2) >> 2 : (p(xl, -1) + p(xl + 1, -1) + 1) >> 1;
                // zu counts half steps down the left column. From 6 on only p(-1, 3) is left; at 5
                // the missing sample below it is replaced by p(-1, 3) itself.
                const int zu = x + 2 * y, yu = y + (x >> 1);
                ref[5][y][x] = zu > 5    ? p(-1, 3)
                               : zu == 5 ? (p(-1, 2) + 3 * p(-1, 3) + 2) >> 2
                               : zu & 1  ? (p(-1, yu) + 2 * p(-1, yu + 1) + p(-1, yu + 2) + 2) >> 2
                                         : (p(-1, yu) + p(-1, yu + 1) + 1) >> 1;
            }
        // The order has to match the first index of ref, since m selects both.
        void (*const fn[6])(uint8_t*, int) = {avcor_predict_4x4_ddl, avcor_predict_4x4_ddr, avcor_predict_4x4_vr,
                                               avcor_predict_4x4_hd,  avcor_predict_4x4_vl,  avcor_predict_4x4_hu};
        for (int m = 0; m < 6; m++) {
            fn[m](b, S);
            for (int y = 0; y < 4; y++)
                for (int x = 0; x < 4; x++) ASSERT_EQ(b[y * S + x], ref[m][y][x]) << "mode " << m << " x " << x << " y " << y;
        }
    }
}

// An 8x8 block smooths its neighbours before predicting. Vertical prediction copies the smoothed
// top row straight down, so the samples of the block show the filter's result, including at the
// ends of the row.
TEST(Intra, EightByEightFiltersItsNeighbours)
{
    enum { S = 32 };
    uint8_t buf[S * 12];
    rng r(7);
    for (auto& v : buf) v = r.byte();
    uint8_t* b = buf + S + 1;
    int t[17];
    for (int i = 0; i < 16; i++) t[i] = b[i - S];
    const int lt = b[-S - 1];
    avcor_predict_8x8_table t8;
    avcor_predict_8x8_init(0, &t8);
    t8.slot[AVCOR_I4_V](b, S, AVCOR_I8_TOPLEFT | AVCOR_I8_TOPRIGHT);
    EXPECT_EQ(b[0], (lt + 2 * t[0] + t[1] + 2) >> 2);
    // Read from the last row to show that the filtered value reaches down the whole column.
    EXPECT_EQ(b[7 * S + 5], (t[4] + 2 * t[5] + t[6] + 2) >> 2);
    for (auto& v : buf) v = r.byte();
    for (int i = 0; i < 8; i++) t[i] = b[i - S];
    t8.slot[AVCOR_I4_V](b, S, 0);  // no top-left: the first sample filters with itself; no top-right: p[7] stands in
    EXPECT_EQ(b[0], (3 * t[0] + t[1] + 2) >> 2);
    // Without top-right samples the last top sample also serves as its own right neighbour: weight
    // 2 + 1 = 3.
    EXPECT_EQ(b[7], (t[6] + 3 * t[7] + 2) >> 2);
}

// Random blocks, partly or wholly outside the picture, against the six-tap formulas evaluated at
// clamped coordinates.
TEST(MotionCompensation, LumaMatchesClause8_4_2_2_1)
{
    luma_frame p(48, 32);
    rng r(8);
    p.fill_random(r);
    p.build_halfpel(0);
    const int sizes[3] = {4, 8, 16};
    for (int n = 0; n < 3000; n++) {
        const int w = sizes[r.range(0, 2)], h = sizes[r.range(0, 2)];
        // Keeps reads inside the 32-sample border. Blocks start at -20 or later and end at column
        // 67 at most for the width of 48; vectors of up to 20 quarter samples add 5 more, so
        // columns stay between -25 and about 73, while the border spans -32 to 79.
        const int bx = r.range(-20, p.w + 20 - w), by = r.range(-20, p.h + 20 - h);
        const int mvx = r.range(-20, 20), mvy = r.range(-20, 20);
        const uint8_t* planes[4];
        for (int i = 0; i < 4; i++) planes[i] = p.plane(i) + by * p.stride + bx;
        uint8_t dst[16 * 16];
        avcor_mc_luma(planes, p.stride, dst, 16, mvx, mvy, w, h);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                ASSERT_EQ(dst[y * 16 + x], ref_luma(p, bx + x + (mvx >> 2), by + y + (mvy >> 2), mvx & 3, mvy & 3))
                    << "mv " << mvx << "," << mvy << " at " << bx << "," << by;
    }
}

TEST(MotionCompensation, ChromaEighthSamples)
{
    rng r(9);
    uint8_t src[20 * 20], dst[8 * 8];
    for (auto& v : src) v = r.byte();
    for (int n = 0; n < 2000; n++) {
        const int w = 2 << r.range(0, 2), h = 2 << r.range(0, 2);
        // Up to 3 whole samples plus 7 eighths. With the widest block and the extra neighbour the
        // last column read is 11, well inside the 20 of src.
        const int mvx = r.range(0, 31), mvy = r.range(0, 31);
        avcor_mc_chroma(src, 20, dst, 8, mvx, mvy, w, h);
        const int dx = mvx & 7, dy = mvy & 7;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t* a = src + ((mvy >> 3) + y) * 20 + (mvx >> 3) + x;
                // The four weights add up to 64, which the shift by 6 removes; a[20] and a[21] are
                // the samples one row down, as src is 20 wide.
                const int want = ((8 - dx) * (8 - dy) * a[0] + dx * (8 - dy) * a[1] + (8 - dx) * dy * a[20] +
                                  dx * dy * a[21] + 32) >> 6;
                ASSERT_EQ(dst[y * 8 + x], want);
            }
    }
    // dx = dy = 4: (16A + 16B + 16C + 16D + 32) >> 6.
    uint8_t s2[9 * 3] = {};
    // The four samples sum to 101, so the result is 1648 >> 6 = 25. The width of 9 puts s2[9] and
    // s2[10] directly under the first two.
    s2[0] = 10, s2[1] = 20, s2[9] = 30, s2[10] = 41;
    avcor_mc_chroma(s2, 9, dst, 8, 4, 4, 2, 2);
    EXPECT_EQ(dst[0], (16 * (10 + 20 + 30 + 41) + 32) >> 6);
}

TEST(MotionCompensation, AveragesAndReferenceFetch)
{
    avcor_mc_table t;
    avcor_mc_init(0, &t);
    uint8_t d[16 * 16], s[16 * 16];
    rng r(10);
    for (int i = 0; i < 256; i++) d[i] = r.byte(), s[i] = r.byte();
    uint8_t d0[256];
    memcpy(d0, d, sizeof d);
    t.avg[0](d, 16, s, 16);
    for (int i = 0; i < 256; i++) ASSERT_EQ(d[i], (d0[i] + s[i] + 1) >> 1);
    memcpy(d, d0, sizeof d);
    t.avg_weight[9](d, 16, s, 16, 40);  // 2x2
    // The weight of 40 applies to the destination and 64 - 40 = 24 to the source. Index 17 is the
    // last sample of the 2x2 block, and d[2], just right of it, must stay as it was.
    EXPECT_EQ(d[17], clip1((d0[17] * 40 + s[17] * 24 + 32) >> 6));
    EXPECT_EQ(d[2], d0[2]);

    luma_frame p(32, 32);
    p.fill_random(r);
    p.build_halfpel(0);
    const uint8_t* planes[4] = {p.plane(0), p.plane(1), p.plane(2), p.plane(3)};
    int stride = 16;
    // A vector of 4 quarter samples is one whole sample, so no interpolation is needed: the result
    // points straight into the picture and stride changes to the picture's.
    EXPECT_EQ(t.get_ref(planes, p.stride, d, &stride, 4, 0, 8, 8), p.plane(0) + 1);
    EXPECT_EQ(stride, p.stride);
    // stride is both input and output, so it is set back to the width of d before the next call.
    stride = 16;
    // A quarter position has to be computed, so the samples are written to d and d is returned.
    EXPECT_EQ(t.get_ref(planes, p.stride, d, &stride, 1, 0, 8, 8), d);
    EXPECT_EQ(d[0], ref_luma(p, 0, 0, 1, 0));
}

// Plane 1 holds the horizontal half samples, plane 2 the vertical ones and plane 3 the centre
// ones. They are checked up to 8 samples outside the picture as well.
TEST(HalfPel, PlanesAndEdgeCases)
{
    luma_frame p(32, 32);
    rng r(11);
    p.fill_random(r);
    p.build_halfpel(0);
    for (int y = -8; y < p.h + 8; y++)
        for (int x = -8; x < p.w + 8; x++) {
            ASSERT_EQ(p.plane(1)[y * p.stride + x], ref_luma(p, x, y, 2, 0));
            ASSERT_EQ(p.plane(2)[y * p.stride + x], ref_luma(p, x, y, 0, 2));
            ASSERT_EQ(p.plane(3)[y * p.stride + x], ref_luma(p, x, y, 2, 2));
        }

    luma_frame one(32, 32);
    // Clearing whole buffers also sets the border of plane 0, which build_halfpel expects to be
    // there; fill_random does this for random pictures.
    for (int i = 0; i < 4; i++) memset(one.buf[i].data(), 0, one.buf[i].size());
    one.plane(0)[10 * one.stride + 12] = 255;
    one.build_halfpel(0);
    // One sample of 255 shows the filter taps 1, -5, 20, 20, -5, 1: (255 + 16) >> 5 = 8, the
    // negative taps clip to 0, and (5100 + 16) >> 5 = 159.
    const uint8_t want[6] = {8, 0, 159, 159, 0, 8};
    for (int i = 0; i < 6; i++) EXPECT_EQ(one.plane(1)[10 * one.stride + 9 + i], want[i]);
    // The centre plane filters unrounded sums: (400 * 255 + 512) >> 10 = 100. Filtering the
    // rounded 159 again would give (3180 + 16) >> 5 = 99.
    EXPECT_EQ(one.plane(3)[9 * one.stride + 11], 100);
    EXPECT_EQ(one.plane(3)[10 * one.stride + 12], 100);

    luma_frame flat(32, 16);
    // The taps add up to 32, so a flat picture must stay at 77 in each half-sample plane, borders
    // included.
    for (int i = 0; i < 4; i++) memset(flat.buf[i].data(), 77, flat.buf[i].size());
    flat.build_halfpel(0);
    for (int i = 1; i < 4; i++)
        for (uint8_t v : flat.buf[i]) ASSERT_EQ(v, 77);
}

// Planes made tile by tile, in any order and in ranges, equal the whole planes with their borders, for
// every form of the filters; each tile asked for counts once as read.
TEST(HalfPel, TilesMadeOnDemandEqualTheWholePlanes)
{
    const uint32_t cpus[3] = {0, AVCOR_CPU_MMX | AVCOR_CPU_MMXEXT, avcor_cpu_detect()};
    // The second size gives at least 3 tiles across and 4 down, so there are tiles at the edges
    // and in the middle.
    const int sizes[2][2] = {{48, 16}, {16 * AVCOR_HALFPEL_TILE_W / 8 + 32, 3 * AVCOR_HALFPEL_TILE_H + 16}};
    for (uint32_t cpu : cpus)
        for (const auto& wh : sizes) {
            SCOPED_TRACE(testing::Message() << "cpu " << cpu << " size " << wh[0] << "x" << wh[1]);
            luma_frame whole(wh[0], wh[1]), tiled(wh[0], wh[1]);
            rng r(5 + cpu);
            whole.fill_random(r);
            // Copies the picture with its border. The other planes start with the same fill in
            // both frames, so a tile left out shows up as a difference.
            tiled.buf[0] = whole.buf[0];
            avcor_halfpel_table ht;
            avcor_halfpel_init(cpu, &ht);
            // whole gets no fetch calls later, so its planes have to be complete after this start;
            // tiled is filled only by the fetches below.
            avcor_frame_halfpel_start(&ht, &whole.f, 1);
            avcor_frame_halfpel_start(&ht, &tiled.f, 0);
            const int nx = tiled.f.halfpel_tiles_x, ny = tiled.f.halfpel_tiles_y;
            // The last tile first, then the first row as one range, then the others one by one backwards.
            avcor_frame_halfpel_fetch(&ht, &tiled.f, nx - 1, ny - 1, nx - 1, ny - 1);
            avcor_frame_halfpel_fetch(&ht, &tiled.f, 0, 0, nx - 1, 0);
            // Goes over each tile again, including those already made. The count below must still
            // be nx * ny, so repeated requests may not add to it.
            for (int t = nx * ny - 1; t >= 0; t--) avcor_frame_halfpel_fetch(&ht, &tiled.f, t % nx, t / nx, t % nx, t / nx);
            // MMX code shares its registers with the x87 unit, so its state is cleared before
            // anything uses floating point.
            avcor_cpu_emms();
            EXPECT_EQ(tiled.f.halfpel_tiles_read, nx * ny);
            for (int i = 1; i < 4; i++) EXPECT_TRUE(tiled.buf[i] == whole.buf[i]) << "plane " << i;
        }
}

TEST(Border, EveryBorderSampleIsTheNearestPictureSample)
{
    rng r(5);
    for (int border : {16, 24, 32, 20}) {  // the decoder's three, and one that is no multiple of 8
        const int w = 48, lines = 10, stride = w + 2 * border;
        std::vector<uint8_t> buf((size_t)stride * (lines + 2 * border));
        for (auto& v : buf) v = r.byte();
        // The border is random before the call, so samples that are not written fail. Comparing
        // with this copy also shows that the picture itself is unchanged.
        const std::vector<uint8_t> before = buf;
        avcor_plane_expand_border(buf.data() + border * stride + border, stride, lines, border);
        for (int y = -border; y < lines + border; y++)
            for (int x = -border; x < w + border; x++) {
                const int cy = y < 0 ? 0 : y >= lines ? lines - 1 : y, cx = x < 0 ? 0 : x >= w ? w - 1 : x;
                ASSERT_EQ(buf[(y + border) * stride + x + border], before[(cy + border) * stride + cx + border])
                    << "border " << border << " at " << x << "," << y;
            }
    }
}

namespace {
// Clauses 8.7.2.3 and 8.7.2.4 on one line of samples p[3..0] | q[0..3] (index 4 is q0).
void ref_filter_line(uint8_t* s, bool luma, int bs, int alpha, int beta, int tc0)
{
    // The locals keep the unfiltered samples: each formula below uses the original values, even
    // after s has been written.
    const int p0 = s[3], p1 = s[2], p2 = s[1], p3 = s[0], q0 = s[4], q1 = s[5], q2 = s[6], q3 = s[7];
    // Comparisons are strict, so an alpha or beta of 0 turns the filter off even between equal
    // samples.
    if (!(abs(p0 - q0) < alpha && abs(p1 - p0) < beta && abs(q1 - q0) < beta)) return;
    const int ap = abs(p2 - p0), aq = abs(q2 - q0);
    auto c3 = [](int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; };
    if (bs < 4) {
        // For luma the limit grows by one for each side that is smooth near the edge. Take 60, 60,
        // 60 | 68, 68, 68 with beta 4 and tc0 2: tc is 4, delta is (32 - 8 + 4) >> 3 = 3, and the
        // edge becomes 63 | 65.
        const int tc = luma ? tc0 + (ap < beta) + (aq < beta) : tc0 + 1;
        const int delta = c3(-tc, tc, (((q0 - p0) * 4) + (p1 - q1) + 4) >> 3);
        s[3] = (uint8_t)clip1(p0 + delta);
        s[4] = (uint8_t)clip1(q0 - delta);
        // The second sample is limited by tc0, not by the larger tc. In the example above p1 moves
        // by 2 to 62, and q1 below moves to 66.
        if (luma && ap < beta) s[2] = (uint8_t)(p1 + c3(-tc0, tc0, (p2 + ((p0 + q0 + 1) >> 1) - (p1 << 1)) >> 1));
        if (luma && aq < beta) s[5] = (uint8_t)(q1 + c3(-tc0, tc0, (q2 + ((p0 + q0 + 1) >> 1) - (q1 << 1)) >> 1));
        return;
    }
    // Only a small step gets the long filter. With alpha 20 the limit is 7, so a step of 8 takes
    // the short one: 60 | 68 becomes 62 | 66.
    const bool strong = abs(p0 - q0) < ((alpha >> 2) + 2);
    if (luma && ap < beta && strong) {
        s[3] = (uint8_t)((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
        s[2] = (uint8_t)((p2 + p1 + p0 + q0 + 2) >> 2);
        s[1] = (uint8_t)((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
        s[3] = (uint8_t)((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (luma && aq < beta && strong) {
        s[4] = (uint8_t)((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
        s[5] = (uint8_t)((p0 + q0 + q1 + q2 + 2) >> 2);
        s[6] = (uint8_t)((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
        s[4] = (uint8_t)((2 * q1 + q0 + p1 + 2) >> 2);
    }
}
}  // namespace

TEST(Deblock, EdgeFiltersMatchClause8_7_2)
{
    avcor_deblock_table t;
    avcor_deblock_init(0, &t);
    rng r(12);
    enum { S = 24 };
    for (int n = 0; n < 4000; n++) {
        // The three low bits of n cover the eight combinations of plane type, edge direction and
        // strength in turn.
        const bool luma = n & 1, vertical_edge = n & 2, intra = (n & 4) != 0;
        const int lines = luma ? 16 : 8;
        const int alpha = r.range(0, 255) >> r.range(0, 4), beta = r.range(0, 18);
        int8_t tc0[4];
        // The chroma functions take tc0 + 1, with 0 for a segment to skip; luma marks a skipped
        // segment with -1. The ranges follow these two conventions.
        for (auto& v : tc0) v = (int8_t)(luma ? r.range(-1, 25) : r.range(0, 26));
        // Smooth-ish random content so that the thresholds pass on many lines.
        uint8_t img[S * S], want[S * S];
        const int base = r.range(0, 255), spread = 1 + r.range(0, 40);
        for (auto& v : img) v = (uint8_t)clip1(base + r.range(-spread, spread));
        memcpy(want, img, sizeof img);
        // q points at the first sample after the edge, so the line gathered below covers 4 to 11,
        // with index 4 as q0.
        uint8_t* q = img + 8 * S + 8;
        for (int l = 0; l < lines; l++) {
            uint8_t line[8];
            for (int k = 0; k < 8; k++)
                line[k] = vertical_edge ? want[(8 + l) * S + 4 + k] : want[(4 + k) * S + 8 + l];
            // Each of the four tc0 entries covers 4 lines of luma or 2 of chroma.
            const int seg = luma ? l / 4 : l / 2;
            const bool skip = intra ? false : luma ? tc0[seg] < 0 : tc0[seg] <= 0;
            // Takes 1 off the chroma value because ref_filter_line adds it back.
            if (!skip) ref_filter_line(line, luma, intra ? 4 : 1, alpha, beta, luma ? tc0[seg] : tc0[seg] - 1);
            for (int k = 0; k < 8; k++)
                (vertical_edge ? want[(8 + l) * S + 4 + k] : want[(4 + k) * S + 8 + l]) = line[k];
        }
        if (intra) {
            // A vertical edge is filtered along the rows, which is what the h_ functions do; the
            // v_ functions work across a horizontal edge.
            auto f = luma ? (vertical_edge ? t.h_luma_intra : t.v_luma_intra)
                          : (vertical_edge ? t.h_chroma_intra : t.v_chroma_intra);
            f(q, S, alpha, beta);
        } else {
            auto f = luma ? (vertical_edge ? t.h_luma : t.v_luma) : (vertical_edge ? t.h_chroma : t.v_chroma);
            f(q, S, alpha, beta, tc0);
        }
        // Compares the whole image, so samples changed beyond the edge or its length also fail.
        ASSERT_EQ(0, memcmp(img, want, sizeof img)) << "case " << n;
    }
}

TEST(Deblock, ZeroThresholdsFilterNothing)
{
    avcor_deblock_table t;
    avcor_deblock_init(0, &t);
    uint8_t img[24 * 24];
    for (int i = 0; i < 24 * 24; i++) img[i] = (uint8_t)(100 + (i & 1));
    uint8_t copy[sizeof img];
    memcpy(copy, img, sizeof img);
    const int8_t tc0[4] = {5, 5, 5, 5};
    t.v_luma(img + 8 * 24 + 4, 24, 0, 10, tc0);
    t.h_luma(img + 4 * 24 + 8, 24, 10, 0, tc0);
    t.v_luma_intra(img + 8 * 24 + 4, 24, 0, 10);
    t.h_chroma_intra(img + 8 * 24 + 8, 24, 10, 0);
    EXPECT_EQ(0, memcmp(img, copy, sizeof img));
}

TEST(Pixel, Measures)
{
    avcor_pixel_table t;
    avcor_pixel_init(0, &t);
    uint8_t a[16 * 16], b[16 * 16];
    rng r(13);
    // Stops at 254 so that the + 1 below cannot wrap to 0.
    for (auto& v : a) v = (uint8_t)r.range(0, 254);
    for (int i = 0; i < AVCOR_PIXEL_SIZES; i++) {
        EXPECT_EQ(t.sad[i](a, 16, a, 16), 0);
        EXPECT_EQ(t.ssd[i](a, 16, a, 16), 0);
        EXPECT_EQ(t.satd[i](a, 16, a, 16), 0);
    }
    for (int i = 0; i < 256; i++) b[i] = (uint8_t)(a[i] + 1);
    // A difference of 1 at 256 samples gives 256 for both SAD and SSD. For SATD each 4x4 block has
    // one coefficient of 16, counted by half: 16 blocks * 8 = 128. For the 8x8 transform, four
    // coefficients of 64 are counted by a quarter: 64.
    EXPECT_EQ(t.sad[0](b, 16, a, 16), 256);
    EXPECT_EQ(t.ssd[0](b, 16, a, 16), 256);
    EXPECT_EQ(t.satd[0](b, 16, a, 16), 128);
    EXPECT_EQ(t.sa8d[0](b, 16, a, 16), 64);
    EXPECT_EQ(t.sa8d[3](a, 16, a, 16), 0);
}

TEST(Cpu, DetectionAgreesWithTheCompiler)
{
    const uint32_t f = avcor_cpu_detect();
#if defined(__i386__) || defined(__x86_64__)
    EXPECT_EQ((f & AVCOR_CPU_MMX) != 0, __builtin_cpu_supports("mmx") != 0);
    EXPECT_EQ((f & AVCOR_CPU_SSE) != 0, __builtin_cpu_supports("sse") != 0);
    EXPECT_EQ((f & AVCOR_CPU_SSE2) != 0, __builtin_cpu_supports("sse2") != 0);
    // Processors with SSE also have the MMX extensions, so the second flag has to accompany the
    // first.
    if (f & AVCOR_CPU_SSE) {
        EXPECT_TRUE(f & AVCOR_CPU_MMXEXT);
    }
    EXPECT_TRUE(avcor_cpu_cpuid_test());
#else
    EXPECT_EQ(f, 0u);
#endif
    // Restoring has no result to check; the two calls only show that it returns, both with the
    // detected flags and with none.
    avcor_cpu_restore(f);
    avcor_cpu_restore(0);
}
