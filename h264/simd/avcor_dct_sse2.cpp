// SSE2 inverse 4x4 transforms with add, two blocks side by side per register, 16-bit lanes throughout,
// exactly as the portable transform computes; the reconstruction's DC-only adds, and the forms that take
// the parser's levels straight to the picture (scaling and zig-zag in registers).
#include <emmintrin.h>
#include <string.h>
#include "avcor_simd.h"

namespace {

// The helpers pass registers in small arrays: inlined, they stay in registers.
#define DCT_INLINE inline __attribute__((always_inline))

// Scaling as dequant_4x4 (a left shift keeps the low 16 bits of the product, a right shift rounds in 32
// bits and saturates) of levels in scan order from scan position first (int32, their low 16 bits
// count). The multipliers are held as 32-bit (m, 0) lanes, already moved by first, so that madd of a
// level's two halves gives its low half times m: no truncation of the levels needed.
struct scaler {
    __m128i m[4], sh, round;
    bool up;
    int first;
};

inline scaler scaler_for(const int32_t mult[16], int first, int qp)
{
    // The raster multipliers (each below 32768) to scan order: scan 0-7 are raster 0 1 4 8 5 2 3 6, scan
    // 8-15 raster 9 12 13 10 7 11 14 15.
    const __m128i r0 = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)mult), _mm_loadu_si128((const __m128i*)(mult + 4)));
    const __m128i r1 = _mm_packs_epi32(_mm_loadu_si128((const __m128i*)(mult + 8)), _mm_loadu_si128((const __m128i*)(mult + 12)));
    const __m128i t0 = _mm_shuffle_epi32(r0, _MM_SHUFFLE(3, 1, 2, 0));  // 0 1 4 5 2 3 6 7
    const __m128i t1 = _mm_shuffle_epi32(r1, _MM_SHUFFLE(3, 1, 2, 0));  // 8 9 12 13 10 11 14 15
    const __m128i lo3 = _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1), lo4 = _mm_set_epi16(0, 0, 0, 0, -1, -1, -1, -1);
    __m128i m0 = _mm_or_si128(_mm_and_si128(lo3, t0), _mm_andnot_si128(lo3, _mm_slli_si128(t0, 2)));  // 0 1 4 . 5 2 3 6
    __m128i m1 = _mm_or_si128(_mm_and_si128(lo4, _mm_srli_si128(t1, 2)), _mm_andnot_si128(lo4, t1));  // 9 12 13 10 . 11 14 15
    m0 = _mm_insert_epi16(m0, _mm_extract_epi16(r1, 0), 3);
    m1 = _mm_insert_epi16(m1, _mm_extract_epi16(r0, 7), 4);
    if (first) {
        m0 = _mm_or_si128(_mm_srli_si128(m0, 2), _mm_slli_si128(m1, 14));
        m1 = _mm_srli_si128(m1, 2);
    }
    const __m128i z = _mm_setzero_si128();
    scaler c;
    c.m[0] = _mm_unpacklo_epi16(m0, z);
    c.m[1] = _mm_unpackhi_epi16(m0, z);
    c.m[2] = _mm_unpacklo_epi16(m1, z);
    c.m[3] = _mm_unpackhi_epi16(m1, z);
    const int q = (qp * 43) >> 8;  // qp / 6 for qp 0..127
    c.up = q >= 4;
    c.sh = _mm_cvtsi32_si128(c.up ? q - 4 + 16 : 4 - q);  // up: the low 16 bits moved up, then back with sign
    c.round = _mm_set1_epi32(c.up ? 0 : 1 << (3 - q));
    c.first = first;
    return c;
}

// Gives the scaled levels 0-7 in s[0], 8-15 in s[1] (scan positions from first on).
DCT_INLINE void dequant_scan(const int32_t* levels, const scaler& c, __m128i s[2])
{
    // Written out: the compiler keeps loops over register arrays rolled, through memory.
    __m128i p0 = _mm_madd_epi16(_mm_loadu_si128((const __m128i*)levels), c.m[0]);
    __m128i p1 = _mm_madd_epi16(_mm_loadu_si128((const __m128i*)(levels + 4)), c.m[1]);
    __m128i p2 = _mm_madd_epi16(_mm_loadu_si128((const __m128i*)(levels + 8)), c.m[2]);
    __m128i p3 = _mm_madd_epi16(_mm_loadu_si128((const __m128i*)(levels + 12)), c.m[3]);
    if (c.up) {
        p0 = _mm_srai_epi32(_mm_sll_epi32(p0, c.sh), 16);
        p1 = _mm_srai_epi32(_mm_sll_epi32(p1, c.sh), 16);
        p2 = _mm_srai_epi32(_mm_sll_epi32(p2, c.sh), 16);
        p3 = _mm_srai_epi32(_mm_sll_epi32(p3, c.sh), 16);
    } else {
        p0 = _mm_sra_epi32(_mm_add_epi32(p0, c.round), c.sh);
        p1 = _mm_sra_epi32(_mm_add_epi32(p1, c.round), c.sh);
        p2 = _mm_sra_epi32(_mm_add_epi32(p2, c.round), c.sh);
        p3 = _mm_sra_epi32(_mm_add_epi32(p3, c.round), c.sh);
    }
    s[0] = _mm_packs_epi32(p0, p1);
    s[1] = _mm_packs_epi32(p2, p3);
}

// Transposes the two 4x4 blocks held in the low and high halves of r[0..3].
DCT_INLINE void transpose_pair(__m128i r[4])
{
    const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    r[0] = _mm_unpacklo_epi64(u0, u2);
    r[1] = _mm_unpackhi_epi64(u0, u2);
    r[2] = _mm_unpacklo_epi64(u1, u3);
    r[3] = _mm_unpackhi_epi64(u1, u3);
}

DCT_INLINE void butterfly(__m128i r[4])
{
    const __m128i e0 = _mm_add_epi16(r[0], r[2]), e1 = _mm_sub_epi16(r[0], r[2]);
    const __m128i e2 = _mm_sub_epi16(_mm_srai_epi16(r[1], 1), r[3]), e3 = _mm_add_epi16(r[1], _mm_srai_epi16(r[3], 1));
    r[0] = _mm_add_epi16(e0, e3);
    r[1] = _mm_add_epi16(e1, e2);
    r[2] = _mm_sub_epi16(e1, e2);
    r[3] = _mm_sub_epi16(e0, e3);
}

// Adds the 16-bit residual lanes of one row of up to 8 samples.
DCT_INLINE void add_row8(uint8_t* p, __m128i res)
{
    const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
    const __m128i sum = _mm_adds_epi16(s, res);
    _mm_storel_epi64((__m128i*)p, _mm_packus_epi16(sum, sum));
}

DCT_INLINE void add_row4(uint8_t* p, __m128i res)
{
    int32_t px;
    memcpy(&px, p, 4);
    const __m128i sum = _mm_adds_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(px), _mm_setzero_si128()), res);
    px = _mm_cvtsi128_si32(_mm_packus_epi16(sum, sum));
    memcpy(p, &px, 4);
}

// Rows y of the left block in the low half of r[y], of the right block in the high half: transform, and
// add the W (8: both, 4: the left only) samples of each row.
template <int W>
DCT_INLINE void add_pair_rows(uint8_t* dst, int stride, __m128i r[4])
{
    transpose_pair(r);  // registers hold columns: the butterfly transforms the rows
    butterfly(r);
    transpose_pair(r);  // back to rows: the butterfly transforms the columns
    butterfly(r);
    const __m128i r32 = _mm_set1_epi16(32);
    const __m128i res0 = _mm_srai_epi16(_mm_add_epi16(r[0], r32), 6), res1 = _mm_srai_epi16(_mm_add_epi16(r[1], r32), 6);
    const __m128i res2 = _mm_srai_epi16(_mm_add_epi16(r[2], r32), 6), res3 = _mm_srai_epi16(_mm_add_epi16(r[3], r32), 6);
    if (W == 8) {
        add_row8(dst, res0);
        add_row8(dst + stride, res1);
        add_row8(dst + 2 * stride, res2);
        add_row8(dst + 3 * stride, res3);
    } else {
        add_row4(dst, res0);
        add_row4(dst + stride, res1);
        add_row4(dst + 2 * stride, res2);
        add_row4(dst + 3 * stride, res3);
    }
}

// Blocks a and b are the left and right 4x4 blocks of an 8x4 area at dst.
inline void add_pair(uint8_t* dst, int stride, const int16_t* a, const int16_t* b)
{
    __m128i r[4];
    for (int y = 0; y < 4; y++)
        r[y] = _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i*)(a + 4 * y)), _mm_loadl_epi64((const __m128i*)(b + 4 * y)));
    add_pair_rows<8>(dst, stride, r);
}

// Zig-zag scan order to raster rows in registers: s[0] holds scan positions 0-7, s[1] 8-15; rows 0 and
// 1 come out in r01, rows 2 and 3 in r23. Raster rows from scan: (0 1 5 6) (2 4 7 12) (3 8 11 13)
// (9 10 14 15).
DCT_INLINE void unzigzag(const __m128i s[2], __m128i* r01, __m128i* r23)
{
    // s0 s1 s2 s3 s5 s6 s4 s7 -> s0 s1 s5 s6 s2 s3 s4 s7 -> s0 s1 s5 s6 s2 s4 s7 s7, then s12 into lane 7.
    __m128i a = _mm_shufflehi_epi16(s[0], _MM_SHUFFLE(3, 0, 2, 1));
    a = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));
    a = _mm_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 2, 0));
    *r01 = _mm_insert_epi16(a, _mm_extract_epi16(s[1], 4), 7);
    // s8 s11 s9 s10 s12.. -> s8 s11 s8 s11 s9 s10 s14 s15 -> s8 s8 s11 s8 ..., then s3 and s13 in lanes 0 and 3.
    __m128i b = _mm_shufflelo_epi16(s[1], _MM_SHUFFLE(2, 1, 3, 0));
    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 0, 0));
    b = _mm_shufflelo_epi16(b, _MM_SHUFFLE(0, 1, 0, 0));
    b = _mm_insert_epi16(b, _mm_extract_epi16(s[0], 3), 0);
    *r23 = _mm_insert_epi16(b, _mm_extract_epi16(s[1], 5), 3);
}

// The same from AC levels (level k at scan position k + 1) with the DC: rows (dc 0 4 5) (1 3 6 11)
// (2 7 10 12) (8 9 13 14) in level numbers.
DCT_INLINE void unzigzag_ac(const __m128i s[2], int16_t dc, __m128i* r01, __m128i* r23)
{
    __m128i a = _mm_shufflelo_epi16(s[0], _MM_SHUFFLE(3, 1, 0, 0));  // 0 0 1 3 4 5 6 7
    a = _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 1, 2, 0));                // 0 0 4 5 1 3 6 7
    a = _mm_insert_epi16(a, _mm_extract_epi16(s[1], 3), 7);
    *r01 = _mm_insert_epi16(a, dc, 0);
    __m128i b = _mm_shufflehi_epi16(s[1], _MM_SHUFFLE(0, 0, 2, 1));  // 8 9 10 11 13 14 12 12
    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(2, 0, 3, 1));                // 10 11 12 12 8 9 13 14
    b = _mm_shufflelo_epi16(b, _MM_SHUFFLE(2, 0, 0, 0));              // 10 10 10 12 8 9 13 14
    b = _mm_insert_epi16(b, _mm_extract_epi16(s[0], 2), 0);
    *r23 = _mm_insert_epi16(b, _mm_extract_epi16(s[0], 7), 1);
}

// Raster rows of one block: from its levels when coded (its DC given for AC blocks), else its DC alone.
DCT_INLINE void block_rows(const int32_t* levels, const scaler& sc, int coded, int16_t dc, __m128i* r01, __m128i* r23)
{
    if (coded) {
        __m128i s[2];
        dequant_scan(levels, sc, s);
        if (sc.first) unzigzag_ac(s, dc, r01, r23);
        else unzigzag(s, r01, r23);
    } else {
        *r01 = _mm_insert_epi16(_mm_setzero_si128(), dc, 0);
        *r23 = _mm_setzero_si128();
    }
}

// One 8x4 pair of blocks: coded 1, 2 or 3 for the blocks taken from their levels, the others holding only
// their DC.
DCT_INLINE void add_pair_levels(uint8_t* dst, int stride, const int32_t* la, const int32_t* lb, const scaler& sc,
                                int coded, int16_t dca, int16_t dcb)
{
    if (!coded) {
        // Two DC-only blocks: (dc + 32) >> 6 over each half of the rows.
        if (!(dca | dcb)) return;
        __m128i res = _mm_srai_epi16(_mm_add_epi16(_mm_cvtsi32_si128((uint16_t)dca | (uint32_t)(uint16_t)dcb << 16),
                                                   _mm_set1_epi16(32)), 6);
        res = _mm_unpacklo_epi16(res, res);  // r0 r0 r1 r1
        res = _mm_unpacklo_epi32(res, res);  // r0 x4, r1 x4
        add_row8(dst, res);
        add_row8(dst + stride, res);
        add_row8(dst + 2 * stride, res);
        add_row8(dst + 3 * stride, res);
        return;
    }
    __m128i a01, a23, b01, b23;
    block_rows(la, sc, coded & 1, dca, &a01, &a23);
    block_rows(lb, sc, coded & 2, dcb, &b01, &b23);
    __m128i r[4] = {_mm_unpacklo_epi64(a01, b01), _mm_unpackhi_epi64(a01, b01), _mm_unpacklo_epi64(a23, b23),
                    _mm_unpackhi_epi64(a23, b23)};
    add_pair_rows<8>(dst, stride, r);
}

DCT_INLINE void add8x8_levels(uint8_t* dst, int stride, const int32_t* const levels[4], const scaler& sc, const int16_t dc[4],
                          int coded)
{
    add_pair_levels(dst, stride, levels[0], levels[1], sc, coded & 3, dc[0], dc[1]);
    add_pair_levels(dst + 4 * stride, stride, levels[2], levels[3], sc, coded >> 2 & 3, dc[2], dc[3]);
}

// The chroma DC 2x2 transform of Cb and Cr side by side (16-bit lanes, wrapping as the portable sums) and
// its scaling: (t * m) shifted by qp / 6 - 5, the low 16 bits kept. Gives Cb's four DCs in lanes 0-3, Cr's
// in 4-7.
inline __m128i chroma_dc(const int32_t dc_levels[8], int m, int qp)
{
    __m128i l0 = _mm_loadu_si128((const __m128i*)dc_levels), l1 = _mm_loadu_si128((const __m128i*)(dc_levels + 4));
    l0 = _mm_srai_epi32(_mm_slli_epi32(l0, 16), 16);
    l1 = _mm_srai_epi32(_mm_slli_epi32(l1, 16), 16);
    const __m128i x = _mm_packs_epi32(l0, l1);  // a b e f of Cb, then of Cr
    // (x ^ neg) - neg negates the lanes where neg is -1: pair sums and differences, then of the pairs.
    const __m128i neg1 = _mm_set_epi16(-1, 0, -1, 0, -1, 0, -1, 0), neg2 = _mm_set_epi16(-1, -1, 0, 0, -1, -1, 0, 0);
    const __m128i y = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i p = _mm_add_epi16(y, _mm_sub_epi16(_mm_xor_si128(x, neg1), neg1));  // a+b a-b e+f e-f
    const __m128i q = _mm_shuffle_epi32(p, _MM_SHUFFLE(2, 3, 0, 1));
    const __m128i t = _mm_add_epi16(q, _mm_sub_epi16(_mm_xor_si128(p, neg2), neg2));
    // madd of each lane doubled with (m, 0): t * m in 32 bits.
    const __m128i mm = _mm_set1_epi32(m);
    __m128i p0 = _mm_madd_epi16(_mm_unpacklo_epi16(t, t), mm), p1 = _mm_madd_epi16(_mm_unpackhi_epi16(t, t), mm);
    const int s = (qp * 43) >> 8;  // qp / 6
    if (s >= 5) {
        const __m128i sh = _mm_cvtsi32_si128(s - 5 + 16);
        p0 = _mm_sll_epi32(p0, sh);
        p1 = _mm_sll_epi32(p1, sh);
    } else {
        const __m128i sh = _mm_cvtsi32_si128(5 - s);
        p0 = _mm_slli_epi32(_mm_sra_epi32(p0, sh), 16);
        p1 = _mm_slli_epi32(_mm_sra_epi32(p1, sh), 16);
    }
    return _mm_packs_epi32(_mm_srai_epi32(p0, 16), _mm_srai_epi32(p1, 16));
}

}  // namespace

AVCOR_SIMD_ENTRY void avcor_add8x8_idct_sse2(uint8_t* dst, int stride, int16_t dct[4 * 16])
{
    add_pair(dst, stride, dct, dct + 16);
    add_pair(dst + 4 * stride, stride, dct + 32, dct + 48);
}

AVCOR_SIMD_ENTRY void avcor_add16x16_idct_sse2(uint8_t* dst, int stride, int16_t dct[16 * 16])
{
    // Blocks 0-3, 4-7, 8-11, 12-15 fill the four 8x8 quadrants in the 8x8 order.
    avcor_add8x8_idct_sse2(dst, stride, dct);
    avcor_add8x8_idct_sse2(dst + 8, stride, dct + 64);
    avcor_add8x8_idct_sse2(dst + 8 * stride, stride, dct + 128);
    avcor_add8x8_idct_sse2(dst + 8 * stride + 8, stride, dct + 192);
}

AVCOR_SIMD_ENTRY void avcor_add4x4_dc_sse2(uint8_t* dst, int stride, int dc)
{
    const __m128i res = _mm_srai_epi16(_mm_add_epi16(_mm_set1_epi16((int16_t)dc), _mm_set1_epi16(32)), 6);
    for (int y = 0; y < 4; y++) add_row4(dst + y * stride, res);
}

AVCOR_SIMD_ENTRY void avcor_add8x8_dc_sse2(uint8_t* dst, int stride, const int16_t dc[4])
{
    __m128i r = _mm_srai_epi16(_mm_add_epi16(_mm_loadl_epi64((const __m128i*)dc), _mm_set1_epi16(32)), 6);
    r = _mm_unpacklo_epi16(r, r);                       // r0 r0 r1 r1 r2 r2 r3 r3
    const __m128i top = _mm_unpacklo_epi32(r, r), bottom = _mm_unpackhi_epi32(r, r);
    for (int y = 0; y < 4; y++) add_row8(dst + y * stride, top);
    for (int y = 4; y < 8; y++) add_row8(dst + y * stride, bottom);
}

AVCOR_SIMD_ENTRY void avcor_add8x8_levels_sse2(uint8_t* dst, int stride, const int32_t* const levels[4],
                                               const int32_t mult[16], int first, int qp, const int16_t dc[4], int coded)
{
    add8x8_levels(dst, stride, levels, scaler_for(mult, first, qp), dc, coded);
}

AVCOR_SIMD_ENTRY void avcor_add16x16_levels_sse2(uint8_t* dst, int stride, const int32_t levels[16 * 16],
                                                  const int32_t mult[16], int first, int qp, const int16_t dc[16], int coded)
{
    const scaler sc = scaler_for(mult, first, qp);
    for (int y = 0; y < 4; y++, dst += 4 * stride) {
        // The left block of each pair in the decoding order of 8x8 quadrants, 4x4 blocks within.
        const int32_t* l = levels + 16 * (8 * (y >> 1) + 2 * (y & 1));
        add_pair_levels(dst, stride, l, l + 16, sc, coded >> 4 * y & 3, dc[4 * y], dc[4 * y + 1]);
        add_pair_levels(dst + 8, stride, l + 64, l + 80, sc, coded >> (4 * y + 2) & 3, dc[4 * y + 2], dc[4 * y + 3]);
    }
}

AVCOR_SIMD_ENTRY void avcor_add_chroma_levels_sse2(uint8_t* cb, uint8_t* cr, int stride, const int32_t dc_levels[8],
                                                   const int32_t levels[8 * 16], const int32_t mult[16], int qp, int coded)
{
    alignas(16) int16_t dc[8];
    _mm_store_si128((__m128i*)dc, chroma_dc(dc_levels, mult[0], qp));
    const scaler sc = scaler_for(mult, 1, qp);
    for (int c = 0; c < 2; c++) {
        const int32_t* l = levels + 64 * c;
        const int32_t* const blocks[4] = {l, l + 16, l + 32, l + 48};
        add8x8_levels(c ? cr : cb, stride, blocks, sc, dc + 4 * c, coded >> 4 * c & 15);
    }
}

// Four 16-byte stores a block: without SSE a 32-bit build clears one 4-byte word at a time.
AVCOR_SIMD_ENTRY void avcor_clear_levels_sse2(int32_t (*blocks)[16], uint32_t mask)
{
    const __m128i z = _mm_setzero_si128();
    for (; mask; mask &= mask - 1) {
        __m128i* b = (__m128i*)blocks[__builtin_ctz(mask)];
        _mm_storeu_si128(b, z);
        _mm_storeu_si128(b + 1, z);
        _mm_storeu_si128(b + 2, z);
        _mm_storeu_si128(b + 3, z);
    }
}

AVCOR_SIMD_ENTRY void avcor_add4x4_levels_sse2(uint8_t* dst, int stride, const int32_t levels[16], const int32_t mult[16],
                                               int qp)
{
    __m128i s[2], r01, r23;
    dequant_scan(levels, scaler_for(mult, 0, qp), s);
    unzigzag(s, &r01, &r23);
    __m128i r[4] = {r01, _mm_unpackhi_epi64(r01, r01), r23, _mm_unpackhi_epi64(r23, r23)};
    add_pair_rows<4>(dst, stride, r);
}
