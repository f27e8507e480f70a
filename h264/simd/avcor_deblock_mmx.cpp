// MMXEXT deblocking edge filters for the bS 1-3 luma and chroma edges and the bS 4 chroma edges: the
// shared 16-bit lane arithmetic four lines at a time, vertical edges through 4x4 word transposes. The MMX
// state is left in use for the decoder's entry point to end.
#include <mmintrin.h>
#include <string.h>
#include <xmmintrin.h>
#include "avcor_deblock_core.h"
#include "avcor_mmx_util.h"
#include "avcor_simd.h"

namespace {

// Plugs four signed 16-bit MMX lanes into the shared filter core. Compares must yield all ones or
// all zeros per lane, since the core uses their results directly as bit masks.
struct ops {
    typedef __m64 v;
    static v add(v a, v b) { return _mm_add_pi16(a, b); }
    static v sub(v a, v b) { return _mm_sub_pi16(a, b); }
    static v max(v a, v b) { return _mm_max_pi16(a, b); }
    static v min(v a, v b) { return _mm_min_pi16(a, b); }
    // The operands are swapped because MMX compares only for equality and signed greater-than.
    static v cmplt(v a, v b) { return _mm_cmpgt_pi16(b, a); }
    static v cmpgt(v a, v b) { return _mm_cmpgt_pi16(a, b); }
    static v and_(v a, v b) { return _mm_and_si64(a, b); }
    // Complements a, not b; the core's select relies on this order to take its second value where
    // the mask is clear.
    static v andnot(v a, v b) { return _mm_andnot_si64(a, b); }
    static v or_(v a, v b) { return _mm_or_si64(a, b); }
    static v srai(v a, int n) { return _mm_srai_pi16(a, n); }
    static v slli(v a, int n) { return _mm_slli_pi16(a, n); }
    static v set1(int16_t x) { return _mm_set1_pi16(x); }
    static v zero() { return _mm_setzero_si64(); }
    // Collects the top bit of each byte, which is enough because the masks passed in have whole
    // lanes set or clear.
    static bool any(v m) { return _mm_movemask_pi8(m) != 0; }
};
typedef avcor_deblock_core::core<ops> core;

using avcor_mmx::transpose4;
inline __m64 load4(const uint8_t* p) { return _mm_unpacklo_pi8(avcor_mmx::load4(p), _mm_setzero_si64()); }
// The pack saturates to 0-255, so a lane of -3 is stored as 0 and one of 260 as 255.
inline void store4(uint8_t* p, __m64 v) { avcor_mmx::store4(p, _mm_packs_pu16(v, v)); }

// Lanes t0 t0 t1 t1 from two tc entries.
inline __m64 tc_pair(int a, int b) { return _mm_set_pi16((int16_t)b, (int16_t)b, (int16_t)a, (int16_t)a); }

// Four lines across a vertical edge: columns p3..q3 (first = 0) or p1..q1 (first = 2) into v.
inline void load_cols(const uint8_t* pix, int stride, __m64* v, int first)
{
    // Eight columns for first = 0, taken as two 4x4 parts; four columns for first = 2, a single
    // part read from pix - 2 into v[2..5].
    const int n = 8 - 2 * first;
    for (int part = 0; part < n / 4; part++) {
        __m64* c = v + first + 4 * part;
        for (int k = 0; k < 4; k++) c[k] = load4(pix + k * stride - 4 + first + 4 * part);
        // Before this c[k] is line k; afterwards it is column k of the part, the layout the core
        // expects.
        transpose4(c);
    }
}
// Inverse of load_cols. It transposes v in place, so v no longer holds columns afterwards.
inline void store_cols(uint8_t* pix, int stride, __m64* v, int first)
{
    const int n = 8 - 2 * first;
    for (int part = 0; part < n / 4; part++) {
        __m64* c = v + first + 4 * part;
        transpose4(c);
        for (int k = 0; k < 4; k++) store4(pix + k * stride - 4 + first + 4 * part, c[k]);
    }
}

}  // namespace

AVCOR_SIMD_ENTRY void avcor_deblock_v_luma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    for (int i = 0; i < 4; i++, pix += 4) {
        // Only a negative entry skips its four lines. With 0 the p0/q0 limit can still grow to 1
        // or 2 through the p2 and q2 tests in luma_normal.
        if (tc0[i] < 0) continue;
        __m64 v[8];
        // v[0] and v[7] stay unset: luma_normal reads only p2 to q2.
        for (int k = 1; k < 7; k++) v[k] = load4(pix + (k - 4) * stride);
        if (!core::luma_normal(v, alpha, beta, _mm_set1_pi16(tc0[i]))) continue;
        for (int k = 2; k < 6; k++) store4(pix + (k - 4) * stride, v[k]);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_luma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    for (int i = 0; i < 4; i++, pix += 4 * stride) {
        if (tc0[i] < 0) continue;
        __m64 v[8];
        // All eight columns are loaded because the transposes work on groups of four, though p3
        // and q3 go unused.
        load_cols(pix, stride, v, 0);
        if (!core::luma_normal(v, alpha, beta, _mm_set1_pi16(tc0[i]))) continue;
        // Writes back just p1 to q1, the columns luma_normal can change.
        store_cols(pix, stride, v, 2);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_chroma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    for (int g = 0; g < 2; g++, pix += 4) {
        // Each pass covers two entries of two lines each, so it is skipped only if neither
        // filters. With entries 0 and 3 the lanes are 0 0 3 3, and chroma_normal masks out the
        // first two.
        if (tc0[2 * g] <= 0 && tc0[2 * g + 1] <= 0) continue;
        __m64 v[8];
        for (int k = 2; k < 6; k++) v[k] = load4(pix + (k - 4) * stride);
        if (!core::chroma_normal(v, alpha, beta, tc_pair(tc0[2 * g], tc0[2 * g + 1]))) continue;
        store4(pix - stride, v[3]);
        store4(pix, v[4]);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_chroma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4])
{
    for (int g = 0; g < 2; g++, pix += 4 * stride) {
        if (tc0[2 * g] <= 0 && tc0[2 * g + 1] <= 0) continue;
        __m64 v[8];
        load_cols(pix, stride, v, 2);
        if (!core::chroma_normal(v, alpha, beta, tc_pair(tc0[2 * g], tc0[2 * g + 1]))) continue;
        store_cols(pix, stride, v, 2);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_v_chroma_intra_mmxext(uint8_t* pix, int stride, int alpha, int beta)
{
    for (int g = 0; g < 2; g++, pix += 4) {
        __m64 v[8];
        for (int k = 2; k < 6; k++) v[k] = load4(pix + (k - 4) * stride);
        // Moves on instead of returning, as the other four lines may still pass the thresholds.
        if (!core::chroma_intra(v, alpha, beta)) continue;
        store4(pix - stride, v[3]);
        store4(pix, v[4]);
    }
}

AVCOR_SIMD_ENTRY void avcor_deblock_h_chroma_intra_mmxext(uint8_t* pix, int stride, int alpha, int beta)
{
    for (int g = 0; g < 2; g++, pix += 4 * stride) {
        __m64 v[8];
        load_cols(pix, stride, v, 2);
        if (!core::chroma_intra(v, alpha, beta)) continue;
        store_cols(pix, stride, v, 2);
    }
}

// Sets six entries and leaves the bS 4 luma ones untouched, so those keep whatever the table
// already held.
void avcor_deblock_init_mmxext(avcor_deblock_table* t)
{
    t->v_luma = avcor_deblock_v_luma_mmxext;
    t->h_luma = avcor_deblock_h_luma_mmxext;
    t->v_chroma = avcor_deblock_v_chroma_mmxext;
    t->h_chroma = avcor_deblock_h_chroma_mmxext;
    t->v_chroma_intra = avcor_deblock_v_chroma_intra_mmxext;
    t->h_chroma_intra = avcor_deblock_h_chroma_intra_mmxext;
}
