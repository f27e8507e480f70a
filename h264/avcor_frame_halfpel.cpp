// The three half-sample luma planes of a completed picture, built once per picture so that motion
// compensation only copies or averages: whole when the picture completes, or tile by tile as motion
// compensation first reads them.
#include <stddef.h>
#include <string.h>
#include "avcor_decoder.h"
#include "avcor_frame.h"

namespace {

// The three planes over columns x0 .. x1 - 1 and rows y0 .. y1 - 1 (x1 - x0 a multiple of 16).
void filter_area(const avcor_halfpel_table* t, avcor_frame* f, int x0, int y0, int x1, int y1)
{
    const int s = f->stride[0];
    const ptrdiff_t o = (ptrdiff_t)y0 * s + x0;
    t->planes(f->mc_plane[1] + o, f->mc_plane[2] + o, f->mc_plane[3] + o, s, f->mc_plane[0] + o, s, x1 - x0, y1 - y0);
}

}  // namespace

void avcor_frame_halfpel_filter(const avcor_halfpel_table* t, avcor_frame* f)
{
    // The border rows of the source are copies of its first and last row. A plane row whose taps all
    // fall on rows <= 0 (>= height - 1) therefore equals the one of row -3 (height + 1): every tap of
    // the horizontal plane, and the six rows of the vertical and centre planes' taps, are the same rows
    // there. Only rows -3 .. height + 1 are computed; the border replication of the planes
    // (avcor_frame_expand_border_halfpel) copies the others from those two.
    const int width = f->stride[0] - 2 * AVCOR_LUMA_BORDER, height = f->lines[0];
    filter_area(t, f, -8, -3, width + 8, height + 2);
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

void avcor_frame_halfpel_start(const avcor_halfpel_table* t, avcor_frame* f, int whole)
{
    const size_t tiles = (size_t)f->halfpel_tiles_x * (size_t)f->halfpel_tiles_y;
    f->halfpel_tiles_read = 0;
    if (!whole) {
        memset(f->halfpel_tile, 0, tiles);
        return;
    }
    avcor_frame_halfpel_filter(t, f);
    avcor_frame_expand_border_halfpel(f);
    memset(f->halfpel_tile, AVCOR_HALFPEL_MADE, tiles);
}

void avcor_frame_halfpel_fetch(const avcor_halfpel_table* t, avcor_frame* f, int tx0, int ty0, int tx1, int ty1)
{
    const int width = f->stride[0] - 2 * AVCOR_LUMA_BORDER, height = f->lines[0];
    for (int ty = ty0; ty <= ty1; ty++)
        for (int tx = tx0; tx <= tx1; tx++) {
            uint8_t* tile = f->halfpel_tile + ty * f->halfpel_tiles_x + tx;
            if (*tile == (AVCOR_HALFPEL_MADE | AVCOR_HALFPEL_READ)) continue;
            if (!(*tile & AVCOR_HALFPEL_MADE)) {
                const int x0 = -8 + tx * AVCOR_HALFPEL_TILE_W, y0 = -3 + ty * AVCOR_HALFPEL_TILE_H;
                const int x1 = x0 + AVCOR_HALFPEL_TILE_W < width + 8 ? x0 + AVCOR_HALFPEL_TILE_W : width + 8;
                const int y1 = y0 + AVCOR_HALFPEL_TILE_H < height + 2 ? y0 + AVCOR_HALFPEL_TILE_H : height + 2;
                filter_area(t, f, x0, y0, x1, y1);
                fill_tile_borders(f, tx, ty, x0, y0, x1, y1);
            }
            if (!(*tile & AVCOR_HALFPEL_READ)) f->halfpel_tiles_read++;
            *tile = AVCOR_HALFPEL_MADE | AVCOR_HALFPEL_READ;
        }
}
