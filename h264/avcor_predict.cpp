// Intra predictors (ITU-T H.264 clause 8.3): 16x16 and 4:2:0 chroma, 4x4 and 8x8 luma, each writing its
// block in place from the reconstructed neighbours around it.
#include <string.h>
#include "avcor_dsp.h"

namespace {

inline uint8_t clip_pixel(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Repeats one sample in four bytes: 128 gives 0x80808080. The value is the same in either byte
// order.
inline uint32_t splat4(unsigned v)
{
    return 0x01010101u * (v & 0xff);
}

// Writes four samples at a time, so width must be a multiple of 4, or the last store would run
// past the block. memcpy allows a row at any alignment.
inline void fill_row(uint8_t* row, int width, uint32_t v4)
{
    for (int x = 0; x < width; x += 4) memcpy(row + x, &v4, 4);
}

inline void fill_block(uint8_t* src, int stride, int width, int height, unsigned v)
{
    const uint32_t v4 = splat4(v);
    for (int y = 0; y < height; y++) fill_row(src + y * stride, width, v4);
}

// Adds n samples of the row just above the block, beginning at column from.
inline int top_sum(const uint8_t* src, int stride, int from, int n)
{
    int s = 0;
    for (int x = from; x < from + n; x++) s += src[x - stride];
    return s;
}

// Adds n samples of the column just left of the block, beginning at row from.
inline int left_sum(const uint8_t* src, int stride, int from, int n)
{
    int s = 0;
    for (int y = from; y < from + n; y++) s += src[y * stride - 1];
    return s;
}

// Sums of four neighbours and 4-wide fills written out for the small blocks (the loops stay rolled).
inline int top4(const uint8_t* src, int stride, int from)
{
    uint32_t w;
    memcpy(&w, src - stride + from, 4);
    // Adds neighbouring bytes in two 16-bit lanes, then the lanes: 10, 20, 30, 40 give 30 and 70,
    // then 100. The largest total, 1020, fits the ten bits kept by the mask, which also removes
    // what is left of the upper lane.
    const uint32_t pairs = (w & 0x00ff00ffu) + (w >> 8 & 0x00ff00ffu);
    return (int)((pairs + (pairs >> 16)) & 0x3ffu);
}

inline int left4(const uint8_t* src, int stride, int from)
{
    const uint8_t* p = src + from * stride - 1;
    return p[0] + p[stride] + p[2 * stride] + p[3 * stride];
}

inline void fill4x4(uint8_t* src, int stride, uint32_t v4)
{
    memcpy(src, &v4, 4);
    memcpy(src + stride, &v4, 4);
    memcpy(src + 2 * stride, &v4, 4);
    memcpy(src + 3 * stride, &v4, 4);
}

void predict_v(uint8_t* src, int stride, int width, int height)
{
    // The source is the row above the block, which no iteration writes, so all rows get the same
    // samples.
    for (int y = 0; y < height; y++) memcpy(src + y * stride, src - stride, width);
}

void predict_h(uint8_t* src, int stride, int width, int height)
{
    for (int y = 0; y < height; y++) fill_row(src + y * stride, width, splat4(src[y * stride - 1]));
}

// Plane prediction of a size x size block: b and c already scaled, running sums along rows and columns.
void predict_plane(uint8_t* src, int stride, int size, int b, int c)
{
    const int half = size / 2;
    const int a = 16 * (src[(size - 1) * stride - 1] + src[size - 1 - stride]);
    // The plane equals a at column and row half - 1, which is 7 for size 16 and 3 for size 8. This
    // steps back from there to the top-left sample, with 16 added once as rounding for the shift
    // by 5. With both corner samples 100 and no slope, 3216 >> 5 = 100.
    int row_start = a + 16 - (half - 1) * b - (half - 1) * c;
    for (int y = 0; y < size; y++, row_start += c) {
        int v = row_start;
        // A slope can carry the plane beyond the range of its neighbours, even below 0, so the
        // clip is needed here, unlike in the averaging modes.
        for (int x = 0; x < size; x++, v += b) src[y * stride + x] = clip_pixel(v >> 5);
    }
}

}  // namespace

// ---- 16x16 ------------------------------------------------------------------------------------------
void avcor_predict_16x16_v(uint8_t* src, int stride) { predict_v(src, stride, 16, 16); }
void avcor_predict_16x16_h(uint8_t* src, int stride) { predict_h(src, stride, 16, 16); }

void avcor_predict_16x16_dc(uint8_t* src, int stride)
{
    // Mean of 32 neighbours, rounded by adding half the divisor. The one-sided forms below average
    // 16 and read nothing from the other side.
    fill_block(src, stride, 16, 16, (top_sum(src, stride, 0, 16) + left_sum(src, stride, 0, 16) + 16) >> 5);
}

void avcor_predict_16x16_dc_left(uint8_t* src, int stride)
{
    fill_block(src, stride, 16, 16, (left_sum(src, stride, 0, 16) + 8) >> 4);
}

void avcor_predict_16x16_dc_top(uint8_t* src, int stride)
{
    fill_block(src, stride, 16, 16, (top_sum(src, stride, 0, 16) + 8) >> 4);
}

void avcor_predict_16x16_dc_128(uint8_t* src, int stride) { fill_block(src, stride, 16, 16, 128); }

void avcor_predict_16x16_plane(uint8_t* src, int stride)
{
    const uint8_t* top = src - stride;  // top[-1] is p[-1, -1]
    int h = 0, v = 0;
    for (int i = 0; i < 8; i++) {
        // Differences mirrored around sample 7, weighted by distance. At i = 7 both lines reach
        // the corner sample, through top[-1] and through row -1 of the left column, so the corner
        // must be valid too.
        h += (i + 1) * (top[8 + i] - top[6 - i]);
        v += (i + 1) * (src[(8 + i) * stride - 1] - src[(6 - i) * stride - 1]);
    }
    // Slopes are in 1/32 of a sample: a row above that rises by 1 per column gives h = 408, and (5
    // * 408 + 32) >> 6 = 32, one whole sample per column after the final shift.
    predict_plane(src, stride, 16, (5 * h + 32) >> 6, (5 * v + 32) >> 6);
}

// ---- chroma 8x8 -------------------------------------------------------------------------------------
void avcor_predict_chroma_v(uint8_t* src, int stride) { predict_v(src, stride, 8, 8); }
void avcor_predict_chroma_h(uint8_t* src, int stride) { predict_h(src, stride, 8, 8); }

void avcor_predict_chroma_dc(uint8_t* src, int stride)
{
    // Each 4x4 quarter has its own mean. Top-left and bottom-right use both sides, top-right just
    // the four samples above it and bottom-left just the four to its left. With 100 above and 20
    // to the left, the top-left quarter is (400 + 80 + 4) >> 3 = 60.
    const int s0 = top4(src, stride, 0), s1 = top4(src, stride, 4);
    const int s2 = left4(src, stride, 0), s3 = left4(src, stride, 4);
    const uint32_t tl = splat4((s0 + s2 + 4) >> 3), tr = splat4((s1 + 2) >> 2);
    const uint32_t bl = splat4((s3 + 2) >> 2), br = splat4((s1 + s3 + 4) >> 3);
    fill4x4(src, stride, tl);
    fill4x4(src + 4, stride, tr);
    fill4x4(src + 4 * stride, stride, bl);
    fill4x4(src + 4 * stride + 4, stride, br);
}

void avcor_predict_chroma_dc_left(uint8_t* src, int stride)
{
    // Without the row above, the upper and lower halves take the mean of their own four left
    // samples, across the full width.
    const uint32_t t = splat4((left_sum(src, stride, 0, 4) + 2) >> 2), b = splat4((left_sum(src, stride, 4, 4) + 2) >> 2);
    for (int y = 0; y < 8; y++) fill_row(src + y * stride, 8, y < 4 ? t : b);
}

void avcor_predict_chroma_dc_top(uint8_t* src, int stride)
{
    // Without the left column, the left and right halves take the mean of the four samples above
    // them, down the full height.
    const uint32_t l = splat4((top_sum(src, stride, 0, 4) + 2) >> 2), r = splat4((top_sum(src, stride, 4, 4) + 2) >> 2);
    for (int y = 0; y < 8; y++) {
        memcpy(src + y * stride, &l, 4);
        memcpy(src + y * stride + 4, &r, 4);
    }
}

void avcor_predict_chroma_dc_128(uint8_t* src, int stride) { fill_block(src, stride, 8, 8, 128); }

void avcor_predict_chroma_plane(uint8_t* src, int stride)
{
    const uint8_t* top = src - stride;
    int h = 0, v = 0;
    for (int i = 0; i < 4; i++) {
        // Mirrored around sample 3, and the corner comes in at i = 3 through index -1.
        h += (i + 1) * (top[4 + i] - top[2 - i]);
        v += (i + 1) * (src[(4 + i) * stride - 1] - src[(2 - i) * stride - 1]);
    }
    // The smaller block needs other factors for the same slope unit: a rise of 1 per column gives
    // h = 60, and (17 * 60 + 16) >> 5 = 32.
    predict_plane(src, stride, 8, (17 * h + 16) >> 5, (17 * v + 16) >> 5);
}

// ---- 4x4 and 8x8 ------------------------------------------------------------------------------------
namespace {
// Filtered neighbours of an 8x8 block (clause 8.3.2.2.1): t[0..15], l[0..7], lt.
struct nb8 {
    int t[16], l[8], lt;
    // Reads the row above and the left column whatever the mode and flags, so that memory must be
    // readable even where a mode ignores the values. The corner and the above-right samples are
    // read just when their flag is set.
    nb8(const uint8_t* src, int stride, int flags)
    {
        const bool has_tl = (flags & AVCOR_I8_TOPLEFT) != 0, has_tr = (flags & AVCOR_I8_TOPRIGHT) != 0;
        int rt[16], rl[8];
        for (int i = 0; i < 8; i++) rt[i] = src[i - stride];
        // Missing above-right samples repeat the last one above the block, so the filter and the
        // diagonal modes need no special case.
        for (int i = 8; i < 16; i++) rt[i] = has_tr ? src[i - stride] : rt[7];
        for (int i = 0; i < 8; i++) rl[i] = src[i * stride - 1];
        const int rlt = has_tl ? src[-stride - 1] : 0;
        // Without the corner, the first sample takes its weight: neighbours 10 and 20 give (30 +
        // 20 + 2) >> 2 = 13, and with a corner of 40 they give (40 + 20 + 20 + 2) >> 2 = 20.
        t[0] = has_tl ? (rlt + 2 * rt[0] + rt[1] + 2) >> 2 : (3 * rt[0] + rt[1] + 2) >> 2;
        for (int i = 1; i < 15; i++) t[i] = (rt[i - 1] + 2 * rt[i] + rt[i + 1] + 2) >> 2;
        // Nothing lies beyond the last sample, so it counts three times. The same holds for l[7].
        t[15] = (rt[14] + 3 * rt[15] + 2) >> 2;
        l[0] = has_tl ? (rlt + 2 * rl[0] + rl[1] + 2) >> 2 : (3 * rl[0] + rl[1] + 2) >> 2;
        for (int i = 1; i < 7; i++) l[i] = (rl[i - 1] + 2 * rl[i] + rl[i + 1] + 2) >> 2;
        l[7] = (rl[6] + 3 * rl[7] + 2) >> 2;
        lt = has_tl ? (rt[0] + 2 * rlt + rl[0] + 2) >> 2 : 0;
    }
    // Index -1 on either side is the corner. The diagonal modes can thus run from one edge onto
    // the corner without a separate branch.
    int top(int x) const { return x < 0 ? lt : t[x]; }
    int left(int y) const { return y < 0 ? lt : l[y]; }
};

// Rounded 1-2-1 filter of three neighbours. The inputs are samples from 0 to 255, so the result
// fits a byte unclipped.
inline uint8_t f3(int a, int b, int c) { return (uint8_t)((a + 2 * b + c + 2) >> 2); }
inline uint8_t f2(int a, int b) { return (uint8_t)((a + b + 1) >> 1); }

// The directional modes of an N x N block over its (possibly filtered) neighbours n.
template <int N, class NB>
void dir_ddl(uint8_t* src, int stride, const NB& n)
{
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            // Samples on one anti-diagonal share a value. The last one, at x = y = N - 1, would
            // need a neighbour past the end of t, so the final entry is used three times instead.
            const int i = x + y;
            src[y * stride + x] = i == 2 * N - 2 ? (uint8_t)((n.t[i] + 3 * n.t[i + 1] + 2) >> 2)
                                                 : f3(n.t[i], n.t[i + 1], n.t[i + 2]);
        }
}

template <int N, class NB>
void dir_ddr(uint8_t* src, int stride, const NB& n)
{
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            uint8_t v;
            // Above the main diagonal the value comes from the top row, below it from the left
            // column: x = 3, y = 1 filters top 0, 1 and 2, while x = 2, y = 1 starts at index -1,
            // the corner.
            if (x > y) v = f3(n.top(x - y - 2), n.top(x - y - 1), n.top(x - y));
            else if (x < y) v = f3(n.left(y - x - 2), n.left(y - x - 1), n.left(y - x));
            else v = f3(n.top(0), n.lt, n.left(0));
            src[y * stride + x] = v;
        }
}

// Vertical-right; with transpose set, horizontal-down (the same rule with the roles of top and left swapped).
template <int N, bool Transpose, class NB>
void dir_vr_hd(uint8_t* src, int stride, const NB& n)
{
    auto along = [&](int i) { return Transpose ? n.left(i) : n.top(i); };
    auto across = [&](int i) { return Transpose ? n.top(i) : n.left(i); };
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            const int u = Transpose ? y : x, w = Transpose ? x : y;  // u along the predicted direction
            // z tells where the line through the sample meets the edge. Even values fall between
            // two neighbours and take the two-tap mean, odd ones take the three-tap filter, -1 is
            // centred on the corner, and lower values come from the other edge. For
            // vertical-right, x = 3, y = 2 gives z = 4 and the mean of top 1 and 2; x = 0, y = 3
            // gives z = -3 and left 2, 1 and 0.
            const int z = 2 * u - w;
            uint8_t v;
            if (z >= 0 && !(z & 1)) v = f2(along(u - (w >> 1) - 1), along(u - (w >> 1)));
            else if (z >= 0) v = f3(along(u - (w >> 1) - 2), along(u - (w >> 1) - 1), along(u - (w >> 1)));
            else if (z == -1) v = f3(n.left(0), n.lt, n.top(0));
            else v = f3(across(w - 2 * u - 1), across(w - 2 * u - 2), across(w - 2 * u - 3));
            src[y * stride + x] = v;
        }
}

template <int N, class NB>
void dir_vl(uint8_t* src, int stride, const NB& n)
{
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            // The pattern moves one neighbour every two rows: even rows use two-tap means, odd
            // rows the three-tap filter. For an 8x8 block the highest index is 7 + 3 + 2 = 12, so
            // samples above and to the right take part.
            const int i = x + (y >> 1);
            src[y * stride + x] = (y & 1) ? f3(n.t[i], n.t[i + 1], n.t[i + 2]) : f2(n.t[i], n.t[i + 1]);
        }
}

template <int N, class NB>
void dir_hu(uint8_t* src, int stride, const NB& n)
{
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            // The left column has no samples below N - 1, so the prediction settles on the last
            // one. For N = 8, z = 13 mixes l[6] with three parts of l[7], and larger z give l[7]
            // alone. The branches before the filters keep i + 2 within the array.
            const int z = x + 2 * y, i = y + (x >> 1);
            uint8_t v;
            if (z > 2 * N - 3) v = (uint8_t)n.l[N - 1];
            else if (z == 2 * N - 3) v = (uint8_t)((n.l[N - 2] + 3 * n.l[N - 1] + 2) >> 2);
            else if (!(z & 1)) v = f2(n.l[i], n.l[i + 1]);
            else v = f3(n.l[i], n.l[i + 1], n.l[i + 2]);
            src[y * stride + x] = v;
        }
}

void fill8(uint8_t* src, int stride, int v) { fill_block(src, stride, 8, 8, (unsigned)v); }
}  // namespace

void avcor_predict_4x4_v(uint8_t* src, int stride) { predict_v(src, stride, 4, 4); }
void avcor_predict_4x4_h(uint8_t* src, int stride) { predict_h(src, stride, 4, 4); }
void avcor_predict_4x4_dc(uint8_t* src, int stride)
{
    fill4x4(src, stride, splat4((top4(src, stride, 0) + left4(src, stride, 0) + 4) >> 3));
}
void avcor_predict_4x4_dc_left(uint8_t* src, int stride) { fill_block(src, stride, 4, 4, (left_sum(src, stride, 0, 4) + 2) >> 2); }
void avcor_predict_4x4_dc_top(uint8_t* src, int stride) { fill_block(src, stride, 4, 4, (top_sum(src, stride, 0, 4) + 2) >> 2); }
void avcor_predict_4x4_dc_128(uint8_t* src, int stride) { fill_block(src, stride, 4, 4, 128); }
// The 4x4 directional modes written out: each filtered neighbour value once, then the rows (the general
// forms above, used for 8x8, decide per sample).
namespace {
inline void put_row(uint8_t* row, int a, int b, int c, int e)
{
    // The first value goes into the low byte, which memcpy places leftmost on a little-endian
    // machine.
    const uint32_t v = (uint32_t)a | (uint32_t)b << 8 | (uint32_t)c << 16 | (uint32_t)e << 24;
    memcpy(row, &v, 4);
}
}  // namespace

void avcor_predict_4x4_ddl(uint8_t* src, int stride)
{
    const uint8_t* t = src - stride;
    // Needs eight samples of the row above, the last four lying over the next block to the right.
    // They are used as found, with no flag for their absence.
    const int t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4], t5 = t[5], t6 = t[6], t7 = t[7];
    const int d0 = f3(t0, t1, t2), d1 = f3(t1, t2, t3), d2 = f3(t2, t3, t4), d3 = f3(t3, t4, t5);
    const int d4 = f3(t4, t5, t6), d5 = f3(t5, t6, t7), d6 = (t6 + 3 * t7 + 2) >> 2;
    // Each row is the one above moved left by one, with one new value at the right. The last, d6,
    // has no neighbour after t7 and counts it three times.
    put_row(src, d0, d1, d2, d3);
    put_row(src + stride, d1, d2, d3, d4);
    put_row(src + 2 * stride, d2, d3, d4, d5);
    put_row(src + 3 * stride, d3, d4, d5, d6);
}

void avcor_predict_4x4_ddr(uint8_t* src, int stride)
{
    const uint8_t* t = src - stride;
    const int lt = t[-1], t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3];
    const int l0 = src[-1], l1 = src[stride - 1], l2 = src[2 * stride - 1], l3 = src[3 * stride - 1];
    // Along the diagonal from the bottom-left: l3 l2 l1 l0 lt t0 t1 t2 t3, filtered around each inner one.
    const int g0 = f3(l3, l2, l1), g1 = f3(l2, l1, l0), g2 = f3(l1, l0, lt), g3 = f3(l0, lt, t0);
    const int g4 = f3(lt, t0, t1), g5 = f3(t0, t1, t2), g6 = f3(t1, t2, t3);
    // g3 is centred on the corner and fills the main diagonal. Each further row moves right by one
    // and takes in a value from lower down the left column.
    put_row(src, g3, g4, g5, g6);
    put_row(src + stride, g2, g3, g4, g5);
    put_row(src + 2 * stride, g1, g2, g3, g4);
    put_row(src + 3 * stride, g0, g1, g2, g3);
}

void avcor_predict_4x4_vr(uint8_t* src, int stride)
{
    const uint8_t* t = src - stride;
    const int lt = t[-1], t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3];
    const int l0 = src[-1], l1 = src[stride - 1], l2 = src[2 * stride - 1];
    const int a0 = f2(lt, t0), a1 = f2(t0, t1), a2 = f2(t1, t2), a3 = f2(t2, t3);
    const int b0 = f3(l0, lt, t0), b1 = f3(lt, t0, t1), b2 = f3(t0, t1, t2), b3 = f3(t1, t2, t3);
    put_row(src, a0, a1, a2, a3);
    put_row(src + stride, b0, b1, b2, b3);
    // Rows 2 and 3 repeat rows 0 and 1 moved right by one. The freed first sample is filtered from
    // the left column, and l3 has no part in this mode.
    put_row(src + 2 * stride, f3(l1, l0, lt), a0, a1, a2);
    put_row(src + 3 * stride, f3(l2, l1, l0), b0, b1, b2);
}

void avcor_predict_4x4_hd(uint8_t* src, int stride)
{
    const uint8_t* t = src - stride;
    const int lt = t[-1], t0 = t[0], t1 = t[1], t2 = t[2];
    const int l0 = src[-1], l1 = src[stride - 1], l2 = src[2 * stride - 1], l3 = src[3 * stride - 1];
    // Vertical-right with top and left swapped, transposed.
    const int a0 = f2(lt, l0), a1 = f2(l0, l1), a2 = f2(l1, l2), a3 = f2(l2, l3);
    const int b0 = f3(t0, lt, l0), b1 = f3(lt, l0, l1), b2 = f3(l0, l1, l2), b3 = f3(l1, l2, l3);
    // Each row repeats the one above it moved right by two, with a new pair from the left column
    // in front. The end of the first row comes from the samples above the block, of which t3 is
    // not needed.
    put_row(src, a0, b0, f3(t1, t0, lt), f3(t2, t1, t0));
    put_row(src + stride, a1, b1, a0, b0);
    put_row(src + 2 * stride, a2, b2, a1, b1);
    put_row(src + 3 * stride, a3, b3, a2, b2);
}

void avcor_predict_4x4_vl(uint8_t* src, int stride)
{
    const uint8_t* t = src - stride;
    const int t0 = t[0], t1 = t[1], t2 = t[2], t3 = t[3], t4 = t[4], t5 = t[5], t6 = t[6];
    const int e0 = f2(t0, t1), e1 = f2(t1, t2), e2 = f2(t2, t3), e3 = f2(t3, t4), e4 = f2(t4, t5);
    const int o0 = f3(t0, t1, t2), o1 = f3(t1, t2, t3), o2 = f3(t2, t3, t4), o3 = f3(t3, t4, t5), o4 = f3(t4, t5, t6);
    // e values lie halfway between two neighbours and o values on one. Rows 2 and 3 are rows 0 and
    // 1 moved left by one, which takes the mode as far as t6.
    put_row(src, e0, e1, e2, e3);
    put_row(src + stride, o0, o1, o2, o3);
    put_row(src + 2 * stride, e1, e2, e3, e4);
    put_row(src + 3 * stride, o1, o2, o3, o4);
}

void avcor_predict_4x4_hu(uint8_t* src, int stride)
{
    const int l0 = src[-1], l1 = src[stride - 1], l2 = src[2 * stride - 1], l3 = src[3 * stride - 1];
    const int e0 = f2(l0, l1), e1 = f2(l1, l2), e2 = f2(l2, l3);
    const int o0 = f3(l0, l1, l2), o1 = f3(l1, l2, l3), o2 = (l2 + 3 * l3 + 2) >> 2;
    // Reads just the left column. Each row continues the one above from its third sample, and past
    // the end of the column l3 fills the rest.
    put_row(src, e0, o0, e1, o1);
    put_row(src + stride, e1, o1, e2, o2);
    put_row(src + 2 * stride, e2, o2, l3, l3);
    put_row(src + 3 * stride, l3, l3, l3, l3);
}

void avcor_predict_8x8_v(uint8_t* src, int stride, int flags)
{
    const nb8 n(src, stride, flags);
    // The filtered values are ints, not a row of samples in memory, so they are stored one by one
    // where the 4x4 form copies the row above.
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) src[y * stride + x] = (uint8_t)n.t[x];
}
void avcor_predict_8x8_h(uint8_t* src, int stride, int flags)
{
    const nb8 n(src, stride, flags);
    for (int y = 0; y < 8; y++) fill_row(src + y * stride, 8, splat4(n.l[y]));
}
void avcor_predict_8x8_dc(uint8_t* src, int stride, int flags)
{
    const nb8 n(src, stride, flags);
    int s = 0;
    for (int i = 0; i < 8; i++) s += n.t[i] + n.l[i];
    // Sixteen filtered neighbours, hence 8 for rounding and a shift by 4. The one-sided forms have
    // eight and use 4 and 3.
    fill8(src, stride, (s + 8) >> 4);
}
void avcor_predict_8x8_dc_left(uint8_t* src, int stride, int flags)
{
    const nb8 n(src, stride, flags);
    int s = 0;
    for (int i = 0; i < 8; i++) s += n.l[i];
    fill8(src, stride, (s + 4) >> 3);
}
void avcor_predict_8x8_dc_top(uint8_t* src, int stride, int flags)
{
    const nb8 n(src, stride, flags);
    int s = 0;
    for (int i = 0; i < 8; i++) s += n.t[i];
    fill8(src, stride, (s + 4) >> 3);
}
// The flags go unused, but the parameter keeps the signature that the table's slots share.
void avcor_predict_8x8_dc_128(uint8_t* src, int stride, int) { fill8(src, stride, 128); }
// The temporary collects and filters the neighbours before the first sample is written, and it
// lives until the call ends. The other directional modes below do the same.
void avcor_predict_8x8_ddl(uint8_t* src, int stride, int flags) { dir_ddl<8>(src, stride, nb8(src, stride, flags)); }
void avcor_predict_8x8_ddr(uint8_t* src, int stride, int flags) { dir_ddr<8>(src, stride, nb8(src, stride, flags)); }
void avcor_predict_8x8_vr(uint8_t* src, int stride, int flags) { dir_vr_hd<8, false>(src, stride, nb8(src, stride, flags)); }
void avcor_predict_8x8_hd(uint8_t* src, int stride, int flags) { dir_vr_hd<8, true>(src, stride, nb8(src, stride, flags)); }
void avcor_predict_8x8_vl(uint8_t* src, int stride, int flags) { dir_vl<8>(src, stride, nb8(src, stride, flags)); }
void avcor_predict_8x8_hu(uint8_t* src, int stride, int flags) { dir_hu<8>(src, stride, nb8(src, stride, flags)); }

// ---- tables -----------------------------------------------------------------------------------------
void avcor_predict_16x16_init(uint32_t, avcor_predict_16x16_table* t)
{
    // The CPU flags are ignored, so these portable functions serve on any processor. The last
    // three slots are DC forms that read fewer neighbours or none.
    t->slot[AVCOR_I16_V] = avcor_predict_16x16_v;
    t->slot[AVCOR_I16_H] = avcor_predict_16x16_h;
    t->slot[AVCOR_I16_DC] = avcor_predict_16x16_dc;
    t->slot[AVCOR_I16_PLANE] = avcor_predict_16x16_plane;
    t->slot[AVCOR_I16_DC_LEFT] = avcor_predict_16x16_dc_left;
    t->slot[AVCOR_I16_DC_TOP] = avcor_predict_16x16_dc_top;
    t->slot[AVCOR_I16_DC_128] = avcor_predict_16x16_dc_128;
}

void avcor_predict_chroma_init(uint32_t, avcor_predict_chroma_table* t)
{
    // The standard numbers chroma modes differently from 16x16 luma, with DC first and vertical
    // third. Filling by named index keeps the two tables from being mixed up.
    t->slot[AVCOR_ICH_DC] = avcor_predict_chroma_dc;
    t->slot[AVCOR_ICH_H] = avcor_predict_chroma_h;
    t->slot[AVCOR_ICH_V] = avcor_predict_chroma_v;
    t->slot[AVCOR_ICH_PLANE] = avcor_predict_chroma_plane;
    t->slot[AVCOR_ICH_DC_LEFT] = avcor_predict_chroma_dc_left;
    t->slot[AVCOR_ICH_DC_TOP] = avcor_predict_chroma_dc_top;
    t->slot[AVCOR_ICH_DC_128] = avcor_predict_chroma_dc_128;
}

void avcor_predict_4x4_init(uint32_t, avcor_predict_4x4_table* t)
{
    // The first nine slots are the standard's 4x4 modes, and the three after them are DC for
    // blocks with one side or both missing.
    t->slot[AVCOR_I4_V] = avcor_predict_4x4_v;
    t->slot[AVCOR_I4_H] = avcor_predict_4x4_h;
    t->slot[AVCOR_I4_DC] = avcor_predict_4x4_dc;
    t->slot[AVCOR_I4_DDL] = avcor_predict_4x4_ddl;
    t->slot[AVCOR_I4_DDR] = avcor_predict_4x4_ddr;
    t->slot[AVCOR_I4_VR] = avcor_predict_4x4_vr;
    t->slot[AVCOR_I4_HD] = avcor_predict_4x4_hd;
    t->slot[AVCOR_I4_VL] = avcor_predict_4x4_vl;
    t->slot[AVCOR_I4_HU] = avcor_predict_4x4_hu;
    t->slot[AVCOR_I4_DC_LEFT] = avcor_predict_4x4_dc_left;
    t->slot[AVCOR_I4_DC_TOP] = avcor_predict_4x4_dc_top;
    t->slot[AVCOR_I4_DC_128] = avcor_predict_4x4_dc_128;
}

void avcor_predict_8x8_init(uint32_t, avcor_predict_8x8_table* t)
{
    // Indexed by the same mode constants as the 4x4 table, so one mode number selects from either.
    // The functions differ in taking the neighbour flags as a third argument.
    t->slot[AVCOR_I4_V] = avcor_predict_8x8_v;
    t->slot[AVCOR_I4_H] = avcor_predict_8x8_h;
    t->slot[AVCOR_I4_DC] = avcor_predict_8x8_dc;
    t->slot[AVCOR_I4_DDL] = avcor_predict_8x8_ddl;
    t->slot[AVCOR_I4_DDR] = avcor_predict_8x8_ddr;
    t->slot[AVCOR_I4_VR] = avcor_predict_8x8_vr;
    t->slot[AVCOR_I4_HD] = avcor_predict_8x8_hd;
    t->slot[AVCOR_I4_VL] = avcor_predict_8x8_vl;
    t->slot[AVCOR_I4_HU] = avcor_predict_8x8_hu;
    t->slot[AVCOR_I4_DC_LEFT] = avcor_predict_8x8_dc_left;
    t->slot[AVCOR_I4_DC_TOP] = avcor_predict_8x8_dc_top;
    t->slot[AVCOR_I4_DC_128] = avcor_predict_8x8_dc_128;
}
