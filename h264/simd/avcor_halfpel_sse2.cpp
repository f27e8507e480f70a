// SSE2 half-sample planes over a whole area: the horizontal plane sixteen samples a step in 16-bit lanes,
// then the vertical and centre planes in one pass per row, the centre from a row of unrounded vertical
// sums with 32-bit multiply-adds. Same values as the portable filters.
#include <emmintrin.h>
#include <type_traits>
#include "avcor_simd.h"

namespace {

inline __m128i lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }

// (e + j) - 5 (f + i) + 20 (g + h) in 16-bit lanes (range -2550..10710).
inline __m128i taps(__m128i e, __m128i f, __m128i g, __m128i h, __m128i i, __m128i j)
{
    const __m128i gh = _mm_add_epi16(g, h), fi = _mm_add_epi16(f, i);
    const __m128i s = _mm_sub_epi16(_mm_slli_epi16(gh, 2), fi);  // 4(g+h) - (f+i)
    return _mm_add_epi16(_mm_add_epi16(e, j), _mm_add_epi16(s, _mm_slli_epi16(s, 2)));  // + 5 x s
}

inline __m128i ld(const uint8_t* p) { return _mm_loadu_si128((const __m128i*)p); }

enum { CHUNK = 1024 };  // columns per pass: a D1 row in one

}  // namespace

AVCOR_SIMD_ENTRY void avcor_halfpel_filter_h_sse2(uint8_t* dst, int ds, const uint8_t* src, int ss, int width,
                                                  int height)
{
    const __m128i r16 = _mm_set1_epi16(16);
    for (int y = 0; y < height; y++, src += ss, dst += ds)
        for (int x = 0; x < width; x += 16) {
            const uint8_t* s = src + x;
            const __m128i e = ld(s - 2), f = ld(s - 1), g = ld(s), h = ld(s + 1), i = ld(s + 2), j = ld(s + 3);
            const __m128i a = _mm_srai_epi16(_mm_add_epi16(taps(lo16(e), lo16(f), lo16(g), lo16(h), lo16(i), lo16(j)), r16), 5);
            const __m128i b = _mm_srai_epi16(_mm_add_epi16(taps(hi16(e), hi16(f), hi16(g), hi16(h), hi16(i), hi16(j)), r16), 5);
            _mm_storeu_si128((__m128i*)(dst + x), _mm_packus_epi16(a, b));
        }
}

AVCOR_SIMD_ENTRY void avcor_halfpel_filter_vc_sse2(uint8_t* dst_v, int stride_v, uint8_t* dst_c, int stride_c,
                                                   const uint8_t* src, int ss, int width, int height)
{
    // Vertical sums of columns x0-2 .. x0+w+13 of one row; entry k is column x0 - 2 + k.
    alignas(16) int16_t sums[CHUNK + 16];
    const __m128i r16 = _mm_set1_epi16(16), r512 = _mm_set1_epi32(512);
    const __m128i t_ab = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1), t_cc = _mm_set1_epi16(10);
    const __m128i r32 = _mm_set1_epi16(32), s_max = _mm_set1_epi16(32767), s_min = _mm_set1_epi16(-32768);
    for (int y = 0; y < height; y++, src += ss, dst_v += stride_v, dst_c += stride_c)
        for (int x0 = 0; x0 < width; x0 += CHUNK) {
            const int w = width - x0 < CHUNK ? width - x0 : CHUNK;
            __m128i vmin = _mm_set1_epi16(32767), vmax = _mm_set1_epi16(-32768);
            for (int k = 0; k < w + 16; k += 16) {
                const uint8_t* s = src + x0 - 2 + k;
                const __m128i a = ld(s - 2 * ss), b = ld(s - ss), c = ld(s), d = ld(s + ss), e = ld(s + 2 * ss),
                              f = ld(s + 3 * ss);
                const __m128i lo = taps(lo16(a), lo16(b), lo16(c), lo16(d), lo16(e), lo16(f));
                const __m128i hi = taps(hi16(a), hi16(b), hi16(c), hi16(d), hi16(e), hi16(f));
                _mm_store_si128((__m128i*)(sums + k), lo);
                _mm_store_si128((__m128i*)(sums + k + 8), hi);
                vmin = _mm_min_epi16(vmin, _mm_min_epi16(lo, hi));
                vmax = _mm_max_epi16(vmax, _mm_max_epi16(lo, hi));
            }
            // With every sum of the row in [lo, hi], |middle sum| <= 2.5 (hi - lo) + 1: a spread up to
            // 13000 cannot leave 16 bits and the row needs no per-eight check.
            alignas(16) int16_t mn[8], mx[8];
            _mm_store_si128((__m128i*)mn, vmin);
            _mm_store_si128((__m128i*)mx, vmax);
            int row_min = mn[0], row_max = mx[0];
            for (int k = 1; k < 8; k++) {
                row_min = mn[k] < row_min ? mn[k] : row_min;
                row_max = mx[k] > row_max ? mx[k] : row_max;
            }
            // Eight outputs at column x0 + x: the vertical plane's values (rounded) and the centre's, 16-bit.
            // The centre is (A - 5 B + 20 C + 512) >> 10 over the pair sums A, B, C (each fits 16 bits); in
            // 16 bits it is ((((A - B) >> 2) - B + C) >> 2) + C, then (+ 32) >> 6, the same value since every
            // shift floors. Only extreme patterns carry the middle sum out of 16 bits: those eight go the
            // 32-bit way.
            auto eight = [&](int x, __m128i* vert, __m128i* cen, auto checked) {
                const int16_t* v = sums + x;  // v[2] is column x0 + x
                const __m128i m2 = _mm_loadu_si128((const __m128i*)v), m1 = _mm_loadu_si128((const __m128i*)(v + 1));
                const __m128i c0 = _mm_loadu_si128((const __m128i*)(v + 2)), p1 = _mm_loadu_si128((const __m128i*)(v + 3));
                const __m128i p2 = _mm_loadu_si128((const __m128i*)(v + 4)), p3 = _mm_loadu_si128((const __m128i*)(v + 5));
                *vert = _mm_srai_epi16(_mm_add_epi16(c0, r16), 5);
                const __m128i A = _mm_add_epi16(m2, p3), B = _mm_add_epi16(m1, p2), C = _mm_add_epi16(c0, p1);
                const __m128i t = _mm_adds_epi16(_mm_sub_epi16(_mm_srai_epi16(_mm_sub_epi16(A, B), 2), B), C);
                if (!decltype(checked)::value || !_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(t, s_max), _mm_cmpeq_epi16(t, s_min)))) {
                    const __m128i u = _mm_add_epi16(_mm_srai_epi16(t, 2), C);
                    *cen = _mm_srai_epi16(_mm_add_epi16(u, r32), 6);
                    return;
                }
                __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(A, B), t_ab), _mm_madd_epi16(_mm_unpacklo_epi16(C, C), t_cc));
                __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(A, B), t_ab), _mm_madd_epi16(_mm_unpackhi_epi16(C, C), t_cc));
                lo = _mm_srai_epi32(_mm_add_epi32(lo, r512), 10);
                hi = _mm_srai_epi32(_mm_add_epi32(hi, r512), 10);
                *cen = _mm_packs_epi32(lo, hi);
            };
            auto row = [&](auto checked) {
                for (int x = 0; x < w; x += 16) {
                    __m128i v0, c0, v1, c1;
                    eight(x, &v0, &c0, checked);
                    eight(x + 8, &v1, &c1, checked);
                    _mm_storeu_si128((__m128i*)(dst_v + x0 + x), _mm_packus_epi16(v0, v1));
                    _mm_storeu_si128((__m128i*)(dst_c + x0 + x), _mm_packus_epi16(c0, c1));
                }
            };
            if (row_max - row_min > 13000) row(std::true_type());
            else row(std::false_type());
        }
}
