// MMX/MMXEXT motion compensation: 64-bit copies, pavgb averages and the 4-column chroma core. They leave
// the MMX state in use; the decoder's entry point ends it.
#include <mmintrin.h>
#include <string.h>
#include <xmmintrin.h>
#include "avcor_mmx_util.h"
#include "avcor_simd.h"

namespace {
using avcor_mmx::load4;
using avcor_mmx::store4;
inline __m64 ld8(const uint8_t* p) { return avcor_mmx::load8(p); }
inline void st8(uint8_t* p, __m64 v) { avcor_mmx::store8(p, v); }
// The upper four bytes of the register come back as zero; st4 writes just the low four, so a
// 4-wide row touches nothing beyond its last column.
inline __m64 ld4(const uint8_t* p) { return load4(p); }
inline void st4(uint8_t* p, __m64 v) { store4(p, v); }
}  // namespace

extern "C" {

// Copies rows in pairs and advances both pointers past each pair. A height of zero writes nothing.
AVCOR_SIMD_ENTRY void avcor_mc_copy_w4_mmx(const uint8_t* src, int ss, uint8_t* dst, int ds, int h)
{
    int y = 0;
    for (; y + 2 <= h; y += 2, src += 2 * ss, dst += 2 * ds) {
        st4(dst, ld4(src));
        st4(dst + ds, ld4(src + ss));
    }
    // An odd height leaves one row, and the pointers already stand on it.
    if (y < h) st4(dst, ld4(src));
}

AVCOR_SIMD_ENTRY void avcor_mc_copy_w8_mmx(const uint8_t* src, int ss, uint8_t* dst, int ds, int h)
{
    int y = 0;
    for (; y + 4 <= h; y += 4, src += 4 * ss, dst += 4 * ds)
        for (int k = 0; k < 4; k++) st8(dst + k * ds, ld8(src + k * ss));
    // Takes the rows left after the groups of four; a height of 2 is copied entirely here.
    for (; y < h; y++, src += ss, dst += ds) st8(dst, ld8(src));
}

AVCOR_SIMD_ENTRY void avcor_mc_copy_w16_mmx(const uint8_t* src, int ss, uint8_t* dst, int ds, int h)
{
    int y = 0;
    for (; y + 4 <= h; y += 4, src += 4 * ss, dst += 4 * ds)
        for (int k = 0; k < 4; k++) {
            st8(dst + k * ds, ld8(src + k * ss));
            // One MMX register holds half a 16-pixel row, so each row needs this second move eight
            // bytes on.
            st8(dst + k * ds + 8, ld8(src + k * ss + 8));
        }
    for (; y < h; y++, src += ss, dst += ds) {
        st8(dst, ld8(src));
        st8(dst + 8, ld8(src + 8));
    }
}

// Each row of both sources is loaded before that row of dst is stored, which lets pixel_avg pass
// dst as source a. The average rounds up: 10 and 13 give (10 + 13 + 1) >> 1 = 12.
AVCOR_SIMD_ENTRY void avcor_pixel_avg_w4_mmxext(uint8_t* dst, int ds, const uint8_t* a, int sa, const uint8_t* b,
                                                int sb, int h)
{
    int y = 0;
    for (; y + 2 <= h; y += 2, dst += 2 * ds, a += 2 * sa, b += 2 * sb) {
        st4(dst, _mm_avg_pu8(ld4(a), ld4(b)));
        st4(dst + ds, _mm_avg_pu8(ld4(a + sa), ld4(b + sb)));
    }
    if (y < h) st4(dst, _mm_avg_pu8(ld4(a), ld4(b)));
}

AVCOR_SIMD_ENTRY void avcor_pixel_avg_w8_mmxext(uint8_t* dst, int ds, const uint8_t* a, int sa, const uint8_t* b,
                                                int sb, int h)
{
    for (int y = 0; y < h; y++, dst += ds, a += sa, b += sb) st8(dst, _mm_avg_pu8(ld8(a), ld8(b)));
}

AVCOR_SIMD_ENTRY void avcor_pixel_avg_w16_mmxext(uint8_t* dst, int ds, const uint8_t* a, int sa, const uint8_t* b,
                                                 int sb, int h)
{
    for (int y = 0; y < h; y++, dst += ds, a += sa, b += sb) {
        st8(dst, _mm_avg_pu8(ld8(a), ld8(b)));
        st8(dst + 8, _mm_avg_pu8(ld8(a + 8), ld8(b + 8)));
    }
}

// Four columns per pass, a second pass four columns on for width 8.
AVCOR_SIMD_ENTRY void avcor_mc_chroma_core_mmxext(const uint8_t* src, int ss, uint8_t* dst, int ds, int dx, int dy,
                                                  int h, int w)
{
    const __m64 zero = _mm_setzero_si64();
    // The four weights sum to 64, so a flat area passes through unchanged. With dx = 3 and dy = 2
    // they are 30, 18, 10 and 6.
    const __m64 wa = _mm_set1_pi16((int16_t)((8 - dx) * (8 - dy))), wb = _mm_set1_pi16((int16_t)(dx * (8 - dy)));
    const __m64 wc = _mm_set1_pi16((int16_t)((8 - dx) * dy)), wd = _mm_set1_pi16((int16_t)(dx * dy));
    const __m64 r32 = _mm_set1_pi16(32);
    // Each pass writes four full columns, so w must be a multiple of four; a 2-wide block would
    // overwrite two columns beside it.
    for (int x0 = 0; x0 < w; x0 += 4) {
        const uint8_t* s = src + x0;
        uint8_t* d = dst + x0;
        // a and b hold the upper row at x and x + 1. The core therefore reads w + 1 columns and h
        // + 1 rows of source, even where dx or dy is zero and the extra samples have no weight.
        __m64 a = _mm_unpacklo_pi8(ld4(s), zero), b = _mm_unpacklo_pi8(ld4(s + 1), zero);
        for (int y = 0; y < h; y++, d += ds) {
            s += ss;
            const __m64 c = _mm_unpacklo_pi8(ld4(s), zero), e = _mm_unpacklo_pi8(ld4(s + 1), zero);
            // The low 16 bits of each product are enough: the whole sum is at most 64 x 255 + 32 =
            // 16352.
            __m64 v = _mm_add_pi16(_mm_mullo_pi16(a, wa), _mm_mullo_pi16(b, wb));
            v = _mm_add_pi16(v, _mm_add_pi16(_mm_mullo_pi16(c, wc), _mm_mullo_pi16(e, wd)));
            // With the weights above, samples 100, 104 over 108, 112 give 3000 + 1872 + 1080 + 672
            // = 6624, and (6624 + 32) >> 6 = 104.
            v = _mm_srli_pi16(_mm_add_pi16(v, r32), 6);
            st4(d, _mm_packs_pu16(v, v));
            // The lower row becomes the upper row of the next line, so each pass loads a source
            // row once.
            a = c;
            b = e;
        }
    }
}

}  // extern "C"

namespace {

// Averages src into the block already in dst, which serves as both first source and destination.
// The size is fixed by the template because the table's avg signature has no height argument.
template <int W, int H>
AVCOR_SIMD_ENTRY void pixel_avg(uint8_t* dst, int ds, const uint8_t* src, int ss)
{
    if (W == 16) avcor_pixel_avg_w16_mmxext(dst, ds, dst, ds, src, ss, H);
    else if (W == 8) avcor_pixel_avg_w8_mmxext(dst, ds, dst, ds, src, ss, H);
    else avcor_pixel_avg_w4_mmxext(dst, ds, dst, ds, src, ss, H);
}

}  // namespace

// A single source is copied; otherwise the two selected sources are averaged, both at src_stride.
// Width must be 4, 8 or 16: nothing checks it, and the final else stands for 4 in the copy branch
// but for 16 in the average branch.
AVCOR_SIMD_ENTRY void avcor_mc_luma_mmxext(const uint8_t* const planes[4], int src_stride, uint8_t* dst,
                                           int dst_stride, int mvx, int mvy, int width, int height)
{
    avcor_luma_sources s;
    if (avcor_luma_select(planes, src_stride, mvx, mvy, &s) == 1) {
        if (width == 16) avcor_mc_copy_w16_mmx(s.src[0], src_stride, dst, dst_stride, height);
        else if (width == 8) avcor_mc_copy_w8_mmx(s.src[0], src_stride, dst, dst_stride, height);
        else avcor_mc_copy_w4_mmx(s.src[0], src_stride, dst, dst_stride, height);
    } else {
        if (width == 4) avcor_pixel_avg_w4_mmxext(dst, dst_stride, s.src[0], src_stride, s.src[1], src_stride, height);
        else if (width == 8) avcor_pixel_avg_w8_mmxext(dst, dst_stride, s.src[0], src_stride, s.src[1], src_stride, height);
        else avcor_pixel_avg_w16_mmxext(dst, dst_stride, s.src[0], src_stride, s.src[1], src_stride, height);
    }
}

// dst_stride is both input and output: on entry the stride of dst, on return the stride of the
// block returned. Callers must go on with the returned pointer and this stride together, as dst
// stays unwritten when one source is enough.
AVCOR_SIMD_ENTRY uint8_t* avcor_get_ref_mmxext(const uint8_t* const planes[4], int src_stride, uint8_t* dst,
                                               int* dst_stride, int mvx, int mvy, int width, int height)
{
    avcor_luma_sources s;
    if (avcor_luma_select(planes, src_stride, mvx, mvy, &s) == 1) {
        *dst_stride = src_stride;
        // Points straight into the reference plane. The cast drops const to fit the return type,
        // so the caller must treat the block as read-only.
        return (uint8_t*)s.src[0];
    }
    avcor_mc_luma_mmxext(planes, src_stride, dst, *dst_stride, mvx, mvy, width, height);
    return dst;
}

AVCOR_SIMD_ENTRY void avcor_mc_chroma_mmxext(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int mvx,
                                             int mvy, int width, int height)
{
    // The core and the copies write at least four columns. This test has to precede the shift of
    // src, because avcor_mc_chroma receives the full vector and the unshifted pointer.
    if (width == 2) {
        avcor_mc_chroma(src, src_stride, dst, dst_stride, mvx, mvy, width, height);
        return;
    }
    // The shift rounds down and & 7 keeps a non-negative remainder, so negative vectors split
    // correctly: -3 becomes -1 whole sample and 5 eighths.
    src += (mvy >> 3) * src_stride + (mvx >> 3);
    if (!((mvx | mvy) & 7)) {  // whole-sample vector: the weights reduce to a copy
        if (width == 8) avcor_mc_copy_w8_mmx(src, src_stride, dst, dst_stride, height);
        else avcor_mc_copy_w4_mmx(src, src_stride, dst, dst_stride, height);
        return;
    }
    avcor_mc_chroma_core_mmxext(src, src_stride, dst, dst_stride, mvx & 7, mvy & 7, height, width);
}

void avcor_mc_chroma2_mmxext(const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u, uint8_t* dst_v,
                             int dst_stride, int mvx, int mvy, int width, int height)
{
    avcor_mc_chroma_mmxext(src_u, src_stride, dst_u, dst_stride, mvx, mvy, width, height);
    avcor_mc_chroma_mmxext(src_v, src_stride, dst_v, dst_stride, mvx, mvy, width, height);
}

// Fills the slots listed here and leaves other fields of the table as they were. Running it after
// avcor_mc_init_sse2 would replace every slot that one sets.
void avcor_mc_init_mmxext(avcor_mc_table* t)
{
    t->mc_chroma2 = avcor_mc_chroma2_mmxext;
    t->mc_luma = avcor_mc_luma_mmxext;
    t->get_ref = avcor_get_ref_mmxext;
    t->mc_chroma = avcor_mc_chroma_mmxext;
    // The index is the block size, so this order must match the one in avcor_mc_init_sse2 and what
    // callers of the table expect.
    t->avg[0] = pixel_avg<16, 16>;
    t->avg[1] = pixel_avg<16, 8>;
    t->avg[2] = pixel_avg<8, 16>;
    t->avg[3] = pixel_avg<8, 8>;
    t->avg[4] = pixel_avg<8, 4>;
    t->avg[5] = pixel_avg<4, 8>;
    t->avg[6] = pixel_avg<4, 4>;
    t->avg[7] = pixel_avg<4, 2>;
}
