// SSE2 deblocking: the edge filters and the boundary strengths of a macroblock. The luma filters and the
// chroma ones of a macroblock (Cb and Cr side by side) work on sixteen lines, one byte each, widening to
// 16-bit halves only for the sums of the bS 4 luma filter; the table's single-plane chroma forms widen
// eight lines to 16-bit lanes.
// Vertical edges are transposed into rows and back in registers.
#include <emmintrin.h>
#include <stddef.h>
#include <string.h>
#include "avcor_deblock_core.h"
#include "avcor_simd.h"
#include "avcor_sse2_store.h"

namespace {

typedef __m128i v16;

struct ops {
    typedef __m128i v;
    static v add(v a, v b) { return _mm_add_epi16(a, b); }
    static v sub(v a, v b) { return _mm_sub_epi16(a, b); }
    static v max(v a, v b) { return _mm_max_epi16(a, b); }
    static v min(v a, v b) { return _mm_min_epi16(a, b); }
    static v cmplt(v a, v b) { return _mm_cmplt_epi16(a, b); }
    static v cmpgt(v a, v b) { return _mm_cmpgt_epi16(a, b); }
    static v and_(v a, v b) { return _mm_and_si128(a, b); }
    static v andnot(v a, v b) { return _mm_andnot_si128(a, b); }
    static v or_(v a, v b) { return _mm_or_si128(a, b); }
    static v srai(v a, int n) { return _mm_srai_epi16(a, n); }
    static v slli(v a, int n) { return _mm_slli_epi16(a, n); }
    static v set1(int16_t x) { return _mm_set1_epi16(x); }
    static v zero() { return _mm_setzero_si128(); }
    static bool any(v m) { return _mm_movemask_epi8(m) != 0; }
};
typedef avcor_deblock_core::core<ops> core;

inline v16 load8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}
inline void store8(uint8_t* p, v16 v) { _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(v, v)); }

// The four tc entries sign-extended into 16-bit lanes, each repeated: t0 t0 t1 t1 t2 t2 t3 t3 (chroma,
// two lines each).
inline v16 tc_pairs(const int8_t* tc)
{
    int32_t t;
    memcpy(&t, tc, 4);
    __m128i x = _mm_cvtsi32_si128(t);
    x = _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
    return _mm_unpacklo_epi16(x, x);
}

// Rows p3..q3 of a horizontal edge (first = offset of p3 row).
inline void load_rows(const uint8_t* pix, int stride, v16* v, int first, int count)
{
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < count; k++) v[first + k] = load8(pix + (k + first - 4) * stride);
}
inline void store_rows(uint8_t* pix, int stride, const v16* v, int first, int count)
{
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < count; k++) store8(pix + (k + first - 4) * stride, v[first + k]);
}
// Columns p1, p0, q0, q1 (v[2..5]) back into eight lines.
inline void store_cols_mid4(uint8_t* pix, int stride, const v16* v)
{
    const v16 t0 = _mm_unpacklo_epi16(v[2], v[3]), t1 = _mm_unpackhi_epi16(v[2], v[3]);
    const v16 t2 = _mm_unpacklo_epi16(v[4], v[5]), t3 = _mm_unpackhi_epi16(v[4], v[5]);
    __m128i rows[2] = {_mm_packus_epi16(_mm_unpacklo_epi32(t0, t2), _mm_unpackhi_epi32(t0, t2)),
                       _mm_packus_epi16(_mm_unpacklo_epi32(t1, t3), _mm_unpackhi_epi32(t1, t3))};
    const ptrdiff_t s = stride, s3 = 3 * s;
    uint8_t* b[2] = {pix - 2, pix - 2 + 4 * s};
    const ptrdiff_t off[4] = {0, s, 2 * s, s3};
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 8; k++) {
        const int32_t x = _mm_cvtsi128_si32(rows[k >> 2]);
        memcpy(b[k >> 2] + off[k & 3], &x, 4);
        rows[k >> 2] = _mm_srli_si128(rows[k >> 2], 4);
    }
}
// Columns p3..q3 of sixteen lines across a vertical edge, one byte per line: a 16x8 transpose in registers.
AVCOR_DEBLOCK_INLINE void load_cols16(const uint8_t* pix, int stride, __m128i c[8])
{
    const uint8_t* s = pix - 4;
    const ptrdiff_t st = stride, s3 = 3 * st;
    const ptrdiff_t off[4] = {0, st, 2 * st, s3};
    __m128i a[8];
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 8; k++) {
        const uint8_t* b = s + 4 * (k >> 1) * st;  // lines 4(k/2)..4(k/2)+3
        a[k] = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)(b + off[2 * (k & 1)])),
                                 _mm_loadl_epi64((const __m128i*)(b + off[2 * (k & 1) + 1])));
    }
    // a[k]: lines 2k, 2k+1 interleaved; b: four lines per column pair, e: eight lines per column pair.
    __m128i b[8];
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 4; k++) {
        b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
        b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
    }
    __m128i e[8];
    AVCOR_DEBLOCK_UNROLL
    for (int h = 0; h < 2; h++) {
        const __m128i* bb = b + 4 * h;  // lines 8h..8h+7
        e[4 * h + 0] = _mm_unpacklo_epi32(bb[0], bb[2]);  // columns 0, 1
        e[4 * h + 1] = _mm_unpackhi_epi32(bb[0], bb[2]);  // 2, 3
        e[4 * h + 2] = _mm_unpacklo_epi32(bb[1], bb[3]);  // 4, 5
        e[4 * h + 3] = _mm_unpackhi_epi32(bb[1], bb[3]);  // 6, 7
    }
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 4; k++) {
        c[2 * k] = _mm_unpacklo_epi64(e[k], e[k + 4]);
        c[2 * k + 1] = _mm_unpackhi_epi64(e[k], e[k + 4]);
    }
}
// Columns p1, p0, q0, q1 of sixteen lines back into place: lines 0-7 at top, 8-15 at bottom.
AVCOR_DEBLOCK_INLINE void store_cols16_mid4(uint8_t* top, uint8_t* bottom, int stride, __m128i p1, __m128i p0,
                                            __m128i q0, __m128i q1)
{
    const __m128i x0 = _mm_unpacklo_epi8(p1, p0), x1 = _mm_unpackhi_epi8(p1, p0);
    const __m128i y0 = _mm_unpacklo_epi8(q0, q1), y1 = _mm_unpackhi_epi8(q0, q1);
    const __m128i w[4] = {_mm_unpacklo_epi16(x0, y0), _mm_unpackhi_epi16(x0, y0), _mm_unpacklo_epi16(x1, y1),
                          _mm_unpackhi_epi16(x1, y1)};
    const ptrdiff_t s = stride;
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 4; k++) {
        uint8_t* d = (k < 2 ? top : bottom) - 2 + 4 * (k & 1) * s;
        const int32_t l0 = _mm_cvtsi128_si32(w[k]), l1 = _mm_cvtsi128_si32(_mm_shuffle_epi32(w[k], 1));
        const int32_t l2 = _mm_cvtsi128_si32(_mm_shuffle_epi32(w[k], 2)), l3 = _mm_cvtsi128_si32(_mm_shuffle_epi32(w[k], 3));
        memcpy(d, &l0, 4);
        memcpy(d + s, &l1, 4);
        memcpy(d + 2 * s, &l2, 4);
        memcpy(d + 3 * s, &l3, 4);
    }
}
// The bS 1-3 luma filter of sixteen lines at once, v[0..5] = p2, p1, p0, q0, q1, q2 with one byte per line,
// all in bytes (exact: the saturating forms clip where the portable one does). False when no line passes.
AVCOR_DEBLOCK_INLINE __m128i absdiff_u8(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }
// All ones where a < limit, given limit - 1 (limit 1-256) in every byte.
AVCOR_DEBLOCK_INLINE __m128i below(__m128i a, __m128i limit1) { return _mm_cmpeq_epi8(_mm_subs_epu8(a, limit1), _mm_setzero_si128()); }
inline __m128i select8(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }

// p0 + delta and q0 - delta, delta = clip3(-tc, tc, d), d = (4 (q0 - p0) + (p1 - q1) + 4) >> 3, on the lines
// of mask, all in bytes (tc unsigned, up to 255). d = ((q0 - p0) >> 1) + ((r + ((p1 - q1) >> 2) + 1) >> 1),
// r the low bit of q0 - p0; with the biases of the averages below d + 160 = h + g, too wide for a byte, so
// max(d, 0) and max(-d, 0) come from saturating differences of h and 160 - g.
AVCOR_DEBLOCK_INLINE void normal_p0q0_u8(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i tc, __m128i mask,
                                         __m128i* np0, __m128i* nq0)
{
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i a = _mm_avg_epu8(p1, _mm_xor_si128(q1, ones));             // 128 + ((p1 - q1) >> 1)
    const __m128i w = _mm_and_si128(_mm_srli_epi16(a, 1), _mm_set1_epi8(0x7f));  // 64 + ((p1 - q1) >> 2)
    const __m128i r = _mm_and_si128(_mm_xor_si128(q0, p0), _mm_set1_epi8(1));  // low bit of q0 - p0
    const __m128i g = _mm_avg_epu8(w, r);                                     // 32 + ((r + (w - 64) + 1) >> 1)
    const __m128i h = _mm_avg_epu8(q0, _mm_xor_si128(p0, ones));              // 128 + ((q0 - p0) >> 1)
    const __m128i k = _mm_sub_epi8(_mm_set1_epi8((char)160), g);
    const __m128i dp = _mm_and_si128(mask, _mm_min_epu8(_mm_subs_epu8(h, k), tc));
    const __m128i dn = _mm_and_si128(mask, _mm_min_epu8(_mm_subs_epu8(k, h), tc));
    *np0 = _mm_subs_epu8(_mm_adds_epu8(p0, dp), dn);
    *nq0 = _mm_subs_epu8(_mm_adds_epu8(q0, dn), dp);
}

AVCOR_DEBLOCK_INLINE bool luma_normal16(__m128i v[6], int alpha, int beta, const int8_t tc0[4])
{
    if (alpha <= 0 || beta <= 0) return false;  // no difference is below
    const __m128i a1 = _mm_set1_epi8((char)((alpha > 256 ? 256 : alpha) - 1));
    const __m128i b1 = _mm_set1_epi8((char)((beta > 256 ? 256 : beta) - 1));
    int32_t w;
    memcpy(&w, tc0, 4);
    __m128i tc = _mm_cvtsi32_si128(w);
    tc = _mm_unpacklo_epi8(tc, tc);
    tc = _mm_unpacklo_epi16(tc, tc);  // four lines per entry
    const __m128i p2 = v[0], p1 = v[1], p0 = v[2], q0 = v[3], q1 = v[4], q2 = v[5];
    __m128i mask = _mm_and_si128(below(absdiff_u8(p0, q0), a1),
                                 _mm_and_si128(below(absdiff_u8(p1, p0), b1), below(absdiff_u8(q1, q0), b1)));
    mask = _mm_and_si128(mask, _mm_cmpgt_epi8(tc, _mm_set1_epi8(-1)));
    if (!_mm_movemask_epi8(mask)) return false;
    const __m128i ap = _mm_and_si128(mask, below(absdiff_u8(p2, p0), b1));
    const __m128i aq = _mm_and_si128(mask, below(absdiff_u8(q2, q0), b1));
    // (x + ((p0 + q0 + 1) >> 1)) >> 1: the rounding average less its rounding bit; then clipped to +-tc0.
    const __m128i avg = _mm_avg_epu8(p0, q0), one = _mm_set1_epi8(1);
    const __m128i xp = _mm_sub_epi8(_mm_avg_epu8(p2, avg), _mm_and_si128(_mm_xor_si128(p2, avg), one));
    const __m128i xq = _mm_sub_epi8(_mm_avg_epu8(q2, avg), _mm_and_si128(_mm_xor_si128(q2, avg), one));
    const __m128i np1 = _mm_min_epu8(_mm_max_epu8(xp, _mm_subs_epu8(p1, tc)), _mm_adds_epu8(p1, tc));
    const __m128i nq1 = _mm_min_epu8(_mm_max_epu8(xq, _mm_subs_epu8(q1, tc)), _mm_adds_epu8(q1, tc));
    // tc0 (0-127 where the mask is set), one more for each side that takes a p1/q1 correction (masks are -1).
    const __m128i t = _mm_sub_epi8(_mm_sub_epi8(tc, ap), aq);
    normal_p0q0_u8(p1, p0, q0, q1, t, mask, &v[2], &v[3]);
    v[1] = select8(ap, np1, p1);
    v[4] = select8(aq, nq1, q1);
    return true;
}

// (2a + b + c + 2) >> 2 in bytes: the rounding average of a with the truncating average of b and c.
AVCOR_DEBLOCK_INLINE __m128i avg_2_1_1_u8(__m128i a, __m128i b, __m128i c)
{
    const __m128i t = _mm_sub_epi8(_mm_avg_epu8(b, c), _mm_and_si128(_mm_xor_si128(b, c), _mm_set1_epi8(1)));
    return _mm_avg_epu8(a, t);
}

// The bS 4 luma filter of sixteen lines, v[0..7] = p3..q3 with one byte per line: the masks and the
// three-tap p0/q0 form in bytes, the longer sums in 16-bit halves.
AVCOR_DEBLOCK_INLINE bool luma_intra16(__m128i v[8], int alpha, int beta)
{
    if (alpha <= 0 || beta <= 0) return false;
    const int strong_limit = (alpha >> 2) + 2;
    const __m128i a1 = _mm_set1_epi8((char)((alpha > 256 ? 256 : alpha) - 1));
    const __m128i b1 = _mm_set1_epi8((char)((beta > 256 ? 256 : beta) - 1));
    const __m128i s1 = _mm_set1_epi8((char)((strong_limit > 256 ? 256 : strong_limit) - 1));
    const __m128i p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
    const __m128i d0 = absdiff_u8(p0, q0);
    const __m128i mask = _mm_and_si128(below(d0, a1), _mm_and_si128(below(absdiff_u8(p1, p0), b1), below(absdiff_u8(q1, q0), b1)));
    if (!_mm_movemask_epi8(mask)) return false;
    const __m128i strong = _mm_and_si128(mask, below(d0, s1));
    const __m128i sp = _mm_and_si128(strong, below(absdiff_u8(p2, p0), b1));
    const __m128i sq = _mm_and_si128(strong, below(absdiff_u8(q2, q0), b1));
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    __m128i r[6][2];  // p0, p1, p2, q0, q1, q2 of the strong filter by half
    AVCOR_DEBLOCK_UNROLL
    for (int h = 0; h < 2; h++) {
        __m128i w[8];
        AVCOR_DEBLOCK_UNROLL
        for (int k = 0; k < 8; k++) w[k] = h ? _mm_unpackhi_epi8(v[k], zero) : _mm_unpacklo_epi8(v[k], zero);
        const __m128i P3 = w[0], P2 = w[1], P1 = w[2], P0 = w[3], Q0 = w[4], Q1 = w[5], Q2 = w[6], Q3 = w[7];
        const __m128i pq = _mm_add_epi16(P0, Q0);
        r[0][h] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(P2, Q1), _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(P1, pq), 1), four)), 3);
        r[1][h] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(P2, P1), _mm_add_epi16(pq, two)), 2);
        r[2][h] = _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(P3, P2), 1),
                                               _mm_add_epi16(_mm_add_epi16(P2, P1), _mm_add_epi16(pq, four))), 3);
        r[3][h] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(P1, Q2), _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(Q1, pq), 1), four)), 3);
        r[4][h] = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(Q2, Q1), _mm_add_epi16(pq, two)), 2);
        r[5][h] = _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(Q3, Q2), 1),
                                               _mm_add_epi16(_mm_add_epi16(Q2, Q1), _mm_add_epi16(pq, four))), 3);
    }
    const __m128i wp0 = select8(mask, avg_2_1_1_u8(p1, p0, q1), p0);
    const __m128i wq0 = select8(mask, avg_2_1_1_u8(q1, q0, p1), q0);
    v[3] = select8(sp, _mm_packus_epi16(r[0][0], r[0][1]), wp0);
    v[2] = select8(sp, _mm_packus_epi16(r[1][0], r[1][1]), p1);
    v[1] = select8(sp, _mm_packus_epi16(r[2][0], r[2][1]), p2);
    v[4] = select8(sq, _mm_packus_epi16(r[3][0], r[3][1]), wq0);
    v[5] = select8(sq, _mm_packus_epi16(r[4][0], r[4][1]), q1);
    v[6] = select8(sq, _mm_packus_epi16(r[5][0], r[5][1]), q2);
    return true;
}

// Columns p3..q3 of sixteen lines back into place, eight bytes a line.
AVCOR_DEBLOCK_INLINE void store_cols16(uint8_t* pix, int stride, const __m128i c[8])
{
    __m128i x[8], y[8];
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 4; k++) {
        x[k] = _mm_unpacklo_epi8(c[2 * k], c[2 * k + 1]);  // lines 0-7, column pair k
        x[k + 4] = _mm_unpackhi_epi8(c[2 * k], c[2 * k + 1]);  // lines 8-15
    }
    AVCOR_DEBLOCK_UNROLL
    for (int h = 0; h < 2; h++) {
        const __m128i* xx = x + 4 * h;
        y[4 * h + 0] = _mm_unpacklo_epi16(xx[0], xx[1]);  // lines 0-3 of the half, columns 0-3
        y[4 * h + 1] = _mm_unpackhi_epi16(xx[0], xx[1]);  // lines 4-7, columns 0-3
        y[4 * h + 2] = _mm_unpacklo_epi16(xx[2], xx[3]);  // lines 0-3, columns 4-7
        y[4 * h + 3] = _mm_unpackhi_epi16(xx[2], xx[3]);  // lines 4-7, columns 4-7
    }
    const ptrdiff_t s = stride;
    uint8_t* d = pix - 4;
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 4; k++, d += 4 * s) {
        const __m128i* yy = y + 4 * (k >> 1) + (k & 1);  // lines 4k..4k+3
        const __m128i lo = _mm_unpacklo_epi32(yy[0], yy[2]), hi = _mm_unpackhi_epi32(yy[0], yy[2]);
        _mm_storel_epi64((__m128i*)d, lo);
        avcor_store_high8(d + s, lo);
        _mm_storel_epi64((__m128i*)(d + 2 * s), hi);
        avcor_store_high8(d + 3 * s, hi);
    }
}

// N lines of four bytes, line k from base[k / 4] + off[k % 4], each into the low dword of r[k].
template <int N>
AVCOR_DEBLOCK_INLINE void load_lines4(const uint8_t* const* base, const ptrdiff_t off[4], __m128i* r)
{
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < N; k++) {
        int32_t w;
        memcpy(&w, base[k >> 2] + off[k & 3], 4);
        r[k] = _mm_cvtsi32_si128(w);
    }
}

// Columns p1, p0, q0, q1 of eight chroma lines into v[2..5].
inline void load_cols4(const uint8_t* pix, int stride, v16* v)
{
    // Lines k and k + 4 share their offset from two bases: four address registers in all.
    const ptrdiff_t s = stride, s3 = 3 * s;
    const uint8_t* b[2] = {pix - 2, pix - 2 + 4 * s};
    const ptrdiff_t off[4] = {0, s, 2 * s, s3};
    __m128i r[8];
    load_lines4<8>(b, off, r);
    const __m128i x = _mm_unpacklo_epi64(_mm_unpacklo_epi32(r[0], r[1]), _mm_unpacklo_epi32(r[2], r[3]));
    const __m128i y = _mm_unpacklo_epi64(_mm_unpacklo_epi32(r[4], r[5]), _mm_unpacklo_epi32(r[6], r[7]));
    const __m128i z0 = _mm_unpacklo_epi8(x, y), z1 = _mm_unpackhi_epi8(x, y);  // rows 0,4,1,5 and 2,6,3,7
    const __m128i w0 = _mm_unpacklo_epi8(z0, z1), w1 = _mm_unpackhi_epi8(z0, z1);
    const __m128i pp = _mm_unpacklo_epi8(w0, w1), qq = _mm_unpackhi_epi8(w0, w1);  // [p1 | p0], [q0 | q1]
    const __m128i zero = _mm_setzero_si128();
    v[2] = _mm_unpacklo_epi8(pp, zero);
    v[3] = _mm_unpackhi_epi8(pp, zero);
    v[4] = _mm_unpacklo_epi8(qq, zero);
    v[5] = _mm_unpackhi_epi8(qq, zero);
}

// Cb and Cr of one chroma edge in one register: the eight lines of u in bytes 0-7, those of v in 8-15.
// Columns p1, p0, q0, q1 of the sixteen lines across a vertical edge into c[0..3].
AVCOR_DEBLOCK_INLINE void load_cols16_mid4(const uint8_t* top, const uint8_t* bottom, int stride, __m128i c[4])
{
    // Four bases, four offsets: few address registers, as in load_cols4.
    const ptrdiff_t s = stride, s3 = 3 * s;
    const ptrdiff_t off[4] = {0, s, 2 * s, s3};
    const uint8_t* base[4] = {top - 2, top - 2 + 4 * s, bottom - 2, bottom - 2 + 4 * s};
    __m128i r[16];
    load_lines4<16>(base, off, r);
    // a: column pairs of two lines in 16 bits; b: of four lines in 32 bits, one dword per column.
    __m128i a[8], b[4];
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 8; k++) a[k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 4; k++) b[k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
    const __m128i e0 = _mm_unpacklo_epi32(b[0], b[1]), e1 = _mm_unpackhi_epi32(b[0], b[1]);
    const __m128i e2 = _mm_unpacklo_epi32(b[2], b[3]), e3 = _mm_unpackhi_epi32(b[2], b[3]);
    c[0] = _mm_unpacklo_epi64(e0, e2);
    c[1] = _mm_unpackhi_epi64(e0, e2);
    c[2] = _mm_unpacklo_epi64(e1, e3);
    c[3] = _mm_unpackhi_epi64(e1, e3);
}

// Mask of the lines that pass the alpha and beta tests, v[0..3] = p1, p0, q0, q1 in bytes.
AVCOR_DEBLOCK_INLINE __m128i chroma_mask16(const __m128i v[4], int alpha, int beta)
{
    const __m128i a1 = _mm_set1_epi8((char)((alpha > 256 ? 256 : alpha) - 1));
    const __m128i b1 = _mm_set1_epi8((char)((beta > 256 ? 256 : beta) - 1));
    return _mm_and_si128(below(absdiff_u8(v[1], v[2]), a1),
                         _mm_and_si128(below(absdiff_u8(v[0], v[1]), b1), below(absdiff_u8(v[3], v[2]), b1)));
}

// The bS 1-3 chroma filter of sixteen lines, tc per line.
AVCOR_DEBLOCK_INLINE bool chroma_normal16(__m128i v[4], int alpha, int beta, const int8_t tc0[4])
{
    if (alpha <= 0 || beta <= 0) return false;
    int32_t w;
    memcpy(&w, tc0, 4);
    __m128i tc = _mm_cvtsi32_si128(w);
    tc = _mm_unpacklo_epi8(tc, tc);
    tc = _mm_unpacklo_epi64(tc, tc);  // two lines per entry, u then v
    const __m128i mask = _mm_and_si128(chroma_mask16(v, alpha, beta), _mm_cmpgt_epi8(tc, _mm_setzero_si128()));
    if (!_mm_movemask_epi8(mask)) return false;
    normal_p0q0_u8(v[0], v[1], v[2], v[3], tc, mask, &v[1], &v[2]);
    return true;
}

// The bS 4 chroma filter of sixteen lines, all in bytes.
AVCOR_DEBLOCK_INLINE bool chroma_intra16(__m128i v[4], int alpha, int beta)
{
    if (alpha <= 0 || beta <= 0) return false;
    const __m128i mask = chroma_mask16(v, alpha, beta);
    if (!_mm_movemask_epi8(mask)) return false;
    const __m128i np0 = avg_2_1_1_u8(v[0], v[1], v[3]), nq0 = avg_2_1_1_u8(v[3], v[2], v[0]);
    v[1] = select8(mask, np0, v[1]);
    v[2] = select8(mask, nq0, v[2]);
    return true;
}

// Rows p1..q1 of a horizontal edge of both planes.
AVCOR_DEBLOCK_INLINE void load_rows16(const uint8_t* u, const uint8_t* v, int stride, __m128i r[4])
{
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 4; k++)
        r[k] = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(u + (k - 2) * stride)),
                                  _mm_loadl_epi64((const __m128i*)(v + (k - 2) * stride)));
}
AVCOR_DEBLOCK_INLINE void store_rows16_mid2(uint8_t* u, uint8_t* v, int stride, const __m128i r[4])
{
    _mm_storel_epi64((__m128i*)(u - stride), r[1]);
    avcor_store_high8(v - stride, r[1]);
    _mm_storel_epi64((__m128i*)u, r[2]);
    avcor_store_high8(v, r[2]);
}

// Sixteen luma lines across a horizontal (v_) or vertical (h_) edge, bS 1-3. Kept out of line: inlined
// into the macroblock loop they leave the registers spilled.
#define AVCOR_DEBLOCK_OUTLINE __attribute__((noinline))
AVCOR_DEBLOCK_OUTLINE void v_luma16(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    __m128i v[6];  // rows p2..q2, sixteen samples wide
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 6; k++) v[k] = _mm_loadu_si128((const __m128i*)(pix + (k - 3) * stride));
    if (!luma_normal16(v, alpha, beta, tc0)) return;
    AVCOR_DEBLOCK_UNROLL
    for (int k = 1; k < 5; k++) _mm_storeu_si128((__m128i*)(pix + (k - 3) * stride), v[k]);
}
AVCOR_DEBLOCK_OUTLINE void h_luma16(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    __m128i c[8];
    load_cols16(pix, stride, c);
    if (!luma_normal16(c + 1, alpha, beta, tc0)) return;
    store_cols16_mid4(pix, pix + 8 * stride, stride, c[2], c[3], c[4], c[5]);
}

// The chroma edge at one place of both planes.
template <int DIR>
AVCOR_DEBLOCK_OUTLINE void chroma_pair(uint8_t* u, uint8_t* v, int stride, int alpha, int beta, bool strong,
                                      const int8_t tc[4])
{
    __m128i r[4];
    if (DIR) load_rows16(u, v, stride, r);
    else load_cols16_mid4(u, v, stride, r);
    if (!(strong ? chroma_intra16(r, alpha, beta) : chroma_normal16(r, alpha, beta, tc))) return;
    if (DIR) store_rows16_mid2(u, v, stride, r);
    else store_cols16_mid4(u, v, stride, r[0], r[1], r[2], r[3]);
}

// The edges of one direction of a macroblock, in the order of the portable avcor_deblock_mb.
template <int DIR>
AVCOR_DEBLOCK_INLINE void mb_direction(uint8_t* y, uint8_t* u, uint8_t* v, int ls, int cs, const uint8_t* bs4,
                                       uint32_t mask, const avcor_edge_params* outer, const avcor_edge_params* inner)
{
    // One bit per edge with any segment to filter, at the edge's nibble.
    uint32_t edges = mask | mask >> 1;
    edges = (edges | edges >> 2) & 0x1111u;
    for (; edges; edges &= edges - 1) {
        const int e = __builtin_ctz(edges) >> 2;
        const uint8_t* bs = bs4 + 4 * e;
        const avcor_edge_params& t = e ? *inner : *outer;
        const bool strong = bs[0] == 4;
        if (t.alpha && t.beta) {
            uint8_t* p = DIR ? y + 4 * e * ls : y + 4 * e;
            if (strong) {
                (DIR ? avcor_deblock_v_luma_intra_sse2 : avcor_deblock_h_luma_intra_sse2)(p, ls, t.alpha, t.beta);
            } else {
                const int8_t tc0[4] = {t.tc0[bs[0]], t.tc0[bs[1]], t.tc0[bs[2]], t.tc0[bs[3]]};
                if (DIR) v_luma16(p, ls, t.alpha, t.beta, tc0);
                else h_luma16(p, ls, t.alpha, t.beta, tc0);
            }
        }
        if ((e & 1) || !t.calpha || !t.cbeta) continue;
        const int8_t tc[4] = {t.ctc[bs[0] & 3], t.ctc[bs[1] & 3], t.ctc[bs[2] & 3], t.ctc[bs[3] & 3]};
        const int o = DIR ? 2 * e * cs : 2 * e;
        chroma_pair<DIR>(u + o, v + o, cs, t.calpha, t.cbeta, strong, tc);
    }
}

// Strengths. Vectors load as rows of four blocks (x, y pairs of 16 bits), reference serials as 32-bit lanes.
inline __m128i load_mv(const int16_t (*mv)[2]) { return _mm_loadu_si128((const __m128i*)mv); }
inline __m128i load_ref(const int32_t* ref) { return _mm_loadl_epi64((const __m128i*)ref); }
inline __m128i load_nz4(const uint8_t* nz)
{
    int32_t w;
    memcpy(&w, nz, 4);
    return _mm_cvtsi32_si128(w);
}

// From the vector differences of two rows of blocks: all ones in the 16-bit lane of each block whose
// components both differ by less than 4. The differences saturate to bytes, where 4 or more stays so.
inline __m128i near2(__m128i d0, __m128i d1)
{
    const __m128i d = _mm_packs_epi16(d0, d1);
    const __m128i far = _mm_or_si128(_mm_cmpgt_epi8(d, _mm_set1_epi8(3)), _mm_cmplt_epi8(d, _mm_set1_epi8(-3)));
    return _mm_cmpeq_epi16(far, _mm_setzero_si128());
}

// Strength bytes of four rows of blocks from the "same motion" masks of rows 0-1 and 2-3 (16-bit lanes):
// 2 where either block has coefficients, else 1 unless the same.
inline __m128i strength_bytes(__m128i same01, __m128i same23, __m128i nz_q, __m128i nz_p)
{
    const __m128i s = _mm_packs_epi16(same01, same23);
    const __m128i plain = _mm_cmpeq_epi8(_mm_or_si128(nz_q, nz_p), _mm_setzero_si128());
    return _mm_or_si128(_mm_andnot_si128(plain, _mm_set1_epi8(2)), _mm_and_si128(plain, _mm_andnot_si128(s, _mm_set1_epi8(1))));
}

}  // namespace

AVCOR_SIMD_ENTRY uint32_t avcor_deblock_strengths_sse2(const avcor_bs_input* in, uint8_t bs[32])
{
    const int ms = in->mv_stride, rs = in->ref_stride;
    const int16_t (*mv)[2] = in->mv;
    const int32_t* ref = in->ref;
    __m128i a[4];
    AVCOR_DEBLOCK_UNROLL
    for (int r = 0; r < 4; r++) a[r] = load_mv(mv + r * ms);
    const __m128i r0 = load_ref(ref), r1 = load_ref(ref + rs);
    const __m128i q0 = _mm_unpacklo_epi32(r0, r0), q1 = _mm_unpacklo_epi32(r1, r1);  // per 4x4 column
    const __m128i nz = _mm_loadu_si128((const __m128i*)in->nz);
    const __m128i keep = _mm_set_epi32(-1, -1, -1, 0), ones = _mm_set1_epi32(-1);
    // Saturated differences: still 4 or more whenever the true difference is.
    __m128i d[4];

    // Vertical edges: each block against its left one; column 0 against the left macroblock's column 3.
    // Without a left neighbour a register shift stands in: only column 0 sees the filler.
    const __m128i l0 = in->left ? load_ref(ref - 1) : _mm_slli_si128(r0, 4);
    const __m128i l1 = in->left ? load_ref(ref + rs - 1) : _mm_slli_si128(r1, 4);
    const __m128i e0 = _mm_cmpeq_epi32(q0, _mm_unpacklo_epi32(l0, r0));
    const __m128i e1 = _mm_cmpeq_epi32(q1, _mm_unpacklo_epi32(l1, r1));
    AVCOR_DEBLOCK_UNROLL
    for (int r = 0; r < 4; r++) d[r] = _mm_subs_epi16(a[r], in->left ? load_mv(mv + r * ms - 1) : _mm_slli_si128(a[r], 4));
    const __m128i nz_l = _mm_srli_epi32(_mm_loadu_si128((const __m128i*)in->nz_left), 24);
    __m128i v = strength_bytes(_mm_and_si128(near2(d[0], d[1]), _mm_packs_epi32(e0, e0)),
                               _mm_and_si128(near2(d[2], d[3]), _mm_packs_epi32(e1, e1)), nz,
                               _mm_or_si128(_mm_slli_epi32(nz, 8), nz_l));
    // Rows of columns into rows of edges.
    v = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 8));
    v = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 8));
    if (!in->left) v = _mm_and_si128(v, keep);
    _mm_storeu_si128((__m128i*)bs, v);

    // Horizontal edges: each block against the one above; row 0 against the top macroblock's row 3.
    const __m128i t = in->top ? load_ref(ref - rs) : r0;
    d[0] = _mm_subs_epi16(a[0], in->top ? load_mv(mv - ms) : a[0]);
    AVCOR_DEBLOCK_UNROLL
    for (int r = 1; r < 4; r++) d[r] = _mm_subs_epi16(a[r], a[r - 1]);
    const __m128i et = _mm_cmpeq_epi32(q0, _mm_unpacklo_epi32(t, t)), e2 = _mm_cmpeq_epi32(q1, q0);
    __m128i h = strength_bytes(_mm_and_si128(near2(d[0], d[1]), _mm_packs_epi32(et, ones)),
                               _mm_and_si128(near2(d[2], d[3]), _mm_packs_epi32(e2, ones)), nz,
                               _mm_or_si128(_mm_slli_si128(nz, 4), load_nz4(in->nz_top + 12)));
    if (!in->top) h = _mm_and_si128(h, keep);
    _mm_storeu_si128((__m128i*)(bs + 16), h);

    const __m128i zero = _mm_setzero_si128();
    const uint32_t zv = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
    const uint32_t zh = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(h, zero));
    return ~(zv | zh << 16);
}

extern "C" {

AVCOR_SIMD_ENTRY void avcor_deblock_v_luma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    if ((tc0[0] & tc0[1] & tc0[2] & tc0[3]) < 0) return;
    v_luma16(pix, stride, alpha, beta, tc0);
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_luma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    if ((tc0[0] & tc0[1] & tc0[2] & tc0[3]) < 0) return;
    h_luma16(pix, stride, alpha, beta, tc0);
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_chroma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    if (tc0[0] <= 0 && tc0[1] <= 0 && tc0[2] <= 0 && tc0[3] <= 0) return;
    v16 v[8];
    load_rows(pix, stride, v, 2, 4);
    if (core::chroma_normal(v, alpha, beta, tc_pairs(tc0))) store_rows(pix, stride, v, 3, 2);
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_chroma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    if (tc0[0] <= 0 && tc0[1] <= 0 && tc0[2] <= 0 && tc0[3] <= 0) return;
    v16 v[8];
    load_cols4(pix, stride, v);
    if (core::chroma_normal(v, alpha, beta, tc_pairs(tc0))) store_cols_mid4(pix, stride, v);
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_luma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    __m128i v[8];  // rows p3..q3, sixteen samples wide
    AVCOR_DEBLOCK_UNROLL
    for (int k = 0; k < 8; k++) v[k] = _mm_loadu_si128((const __m128i*)(pix + (k - 4) * stride));
    if (!luma_intra16(v, alpha, beta)) return;
    AVCOR_DEBLOCK_UNROLL
    for (int k = 1; k < 7; k++) _mm_storeu_si128((__m128i*)(pix + (k - 4) * stride), v[k]);
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_luma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    __m128i c[8];
    load_cols16(pix, stride, c);
    if (luma_intra16(c, alpha, beta)) store_cols16(pix, stride, c);
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_chroma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    v16 v[8];
    load_rows(pix, stride, v, 2, 4);
    if (core::chroma_intra(v, alpha, beta)) store_rows(pix, stride, v, 3, 2);
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_chroma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    v16 v[8];
    load_cols4(pix, stride, v);
    if (core::chroma_intra(v, alpha, beta)) store_cols_mid4(pix, stride, v);
}

}  // extern "C"

AVCOR_SIMD_ENTRY void avcor_deblock_mb_sse2(const avcor_deblock_table* fn, uint8_t* const dst[3], int luma_stride,
                                            int chroma_stride, const uint8_t bs[32], uint32_t mask,
                                            const avcor_edge_params* const par[3])
{
    (void)fn;
    mb_direction<0>(dst[0], dst[1], dst[2], luma_stride, chroma_stride, bs, mask & 0xffff, par[0], par[2]);
    mb_direction<1>(dst[0], dst[1], dst[2], luma_stride, chroma_stride, bs + 16, mask >> 16, par[1], par[2]);
}

void avcor_deblock_init_sse2(avcor_deblock_table* t)
{
    t->v_luma = avcor_deblock_v_luma_sse2;
    t->h_luma = avcor_deblock_h_luma_sse2;
    t->v_chroma = avcor_deblock_v_chroma_sse2;
    t->h_chroma = avcor_deblock_h_chroma_sse2;
    t->v_luma_intra = avcor_deblock_v_luma_intra_sse2;
    t->h_luma_intra = avcor_deblock_h_luma_intra_sse2;
    t->v_chroma_intra = avcor_deblock_v_chroma_intra_sse2;
    t->h_chroma_intra = avcor_deblock_h_chroma_intra_sse2;
}
