// SSE2 deblocking edge filters: samples widened to 16-bit lanes, eight lines per register; vertical edges
// are transposed into rows and back.
#include <emmintrin.h>
#include <string.h>
#include "avcor_deblock_core.h"
#include "avcor_simd.h"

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
        if (core::luma_normal(v, alpha, beta, tc_quads(tc0, half))) store_rows(pix, stride, v, 2, 4);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_luma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    for (int half = 0; half < 2; half++, pix += 8 * stride) {
        v16 v[8];
        if (tc0[2 * half] < 0 && tc0[2 * half + 1] < 0) continue;
        load_cols(pix, stride, v);
        if (core::luma_normal(v, alpha, beta, tc_quads(tc0, half))) store_cols_mid4(pix, stride, v);
    }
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
    for (int half = 0; half < 2; half++, pix += 8) {
        v16 v[8];
        load_rows(pix, stride, v, 0, 8);
        if (core::luma_intra(v, alpha, beta)) store_rows(pix, stride, v, 1, 6);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_luma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta)
{
    for (int half = 0; half < 2; half++, pix += 8 * stride) {
        v16 v[8];
        load_cols(pix, stride, v);
        if (core::luma_intra(v, alpha, beta)) store_cols(pix, stride, v);
    }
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
