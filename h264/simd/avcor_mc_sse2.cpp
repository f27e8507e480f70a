// SSE2 motion compensation: quarter-sample luma as a copy or a rounded average of two planes, eighth-sample
// chroma with 16-bit products, and the block averages. pavgb is exactly (a + b + 1) >> 1.
#include <emmintrin.h>
#include <string.h>
#include "avcor_simd.h"
#include "avcor_sse2_store.h"

namespace {

// memcpy allows any alignment. The upper twelve bytes of the register are zero, which chroma2_rows
// relies on when it joins two such loads.
inline __m128i load4(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(v);
}

inline void store4(uint8_t* p, __m128i v)
{
    const int32_t x = _mm_cvtsi128_si32(v);
    memcpy(p, &x, 4);
}

// Reads exactly W bytes, so a row at the end of a buffer is not overrun. W must be 16, 8 or 4; for
// the narrower two the rest of the register is zero.
template <int W>
inline __m128i load_row(const uint8_t* p)
{
    if (W == 16) return _mm_loadu_si128((const __m128i*)p);
    if (W == 8) return _mm_loadl_epi64((const __m128i*)p);
    return load4(p);
}

// Writes exactly W bytes from the low end of the register, whatever the upper lanes hold.
template <int W>
inline void store_row(uint8_t* p, __m128i v)
{
    if (W == 16) _mm_storeu_si128((__m128i*)p, v);
    else if (W == 8) _mm_storel_epi64((__m128i*)p, v);
    else store4(p, v);
}

// Fixed heights unroll: the partition sizes are 4, 8 and 16 lines (chroma 2 to 8).
template <int W, int H>
inline void copy_fixed(const uint8_t* src, int ss, uint8_t* dst, int ds)
{
#pragma GCC unroll 16
    for (int y = 0; y < H; y++) store_row<W>(dst + y * ds, load_row<W>(src + y * ss));
}

// Dispatches the common heights to the unrolled copies; others, such as 2, take the plain loop
// with the same result.
template <int W>
void copy_rows(const uint8_t* src, int ss, uint8_t* dst, int ds, int h)
{
    switch (h) {
    case 16: copy_fixed<W, 16>(src, ss, dst, ds); return;
    case 8: copy_fixed<W, 8>(src, ss, dst, ds); return;
    case 4: copy_fixed<W, 4>(src, ss, dst, ds); return;
    default:
        for (int y = 0; y < h; y++, src += ss, dst += ds) store_row<W>(dst, load_row<W>(src));
    }
}

template <int W, int H>
inline void avg_fixed(uint8_t* dst, int ds, const uint8_t* a, int sa, const uint8_t* b, int sb)
{
#pragma GCC unroll 16
    // Row y of both sources is loaded before row y of dst is stored, so dst and a may be the same
    // block with the same stride, as pixel_avg passes them.
    for (int y = 0; y < H; y++) store_row<W>(dst + y * ds, _mm_avg_epu8(load_row<W>(a + y * sa), load_row<W>(b + y * sb)));
}

// The destination comes first here, while copy_rows takes the source first; the pointer types
// would not catch every mix-up, since a uint8_t* converts to a const one.
template <int W>
void avg_rows(uint8_t* dst, int ds, const uint8_t* a, int sa, const uint8_t* b, int sb, int h)
{
    switch (h) {
    case 16: avg_fixed<W, 16>(dst, ds, a, sa, b, sb); return;
    case 8: avg_fixed<W, 8>(dst, ds, a, sa, b, sb); return;
    case 4: avg_fixed<W, 4>(dst, ds, a, sa, b, sb); return;
    default:
        for (int y = 0; y < h; y++, a += sa, b += sb, dst += ds)
            store_row<W>(dst, _mm_avg_epu8(load_row<W>(a), load_row<W>(b)));
    }
}

// In-place average: dst is passed as destination and first source. The 4x2 size has no unrolled
// case and runs through the default loop of avg_rows.
template <int W, int H>
AVCOR_SIMD_ENTRY void pixel_avg(uint8_t* dst, int ds, const uint8_t* src, int ss)
{
    avg_rows<W>(dst, ds, dst, ds, src, ss, H);
}

// W may be 8 or 4 but not 16, because the unpacks widen just the low eight bytes. Reads W + 1
// columns and h + 1 rows of source.
template <int W>
void chroma_rows(const uint8_t* src, int ss, uint8_t* dst, int ds, int dx, int dy, int h)
{
    const __m128i zero = _mm_setzero_si128();
    // Weights for the upper left, upper right, lower left and lower right samples; they sum to 64,
    // which the shift by 6 divides out.
    const __m128i wa = _mm_set1_epi16((int16_t)((8 - dx) * (8 - dy))), wb = _mm_set1_epi16((int16_t)(dx * (8 - dy)));
    const __m128i wc = _mm_set1_epi16((int16_t)((8 - dx) * dy)), wd = _mm_set1_epi16((int16_t)(dx * dy));
    const __m128i r32 = _mm_set1_epi16(32);
    // The first row is loaded ahead of the loop, so each iteration has just the row below to
    // fetch.
    __m128i a = _mm_unpacklo_epi8(load_row<W>(src), zero), b = _mm_unpacklo_epi8(load_row<W>(src + 1), zero);
    for (int y = 0; y < h; y++, dst += ds) {
        src += ss;
        const __m128i c = _mm_unpacklo_epi8(load_row<W>(src), zero), d = _mm_unpacklo_epi8(load_row<W>(src + 1), zero);
        // Products stay below 64 x 255 + 32, so the 16-bit lanes never overflow.
        __m128i v = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
        v = _mm_add_epi16(v, _mm_add_epi16(_mm_mullo_epi16(c, wc), _mm_mullo_epi16(d, wd)));
        // Adding 32 rounds to nearest. With dx = dy = 4 each weight is 16, so samples 10, 20, 30
        // and 41 sum to 1616, and (1616 + 32) >> 6 = 25.
        v = _mm_srli_epi16(_mm_add_epi16(v, r32), 6);
        store_row<W>(dst, _mm_packus_epi16(v, v));
        a = c;
        b = d;
    }
}

// One chroma block in both planes: sources already at the vector's full-sample position, destinations.
struct chroma_pair {
    const uint8_t* u;
    const uint8_t* v;
    uint8_t* du;
    uint8_t* dv;
    // One source stride and one destination stride serve both planes, so Cb and Cr must share
    // their layout.
    int ss, ds;
};

// Cb and Cr in one pass, filtered across then down: ((8 - dy) * h0 + dy * h1 + 32) >> 6 with
// h = (8 - dx) * s[x] + dx * s[x + 1] is the four-weight sum exactly, and h stays below 8 x 255, so the
// 16-bit lanes never overflow. Each source row is filtered across once, for the two output rows it feeds.
// 4-wide rows of both planes share one register; 8-wide rows take one each and share the pack.
template <int W, int H>
inline void chroma2_rows(const chroma_pair& b, int dx, int dy)
{
    const int ss = b.ss, ds = b.ds;
    const __m128i zero = _mm_setzero_si128();
    const __m128i wx0 = _mm_set1_epi16((int16_t)(8 - dx)), wx1 = _mm_set1_epi16((int16_t)dx);
    const __m128i wy0 = _mm_set1_epi16((int16_t)(8 - dy)), wy1 = _mm_set1_epi16((int16_t)dy);
    const __m128i r32 = _mm_set1_epi16(32);
    // s0 and s1 are the same row, one sample apart; the result is left scaled by 8, since rounding
    // here would break the match with the four-weight sum.
    auto across = [&](__m128i s0, __m128i s1) {
        return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(s0, zero), wx0),
                             _mm_mullo_epi16(_mm_unpacklo_epi8(s1, zero), wx1));
    };
    // Removes both factors of 8 in one rounded shift. With dx = 3 and dy = 2, samples 100, 104
    // over 108, 112 give h0 = 812 and h1 = 876, then (6 x 812 + 2 x 876 + 32) >> 6 = 104.
    auto down = [&](__m128i h0, __m128i h1) {
        const __m128i v = _mm_add_epi16(_mm_mullo_epi16(h0, wy0), _mm_mullo_epi16(h1, wy1));
        return _mm_srli_epi16(_mm_add_epi16(v, r32), 6);
    };
    if (W == 4) {
        // Puts four Cb bytes low and four Cr bytes next to them, so one call of across filters
        // both planes.
        auto row = [&](int o) {
            return across(_mm_unpacklo_epi32(load4(b.u + o), load4(b.v + o)),
                          _mm_unpacklo_epi32(load4(b.u + o + 1), load4(b.v + o + 1)));
        };
        __m128i h0 = row(0);
#pragma GCC unroll 8
        for (int y = 0; y < H; y++) {
            // Row y + 1 is read even for the last line, so the source needs H + 1 rows.
            const __m128i h1 = row((y + 1) * ss);
            const __m128i p = _mm_packus_epi16(down(h0, h1), zero);
            store4(b.du + y * ds, p);
            // Cr sits in bytes 4 to 7 of the packed row; the shift brings it down to where store4
            // takes its four bytes.
            store4(b.dv + y * ds, _mm_srli_epi64(p, 32));
            h0 = h1;
        }
    } else {
        // Eight widened samples fill a register, so each plane needs its own and the results
        // return through two references.
        auto row = [&](int o, __m128i& hu, __m128i& hv) {
            hu = across(_mm_loadl_epi64((const __m128i*)(b.u + o)), _mm_loadl_epi64((const __m128i*)(b.u + o + 1)));
            hv = across(_mm_loadl_epi64((const __m128i*)(b.v + o)), _mm_loadl_epi64((const __m128i*)(b.v + o + 1)));
        };
        __m128i hu0, hv0;
        row(0, hu0, hv0);
#pragma GCC unroll 8
        for (int y = 0; y < H; y++) {
            __m128i hu1, hv1;
            row((y + 1) * ss, hu1, hv1);
            // The pack leaves the Cb row in the low eight bytes and the Cr row in the high eight.
            const __m128i p = _mm_packus_epi16(down(hu0, hu1), down(hv0, hv1));
            _mm_storel_epi64((__m128i*)(b.du + y * ds), p);
            avcor_store_high8(b.dv + y * ds, p);
            hu0 = hu1;
            hv0 = hv1;
        }
    }
}

template <int W, int H>
void chroma2_block(const chroma_pair& b, int dx, int dy)
{
    // If just one fraction is zero the filter still runs, with weights 8 and 0 in that direction,
    // which is exact but still reads the extra row and column.
    if (dx | dy) {
        chroma2_rows<W, H>(b, dx, dy);
        return;
    }
    for (int y = 0; y < H; y++) {  // whole-sample vector: the weights reduce to a copy
        store_row<W>(b.du + y * b.ds, load_row<W>(b.u + y * b.ss));
        store_row<W>(b.dv + y * b.ds, load_row<W>(b.v + y * b.ss));
    }
}

// The sources avcor_luma_select picks for each quarter-sample fraction (x + 4y): how many, and for each
// its plane and full-sample offset from the vector's full-sample part. The fraction alone decides them.
struct luma_pick {
    // n is 1 or 2, and the second set of fields matters when it is 2. In a plane index, bit 0
    // means a half-sample offset across and bit 1 one down; the x and y fields are 0 or 1 full
    // samples.
    uint8_t n, p0, x0, y0, p1, x1, y1;
};

// Rounds the fraction to two neighbouring half-sample positions, one from hx0, hy0 and one from
// hx1, hy1, then splits each into a plane (low bit) and a full-sample step (the rest).
constexpr luma_pick make_pick(int q)
{
    const int fx = q & 3, fy = q >> 2;
    // Set for the fractions (3, 1) and (1, 3), where it swaps the vertical rounding. Without it
    // (3, 1) would pair plane 3 with plane 0; with it the pair is plane 1 and plane 2 one sample
    // to the right.
    const int c = ((fx & fy & 1) && ((fx ^ fy) & 2)) ? 1 : 0;
    const int hx0 = fx >> 1, hy0 = (fy + 1 - c) >> 1, hx1 = (fx + 1) >> 1, hy1 = (fy + c) >> 1;
    // When both fractions are even the two positions coincide, so one source is enough.
    return {(uint8_t)(((fx | fy) & 1) ? 2 : 1),
            (uint8_t)((hx0 & 1) + 2 * (hy0 & 1)), (uint8_t)(hx0 >> 1), (uint8_t)(hy0 >> 1),
            (uint8_t)((hx1 & 1) + 2 * (hy1 & 1)), (uint8_t)(hx1 >> 1), (uint8_t)(hy1 >> 1)};
}

// Evaluated at compile time. Entry order must stay x + 4y, the index avcor_mc_luma_sse2 forms.
constexpr luma_pick k_luma_pick[16] = {make_pick(0),  make_pick(1),  make_pick(2),  make_pick(3),
                                       make_pick(4),  make_pick(5),  make_pick(6),  make_pick(7),
                                       make_pick(8),  make_pick(9),  make_pick(10), make_pick(11),
                                       make_pick(12), make_pick(13), make_pick(14), make_pick(15)};

}  // namespace

AVCOR_SIMD_ENTRY void avcor_mc_luma_sse2(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int dst_stride,
                                         int mvx, int mvy, int width, int height)
{
    // Masking and shifting also suit negative vectors. For mvx = 7 and mvy = -3 the entry is 3 + 4
    // = 7, ix = 1 and iy = -1: the sources are plane 1 at (1, -1) and plane 2 at (2, -1).
    const luma_pick& k = k_luma_pick[(mvx & 3) | (mvy & 3) << 2];
    const int ix = mvx >> 2, iy = mvy >> 2;
    const uint8_t* a = planes[k.p0] + (iy + k.y0) * src_stride + ix + k.x0;
    if (k.n == 1) {
        if (width == 16) copy_rows<16>(a, src_stride, dst, dst_stride, height);
        else if (width == 8) copy_rows<8>(a, src_stride, dst, dst_stride, height);
        else copy_rows<4>(a, src_stride, dst, dst_stride, height);
    } else {
        const uint8_t* b = planes[k.p1] + (iy + k.y1) * src_stride + ix + k.x1;
        if (width == 16) avg_rows<16>(dst, dst_stride, a, src_stride, b, src_stride, height);
        else if (width == 8) avg_rows<8>(dst, dst_stride, a, src_stride, b, src_stride, height);
        else avg_rows<4>(dst, dst_stride, a, src_stride, b, src_stride, height);
    }
}

AVCOR_SIMD_ENTRY void avcor_mc_chroma_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int mvx,
                                           int mvy, int width, int height)
{
    // Must come before src is moved, because avcor_mc_chroma is handed the full vector.
    if (width != 8 && width != 4) {
        avcor_mc_chroma(src, src_stride, dst, dst_stride, mvx, mvy, width, height);
        return;
    }
    src += (mvy >> 3) * src_stride + (mvx >> 3);
    if (!((mvx | mvy) & 7)) {  // whole-sample vector: the weights reduce to a copy
        if (width == 8) copy_rows<8>(src, src_stride, dst, dst_stride, height);
        else copy_rows<4>(src, src_stride, dst, dst_stride, height);
        return;
    }
    if (width == 8) chroma_rows<8>(src, src_stride, dst, dst_stride, mvx & 7, mvy & 7, height);
    else chroma_rows<4>(src, src_stride, dst, dst_stride, mvx & 7, mvy & 7, height);
}

AVCOR_SIMD_ENTRY void avcor_mc_chroma2_sse2(const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u,
                                            uint8_t* dst_v, int dst_stride, int mvx, int mvy, int width, int height)
{
    // One offset moves both planes to the full-sample position. src_u and src_v themselves stay
    // unshifted for the fallback below, which applies the vector itself.
    const int off = (mvy >> 3) * src_stride + (mvx >> 3);
    const chroma_pair b = {src_u + off, src_v + off, dst_u, dst_v, src_stride, dst_stride};
    const int dx = mvx & 7, dy = mvy & 7;
    // Folds both sizes into one key, so 4x8 becomes 72. The key is unambiguous as long as height
    // is below 16.
    switch (width * 16 + height) {
    case 8 * 16 + 8: chroma2_block<8, 8>(b, dx, dy); return;
    case 8 * 16 + 4: chroma2_block<8, 4>(b, dx, dy); return;
    case 4 * 16 + 8: chroma2_block<4, 8>(b, dx, dy); return;
    case 4 * 16 + 4: chroma2_block<4, 4>(b, dx, dy); return;
    case 4 * 16 + 2: chroma2_block<4, 2>(b, dx, dy); return;
    // Sizes without a template, such as 2-wide blocks, go to avcor_mc_chroma one plane at a time.
    default:
        avcor_mc_chroma(src_u, src_stride, dst_u, dst_stride, mvx, mvy, width, height);
        avcor_mc_chroma(src_v, src_stride, dst_v, dst_stride, mvx, mvy, width, height);
    }
}

// Does not set get_ref, so that slot keeps whatever was installed before; the other slots set by
// avcor_mc_init_mmxext are replaced if this runs later.
void avcor_mc_init_sse2(avcor_mc_table* t)
{
    t->mc_luma = avcor_mc_luma_sse2;
    t->mc_chroma = avcor_mc_chroma_sse2;
    t->mc_chroma2 = avcor_mc_chroma2_sse2;
    t->avg[0] = pixel_avg<16, 16>;
    t->avg[1] = pixel_avg<16, 8>;
    t->avg[2] = pixel_avg<8, 16>;
    t->avg[3] = pixel_avg<8, 8>;
    t->avg[4] = pixel_avg<8, 4>;
    t->avg[5] = pixel_avg<4, 8>;
    t->avg[6] = pixel_avg<4, 4>;
    t->avg[7] = pixel_avg<4, 2>;
}
