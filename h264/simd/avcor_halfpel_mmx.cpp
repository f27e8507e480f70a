// MMXEXT half-sample planes: the horizontal plane eight samples a step, the vertical and centre planes
// in one pass, four columns a step from a row of unrounded vertical sums. Same values as the portable
// filters; the MMX state is left in use for the decoder's entry point to end.
#include <mmintrin.h>
#include <string.h>
#include "avcor_mmx_util.h"
#include "avcor_simd.h"

namespace {

inline __m64 ld8(const uint8_t* p) { return avcor_mmx::load8(p); }
inline __m64 ldw(const int16_t* p) { return avcor_mmx::load8(p); }
// Interleaving with zero widens four unsigned samples to 16 bits, so the signed arithmetic that
// follows sees 0..255.
inline __m64 lo16(__m64 v) { return _mm_unpacklo_pi8(v, _mm_setzero_si64()); }
inline __m64 hi16(__m64 v) { return _mm_unpackhi_pi8(v, _mm_setzero_si64()); }

// (e + j) - 5 (f + i) + 20 (g + h) in 16-bit lanes.
inline __m64 taps(__m64 e, __m64 f, __m64 g, __m64 h, __m64 i, __m64 j)
{
    // With s = 4 (g + h) - (f + i), the result is e + j + 5 s, which needs only shifts and adds.
    // For 8-bit samples it stays within -2550..10710, so 16-bit lanes cannot overflow.
    const __m64 s = _mm_sub_pi16(_mm_slli_pi16(_mm_add_pi16(g, h), 2), _mm_add_pi16(f, i));
    return _mm_add_pi16(_mm_add_pi16(e, j), _mm_add_pi16(s, _mm_slli_pi16(s, 2)));
}

// Columns per strip, which bounds the stack buffer of sums whatever the width. It is a multiple of
// 8, so a full strip's stores end exactly where the next strip starts.
enum { CHUNK = 1024 };

}  // namespace

AVCOR_SIMD_ENTRY void avcor_halfpel_filter_h_mmxext(uint8_t* dst, int ds, const uint8_t* src, int ss, int width,
                                                    int height)
{
    const __m64 r16 = _mm_set1_pi16(16);
    // Whole groups of eight are written, so a width that is not a multiple of 8 is overrun up to
    // the next one. Reads run from two columns left of a group to three past its end.
    for (int y = 0; y < height; y++, src += ss, dst += ds)
        for (int x = 0; x < width; x += 8) {
            const uint8_t* s = src + x;
            const __m64 e = ld8(s - 2), f = ld8(s - 1), g = ld8(s), h = ld8(s + 1), i = ld8(s + 2), j = ld8(s + 3);
            const __m64 a = _mm_srai_pi16(_mm_add_pi16(taps(lo16(e), lo16(f), lo16(g), lo16(h), lo16(i), lo16(j)), r16), 5);
            const __m64 b = _mm_srai_pi16(_mm_add_pi16(taps(hi16(e), hi16(f), hi16(g), hi16(h), hi16(i), hi16(j)), r16), 5);
            // Unsigned saturation does the clamp to 0..255.
            const __m64 out = _mm_packs_pu16(a, b);
            memcpy(dst + x, &out, 8);
        }
}

AVCOR_SIMD_ENTRY void avcor_halfpel_filter_vc_mmxext(uint8_t* dst_v, int stride_v, uint8_t* dst_c, int stride_c,
                                                     const uint8_t* src, int ss, int width, int height)
{
    int16_t sums[CHUNK + 16];  // entry k: column x0 - 2 + k
    const __m64 r16 = _mm_set1_pi16(16), r512 = _mm_set1_pi32(512);
    // Interleaved (A, B) pairs give A - 5 B, and C paired with itself gives 10 C + 10 C. The
    // 32-bit lanes are needed because 20 C can reach 428400.
    const __m64 t_ab = _mm_set_pi16(-5, 1, -5, 1), t_cc = _mm_set1_pi16(10);
    for (int y = 0; y < height; y++, src += ss, dst_v += stride_v, dst_c += stride_c)
        for (int x0 = 0; x0 < width; x0 += CHUNK) {
            const int w = width - x0 < CHUNK ? width - x0 : CHUNK;
            // The extra eight entries cover the taps' two columns on the left and three on the
            // right: the last step below reads up to entry w + 7 at most.
            for (int k = 0; k < w + 8; k += 8) {
                const uint8_t* s = src + x0 - 2 + k;
                const __m64 a = ld8(s - 2 * ss), b = ld8(s - ss), c = ld8(s), d = ld8(s + ss), e = ld8(s + 2 * ss),
                            f = ld8(s + 3 * ss);
                const __m64 l = taps(lo16(a), lo16(b), lo16(c), lo16(d), lo16(e), lo16(f));
                const __m64 h = taps(hi16(a), hi16(b), hi16(c), hi16(d), hi16(e), hi16(f));
                memcpy(sums + k, &l, 8);
                memcpy(sums + k + 4, &h, 8);
            }
            for (int x = 0; x < w; x += 4) {
                const int16_t* v = sums + x;  // v[2] is column x0 + x
                const __m64 m2 = ldw(v), m1 = ldw(v + 1), c0 = ldw(v + 2), p1 = ldw(v + 3), p2 = ldw(v + 4), p3 = ldw(v + 5);
                const __m64 vert = _mm_srai_pi16(_mm_add_pi16(c0, r16), 5);
                const __m64 A = _mm_add_pi16(m2, p3), B = _mm_add_pi16(m1, p2), C = _mm_add_pi16(c0, p1);
                __m64 lo = _mm_add_pi32(_mm_madd_pi16(_mm_unpacklo_pi16(A, B), t_ab), _mm_madd_pi16(_mm_unpacklo_pi16(C, C), t_cc));
                __m64 hi = _mm_add_pi32(_mm_madd_pi16(_mm_unpackhi_pi16(A, B), t_ab), _mm_madd_pi16(_mm_unpackhi_pi16(C, C), t_cc));
                // On a flat area of 100 each sum is 3200 and A = B = C = 6400, so the total is
                // 102400 and (102400 + 512) >> 10 gives 100 again.
                lo = _mm_srai_pi32(_mm_add_pi32(lo, r512), 10);
                hi = _mm_srai_pi32(_mm_add_pi32(hi, r512), 10);
                const int32_t vv = _mm_cvtsi64_si32(_mm_packs_pu16(vert, vert));
                // The shifted values lie well inside 16 bits, so this pack only narrows; the next
                // one clamps to 0..255.
                const __m64 cen = _mm_packs_pi32(lo, hi);
                const int32_t cc = _mm_cvtsi64_si32(_mm_packs_pu16(cen, cen));
                memcpy(dst_v + x0 + x, &vv, 4);
                memcpy(dst_c + x0 + x, &cc, 4);
            }
        }
}

void avcor_halfpel_planes_mmxext(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, int dst_stride, const uint8_t* src,
                                 int src_stride, int width, int height)
{
    // This plane is written before the second call reads src, so dst_h must not overlap the source
    // area.
    avcor_halfpel_filter_h_mmxext(dst_h, dst_stride, src, src_stride, width, height);
    avcor_halfpel_filter_vc_mmxext(dst_v, dst_stride, dst_c, dst_stride, src, src_stride, width, height);
}
