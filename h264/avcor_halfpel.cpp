// The three half-sample luma planes of a completed picture (ITU-T H.264 clause 8.4.2.2.1: b, h and j),
// built once per picture so that motion compensation only copies or averages.
#include <stddef.h>
#include <string.h>
#include "avcor_dsp.h"
#include "avcor_frame.h"
#include "simd/avcor_simd.h"

namespace {

inline uint8_t clip_pixel(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

inline int tap6(int e, int f, int g, int h, int i, int j)
{
    return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

}  // namespace

void avcor_halfpel_filter_h(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height)
{
    for (int y = 0; y < height; y++, src += src_stride, dst += dst_stride)
        for (int x = 0; x < width; x++)
            dst[x] = clip_pixel((tap6(src[x - 2], src[x - 1], src[x], src[x + 1], src[x + 2], src[x + 3]) + 16) >> 5);
}

void avcor_halfpel_filter_v(const uint8_t* src, int s, uint8_t* dst, int dst_stride, int width, int height)
{
    for (int y = 0; y < height; y++, src += s, dst += dst_stride)
        for (int x = 0; x < width; x++)
            dst[x] = clip_pixel(
                (tap6(src[x - 2 * s], src[x - s], src[x], src[x + s], src[x + 2 * s], src[x + 3 * s]) + 16) >> 5);
}

void avcor_halfpel_filter_c(const uint8_t* src, int s, uint8_t* dst, int dst_stride, int width, int height)
{
    enum { MAX_W = 64 };
    int v[MAX_W + 5];
    for (int x0 = 0; x0 < width; x0 += MAX_W) {
        const int w = width - x0 < MAX_W ? width - x0 : MAX_W;
        const uint8_t* row = src + x0;
        uint8_t* out = dst + x0;
        for (int y = 0; y < height; y++, row += s, out += dst_stride) {
            // Unrounded vertical sums of columns x-2..x+3, then the horizontal taps over them.
            for (int x = -2; x < w + 3; x++)
                v[x + 2] = tap6(row[x - 2 * s], row[x - s], row[x], row[x + s], row[x + 2 * s], row[x + 3 * s]);
            for (int x = 0; x < w; x++)
                out[x] = clip_pixel((tap6(v[x], v[x + 1], v[x + 2], v[x + 3], v[x + 4], v[x + 5]) + 512) >> 10);
        }
    }
}

void avcor_frame_halfpel_filter(uint32_t cpu_flags, avcor_frame* f)
{
    const int stride = f->stride[0];
    const int width = stride - 2 * AVCOR_LUMA_BORDER, height = f->lines[0];
    const int offset = -8 * stride - 8;
    const uint8_t* src = f->mc_plane[0] + offset;
    uint8_t* hp = f->mc_plane[1] + offset;
    uint8_t* vp = f->mc_plane[2] + offset;
    uint8_t* cp = f->mc_plane[3] + offset;
#if AVCOR_HAVE_SIMD
    // The border rows of the source are copies of its first and last row. A plane row whose taps all
    // fall on rows <= 0 (>= height - 1) therefore equals the one of row -3 (height + 1): every tap of
    // the horizontal plane, and the six rows of the vertical and centre planes' taps, are the same rows
    // there. The SIMD forms compute rows -3 .. height + 1 only; the border replication of the planes
    // (avcor_frame_expand_border_halfpel) copies the others from those two.
    if (cpu_flags & (AVCOR_CPU_SSE2 | AVCOR_CPU_MMXEXT)) {
        const int o = -3 * stride - 8;
        if (cpu_flags & AVCOR_CPU_SSE2) {
            avcor_halfpel_planes_sse2(f->mc_plane[1] + o, f->mc_plane[2] + o, f->mc_plane[3] + o, stride,
                                      f->mc_plane[0] + o, stride, width + 16, height + 5);
        } else {
            avcor_halfpel_filter_h_mmxext(f->mc_plane[1] + o, stride, f->mc_plane[0] + o, stride, width + 16, height + 5);
            avcor_halfpel_filter_vc_mmxext(f->mc_plane[2] + o, stride, f->mc_plane[3] + o, stride, f->mc_plane[0] + o,
                                           stride, width + 16, height + 5);
        }
        return;
    }
#endif
    for (int ty = 0; ty < (height + 16) / 16; ty++)
        for (int tx = 0; tx < (width + 16) / 16; tx++) {
            const int o = 16 * ty * stride + 16 * tx;
            avcor_halfpel_filter_h(src + o, stride, hp + o, stride, 16, 16);
            avcor_halfpel_filter_v(src + o, stride, vp + o, stride, 16, 16);
            avcor_halfpel_filter_c(src + o, stride, cp + o, stride, 16, 16);
        }
}
