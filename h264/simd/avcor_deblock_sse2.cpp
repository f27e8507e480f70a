// SSE2 deblocking edge filters. Samples are widened to 16-bit lanes, eight lines per register, so every
// intermediate of the portable formulas is exact and thresholds and tc0 of any value behave the same
// (an alpha or beta of 0 fails every compare). Vertical edges are transposed into rows and back.
#include <emmintrin.h>
#include <string.h>
#include "avcor_simd.h"

namespace {

typedef __m128i v16;

inline v16 load8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}
inline v16 load4w(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}
inline void store8(uint8_t* p, v16 v) { _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(v, v)); }
inline void store4w(uint8_t* p, v16 v)
{
    const int32_t x = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
    memcpy(p, &x, 4);
}

inline v16 absdiff(v16 a, v16 b)
{
    const v16 d = _mm_sub_epi16(a, b);
    return _mm_max_epi16(d, _mm_sub_epi16(_mm_setzero_si128(), d));
}
inline v16 select(v16 mask, v16 a, v16 b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
inline v16 clip3(v16 lo, v16 hi, v16 v) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// 8x8 transpose of 16-bit lanes.
inline void transpose8(v16 r[8])
{
    const v16 a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const v16 a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const v16 a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const v16 a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const v16 b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const v16 b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const v16 b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const v16 b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

// The common condition |p0 - q0| < alpha, |p1 - p0| < beta, |q1 - q0| < beta.
inline v16 edge_mask(const v16* v, v16 alpha, v16 beta)
{
    const v16 p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5];
    return _mm_and_si128(_mm_cmplt_epi16(absdiff(p0, q0), alpha),
                         _mm_and_si128(_mm_cmplt_epi16(absdiff(p1, p0), beta), _mm_cmplt_epi16(absdiff(q1, q0), beta)));
}

inline v16 normal_delta(const v16* v, v16 tc)
{
    const v16 p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5];
    v16 d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
    d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
    return clip3(_mm_sub_epi16(_mm_setzero_si128(), tc), tc, d);
}

// A threshold of any int as 16-bit lanes; saturating keeps every compare against 0..255 differences.
inline v16 splat(int x)
{
    return _mm_set1_epi16((int16_t)(x < -32768 ? -32768 : x > 32767 ? 32767 : x));
}

inline v16 clip_pixel(v16 v) { return clip3(_mm_setzero_si128(), _mm_set1_epi16(255), v); }

// v[0..7] = p3, p2, p1, p0, q0, q1, q2, q3 of eight lines; tc0 per lane.
bool luma_normal8(v16* v, int alpha, int beta, v16 tc0)
{
    const v16 a = splat(alpha), b = splat(beta);
    const v16 zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    const v16 mask = _mm_and_si128(edge_mask(v, a, b), _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
    if (!_mm_movemask_epi8(mask)) return false;
    const v16 p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
    const v16 ap = _mm_and_si128(mask, _mm_cmplt_epi16(absdiff(p2, p0), b));
    const v16 aq = _mm_and_si128(mask, _mm_cmplt_epi16(absdiff(q2, q0), b));
    const v16 tc = _mm_add_epi16(tc0, _mm_add_epi16(_mm_and_si128(ap, one), _mm_and_si128(aq, one)));
    const v16 delta = _mm_and_si128(mask, normal_delta(v, tc));
    const v16 avg = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p0, q0), one), 1);
    const v16 ntc0 = _mm_sub_epi16(zero, tc0);
    const v16 dp1 = clip3(ntc0, tc0, _mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(p2, avg), 1), p1));
    const v16 dq1 = clip3(ntc0, tc0, _mm_sub_epi16(_mm_srai_epi16(_mm_add_epi16(q2, avg), 1), q1));
    v[2] = _mm_add_epi16(p1, _mm_and_si128(ap, dp1));
    v[5] = _mm_add_epi16(q1, _mm_and_si128(aq, dq1));
    v[3] = clip_pixel(_mm_add_epi16(p0, delta));
    v[4] = clip_pixel(_mm_sub_epi16(q0, delta));
    return true;
}

bool chroma_normal8(v16* v, int alpha, int beta, v16 tc)
{
    const v16 a = splat(alpha), b = splat(beta);
    const v16 mask = _mm_and_si128(edge_mask(v, a, b), _mm_cmpgt_epi16(tc, _mm_setzero_si128()));
    if (!_mm_movemask_epi8(mask)) return false;
    const v16 delta = _mm_and_si128(mask, normal_delta(v, tc));
    v[3] = clip_pixel(_mm_add_epi16(v[3], delta));
    v[4] = clip_pixel(_mm_sub_epi16(v[4], delta));
    return true;
}

inline v16 avg_2_1_1(v16 x2, v16 y, v16 z)  // (2x + y + z + 2) >> 2
{
    return _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(x2, 1), y), _mm_add_epi16(z, _mm_set1_epi16(2))), 2);
}

bool luma_intra8(v16* v, int alpha, int beta)
{
    const v16 a = splat(alpha), b = splat(beta);
    const int strong_limit = (alpha >> 2) + 2;
    const v16 mask = edge_mask(v, a, b);
    if (!_mm_movemask_epi8(mask)) return false;
    const v16 p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
    const v16 strong = _mm_and_si128(mask, _mm_cmplt_epi16(absdiff(p0, q0), splat(strong_limit)));
    const v16 sp = _mm_and_si128(strong, _mm_cmplt_epi16(absdiff(p2, p0), b));
    const v16 sq = _mm_and_si128(strong, _mm_cmplt_epi16(absdiff(q2, q0), b));
    const v16 two = _mm_set1_epi16(2), four = _mm_set1_epi16(4);
    const v16 p0q0 = _mm_add_epi16(p0, q0);
    // p side
    const v16 sp0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(p2, q1), _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(p1, p0q0), 1), four)), 3);
    const v16 sp1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(p2, p1), _mm_add_epi16(p0q0, two)), 2);
    const v16 sp2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_add_epi16(_mm_slli_epi16(p2, 1), p2)),
                      _mm_add_epi16(_mm_add_epi16(p1, p0q0), four)),
        3);
    const v16 wp0 = avg_2_1_1(p1, p0, q1);
    // q side
    const v16 sq0 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(p1, q2), _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(q1, p0q0), 1), four)), 3);
    const v16 sq1 = _mm_srai_epi16(_mm_add_epi16(_mm_add_epi16(q2, q1), _mm_add_epi16(p0q0, two)), 2);
    const v16 sq2 = _mm_srai_epi16(
        _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_add_epi16(_mm_slli_epi16(q2, 1), q2)),
                      _mm_add_epi16(_mm_add_epi16(q1, p0q0), four)),
        3);
    const v16 wq0 = avg_2_1_1(q1, q0, p1);
    v[3] = select(sp, sp0, select(mask, wp0, p0));
    v[2] = select(sp, sp1, p1);
    v[1] = select(sp, sp2, p2);
    v[4] = select(sq, sq0, select(mask, wq0, q0));
    v[5] = select(sq, sq1, q1);
    v[6] = select(sq, sq2, q2);
    return true;
}

bool chroma_intra8(v16* v, int alpha, int beta)
{
    const v16 a = splat(alpha), b = splat(beta);
    const v16 mask = edge_mask(v, a, b);
    if (!_mm_movemask_epi8(mask)) return false;
    const v16 p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5];
    v[3] = select(mask, avg_2_1_1(p1, p0, q1), p0);
    v[4] = select(mask, avg_2_1_1(q1, q0, p1), q0);
    return true;
}

// The four tc entries sign-extended into 16-bit lanes, each repeated: t0 t0 t1 t1 t2 t2 t3 t3 (chroma,
// two lines each), or four times for one half of a luma edge (entries 2h and 2h+1).
inline v16 tc_pairs(const int8_t* tc)
{
    int32_t t;
    memcpy(&t, tc, 4);
    __m128i x = _mm_cvtsi32_si128(t);
    x = _mm_srai_epi16(_mm_unpacklo_epi8(x, x), 8);
    return _mm_unpacklo_epi16(x, x);
}
inline v16 tc_quads(const int8_t* tc, int half)
{
    const v16 p = tc_pairs(tc);
    return half ? _mm_unpackhi_epi32(p, p) : _mm_unpacklo_epi32(p, p);
}

// Rows p3..q3 of a horizontal edge (first = offset of p3 row) or columns of a vertical edge via transpose.
inline void load_rows(const uint8_t* pix, int stride, v16* v, int first, int count)
{
    for (int k = 0; k < count; k++) v[first + k] = load8(pix + (k + first - 4) * stride);
}
inline void store_rows(uint8_t* pix, int stride, const v16* v, int first, int count)
{
    for (int k = 0; k < count; k++) store8(pix + (k + first - 4) * stride, v[first + k]);
}
// Columns p3..q3 of eight lines across a vertical edge: an 8x8 byte transpose, then widening.
inline void load_cols(const uint8_t* pix, int stride, v16* v)
{
    __m128i r[8];
    for (int k = 0; k < 8; k++) r[k] = _mm_loadl_epi64((const __m128i*)(pix + k * stride - 4));
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    const __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    const __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                          _mm_unpackhi_epi32(b1, b3)};
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 4; k++) {
        v[2 * k] = _mm_unpacklo_epi8(c[k], zero);
        v[2 * k + 1] = _mm_unpackhi_epi8(c[k], zero);
    }
}
inline void store_cols(uint8_t* pix, int stride, v16* v)
{
    transpose8(v);
    for (int k = 0; k < 8; k++) store8(pix + k * stride - 4, v[k]);
}
// Columns p1, p0, q0, q1 (v[2..5]) back into eight lines.
inline void store_cols_mid4(uint8_t* pix, int stride, const v16* v)
{
    const v16 t0 = _mm_unpacklo_epi16(v[2], v[3]), t1 = _mm_unpackhi_epi16(v[2], v[3]);
    const v16 t2 = _mm_unpacklo_epi16(v[4], v[5]), t3 = _mm_unpackhi_epi16(v[4], v[5]);
    __m128i rows[2] = {_mm_packus_epi16(_mm_unpacklo_epi32(t0, t2), _mm_unpackhi_epi32(t0, t2)),
                       _mm_packus_epi16(_mm_unpacklo_epi32(t1, t3), _mm_unpackhi_epi32(t1, t3))};
    for (int k = 0; k < 8; k++) {
        const int32_t x = _mm_cvtsi128_si32(rows[k >> 2]);
        memcpy(pix + k * stride - 2, &x, 4);
        rows[k >> 2] = _mm_srli_si128(rows[k >> 2], 4);
    }
}
// Columns p1, p0, q0, q1 of eight chroma lines into v[2..5].
inline void load_cols4(const uint8_t* pix, int stride, v16* v)
{
    __m128i r[8];
    for (int k = 0; k < 8; k++) {
        int32_t w;
        memcpy(&w, pix + k * stride - 2, 4);
        r[k] = _mm_cvtsi32_si128(w);
    }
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

}  // namespace

extern "C" {

AVCOR_SIMD_ENTRY void avcor_deblock_v_luma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    for (int half = 0; half < 2; half++, pix += 8) {
        if (tc0[2 * half] < 0 && tc0[2 * half + 1] < 0) continue;
        v16 v[8];
        load_rows(pix, stride, v, 1, 6);
        if (luma_normal8(v, alpha, beta, tc_quads(tc0, half))) store_rows(pix, stride, v, 2, 4);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_luma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    for (int half = 0; half < 2; half++, pix += 8 * stride) {
        v16 v[8];
        if (tc0[2 * half] < 0 && tc0[2 * half + 1] < 0) continue;
        load_cols(pix, stride, v);
        if (luma_normal8(v, alpha, beta, tc_quads(tc0, half))) store_cols_mid4(pix, stride, v);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_chroma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    if (tc0[0] <= 0 && tc0[1] <= 0 && tc0[2] <= 0 && tc0[3] <= 0) return;
    v16 v[8];
    load_rows(pix, stride, v, 2, 4);
    if (chroma_normal8(v, alpha, beta, tc_pairs(tc0))) store_rows(pix, stride, v, 3, 2);
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_chroma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    if (tc0[0] <= 0 && tc0[1] <= 0 && tc0[2] <= 0 && tc0[3] <= 0) return;
    v16 v[8];
    load_cols4(pix, stride, v);
    if (chroma_normal8(v, alpha, beta, tc_pairs(tc0))) store_cols_mid4(pix, stride, v);
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_luma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    for (int half = 0; half < 2; half++, pix += 8) {
        v16 v[8];
        load_rows(pix, stride, v, 0, 8);
        if (luma_intra8(v, alpha, beta)) store_rows(pix, stride, v, 1, 6);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_luma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    for (int half = 0; half < 2; half++, pix += 8 * stride) {
        v16 v[8];
        load_cols(pix, stride, v);
        if (luma_intra8(v, alpha, beta)) store_cols(pix, stride, v);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_chroma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    v16 v[8];
    load_rows(pix, stride, v, 2, 4);
    if (chroma_intra8(v, alpha, beta)) store_rows(pix, stride, v, 3, 2);
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_chroma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    v16 v[8];
    load_cols4(pix, stride, v);
    if (chroma_intra8(v, alpha, beta)) store_cols_mid4(pix, stride, v);
}

}  // extern "C"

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
