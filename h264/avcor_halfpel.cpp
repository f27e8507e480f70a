// The three half-sample luma planes of a completed picture (ITU-T H.264 clause 8.4.2.2.1: b, h and j),
// built once per picture so that motion compensation only copies or averages: whole when the picture
// completes, or tile by tile as motion compensation first reads them.
#include <stddef.h>
#include <string.h>
#include "avcor_dsp.h"
#include "avcor_decoder.h"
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

namespace {

// The three planes over columns x0 .. x1 - 1 and rows y0 .. y1 - 1 (x1 - x0 a multiple of 16).
void filter_area(uint32_t cpu_flags, avcor_frame* f, int x0, int y0, int x1, int y1)
{
    const int s = f->stride[0], w = x1 - x0, h = y1 - y0;
    const ptrdiff_t o = (ptrdiff_t)y0 * s + x0;
    const uint8_t* src = f->mc_plane[0] + o;
    uint8_t* hp = f->mc_plane[1] + o;
    uint8_t* vp = f->mc_plane[2] + o;
    uint8_t* cp = f->mc_plane[3] + o;
#if AVCOR_HAVE_SIMD
    if (cpu_flags & AVCOR_CPU_SSE2) {
        avcor_halfpel_planes_sse2(hp, vp, cp, s, src, s, w, h);
        return;
    }
    if (cpu_flags & AVCOR_CPU_MMXEXT) {
        avcor_halfpel_filter_h_mmxext(hp, s, src, s, w, h);
        avcor_halfpel_filter_vc_mmxext(vp, s, cp, s, src, s, w, h);
        return;
    }
#endif
    avcor_halfpel_filter_h(src, s, hp, s, w, h);
    avcor_halfpel_filter_v(src, s, vp, s, w, h);
    avcor_halfpel_filter_c(src, s, cp, s, w, h);
}

}  // namespace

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
        filter_area(cpu_flags, f, -8, -3, width + 8, height + 2);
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

namespace {

// The borders a tile on the edge of the filtered area owns, as avcor_frame_expand_border_halfpel fills
// them for the whole planes: left of column -8 (right of width + 7) along its rows, then above row -3
// (below height + 1) along its columns and those side borders.
void fill_tile_borders(avcor_frame* f, int tx, int ty, int x0, int y0, int x1, int y1)
{
    enum { B = AVCOR_LUMA_BORDER, SIDE = AVCOR_LUMA_BORDER - 8 };
    const int s = f->stride[0], width = s - 2 * B, height = f->lines[0];
    const bool left = tx == 0, right = tx == f->halfpel_tiles_x - 1;
    const bool top = ty == 0, bottom = ty == f->halfpel_tiles_y - 1;
    const int c0 = left ? x0 - SIDE : x0, c1 = right ? x1 + SIDE : x1;
    for (int i = 1; i < 4; i++) {
        uint8_t* p = f->mc_plane[i];
        if (left || right)
            for (int y = y0; y < y1; y++) {
                uint8_t* row = p + (ptrdiff_t)y * s;
                if (left) memset(row - B, row[-8], SIDE);
                if (right) memset(row + width + 8, row[width + 7], SIDE);
            }
        if (top)
            for (int y = -B; y < -3; y++) memcpy(p + (ptrdiff_t)y * s + c0, p - 3 * (ptrdiff_t)s + c0, (size_t)(c1 - c0));
        if (bottom)
            for (int y = height + 2; y < height + B; y++)
                memcpy(p + (ptrdiff_t)y * s + c0, p + (ptrdiff_t)(height + 1) * s + c0, (size_t)(c1 - c0));
    }
}

}  // namespace

void avcor_frame_halfpel_start(uint32_t cpu_flags, avcor_frame* f, int whole)
{
    const size_t tiles = (size_t)f->halfpel_tiles_x * (size_t)f->halfpel_tiles_y;
    f->halfpel_tiles_read = 0;
    if (!whole) {
        memset(f->halfpel_tile, 0, tiles);
        return;
    }
    avcor_frame_halfpel_filter(cpu_flags, f);
    avcor_frame_expand_border_halfpel(f);
    memset(f->halfpel_tile, AVCOR_HALFPEL_MADE, tiles);
}

void avcor_frame_halfpel_fetch(uint32_t cpu_flags, avcor_frame* f, int tx0, int ty0, int tx1, int ty1)
{
    const int width = f->stride[0] - 2 * AVCOR_LUMA_BORDER, height = f->lines[0];
    for (int ty = ty0; ty <= ty1; ty++)
        for (int tx = tx0; tx <= tx1; tx++) {
            uint8_t* t = f->halfpel_tile + ty * f->halfpel_tiles_x + tx;
            if (*t & AVCOR_HALFPEL_READ) continue;
            if (!(*t & AVCOR_HALFPEL_MADE)) {
                const int x0 = -8 + tx * AVCOR_HALFPEL_TILE_W, y0 = -3 + ty * AVCOR_HALFPEL_TILE_H;
                const int x1 = x0 + AVCOR_HALFPEL_TILE_W < width + 8 ? x0 + AVCOR_HALFPEL_TILE_W : width + 8;
                const int y1 = y0 + AVCOR_HALFPEL_TILE_H < height + 2 ? y0 + AVCOR_HALFPEL_TILE_H : height + 2;
                filter_area(cpu_flags, f, x0, y0, x1, y1);
                fill_tile_borders(f, tx, ty, x0, y0, x1, y1);
            }
            *t = AVCOR_HALFPEL_MADE | AVCOR_HALFPEL_READ;
            f->halfpel_tiles_read++;
        }
}
