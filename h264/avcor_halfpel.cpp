// The half-sample luma filters (ITU-T H.264 clause 8.4.2.2.1: b, h and j), the portable form of the
// planes slot and its init.
#include "avcor_dsp.h"
#include "simd/avcor_simd.h"

namespace {

inline uint8_t clip_pixel(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The taps sum to 32, so callers round with 16 and shift by 5; for 8-bit samples the sum runs from
// -2550 to 10710, hence the clip afterwards.
inline int tap6(int e, int f, int g, int h, int i, int j)
{
    return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

}  // namespace

// Each output lies midway between src[x] and src[x + 1], so every row must be readable from column
// -2 to width + 2.
void avcor_halfpel_filter_h(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height)
{
    for (int y = 0; y < height; y++, src += src_stride, dst += dst_stride)
        for (int x = 0; x < width; x++)
            dst[x] = clip_pixel((tap6(src[x - 2], src[x - 1], src[x], src[x + 1], src[x + 2], src[x + 3]) + 16) >> 5);
}

// Same taps down a column: rows -2 to height + 2 of the source must be readable.
void avcor_halfpel_filter_v(const uint8_t* src, int s, uint8_t* dst, int dst_stride, int width, int height)
{
    for (int y = 0; y < height; y++, src += s, dst += dst_stride)
        for (int x = 0; x < width; x++)
            dst[x] = clip_pixel(
                (tap6(src[x - 2 * s], src[x - s], src[x], src[x + s], src[x + 2 * s], src[x + 3 * s]) + 16) >> 5);
}

// Rounding happens once, after both passes, whose combined gain is 32 * 32 = 1024: a flat area of
// 255 sums to 261120, and (261120 + 512) >> 10 gives 255 again.
void avcor_halfpel_filter_c(const uint8_t* src, int s, uint8_t* dst, int dst_stride, int width, int height)
{
    enum { MAX_W = 64 };
    int v[MAX_W + 5];
    // Strips keep v at a fixed size for any width: 100 columns run as 64, then 36. Neighbouring
    // strips recompute the five sums they share.
    for (int x0 = 0; x0 < width; x0 += MAX_W) {
        const int w = width - x0 < MAX_W ? width - x0 : MAX_W;
        const uint8_t* row = src + x0;
        uint8_t* out = dst + x0;
        for (int y = 0; y < height; y++, row += s, out += dst_stride) {
            // Unrounded vertical sums of columns x-2..x+3, then the horizontal taps over them.
            for (int x = -2; x < w + 3; x++)
                v[x + 2] = tap6(row[x - 2 * s], row[x - s], row[x], row[x + s], row[x + 2 * s], row[x + 3 * s]);
            // v[x + 2] holds column x, so these six entries are columns x - 2 to x + 3.
            for (int x = 0; x < w; x++)
                out[x] = clip_pixel((tap6(v[x], v[x + 1], v[x + 2], v[x + 3], v[x + 4], v[x + 5]) + 512) >> 10);
        }
    }
}

void avcor_halfpel_planes(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, int dst_stride, const uint8_t* src,
                          int src_stride, int width, int height)
{
    avcor_halfpel_filter_h(src, src_stride, dst_h, dst_stride, width, height);
    avcor_halfpel_filter_v(src, src_stride, dst_v, dst_stride, width, height);
    avcor_halfpel_filter_c(src, src_stride, dst_c, dst_stride, width, height);
}

void avcor_halfpel_init(uint32_t cpu_flags, avcor_halfpel_table* t)
{
    t->planes = avcor_halfpel_planes;
    t->filter_h = avcor_halfpel_filter_h;
    t->filter_v = avcor_halfpel_filter_v;
#if AVCOR_HAVE_SIMD
    // Replaces only the combined slot; the single filters stay portable.
    if (cpu_flags & AVCOR_CPU_MMXEXT) t->planes = avcor_halfpel_planes_mmxext;
    // Tested last so that SSE2 wins when both flags are set.
    if (cpu_flags & AVCOR_CPU_SSE2) {
        t->planes = avcor_halfpel_planes_sse2;
        t->filter_h = avcor_halfpel_filter_h_sse2;
        t->filter_v = avcor_halfpel_filter_v_sse2;
    }
#else
    (void)cpu_flags;
#endif
}
