// Motion compensation of the current macroblock: every partition from its own reference and vector.
#include "avcor_decoder.h"

namespace {

// Moves a vector whose block lies wholly beyond the planes' borders back to where the planes
// still repeat their edge samples: the prediction is unchanged and no fetch leaves the buffers.
inline int clamp_vector(int mv, int shift, int pos, int lo, int hi)
{
    const int full = pos + (mv >> shift);
    if (full < lo) return mv + ((lo - full) << shift);
    if (full > hi) return mv - ((full - hi) << shift);
    return mv;
}

void mc_block(avcor_decoder* d, int x, int y, int w, int h)
{
    const avcor_mb_cache* c = &d->cache;
    const int e = 12 + x + 8 * y;
    const int r = c->ref[e];
    const avcor_frame* f = d->list0[r];
    int mvx = avcor_clip3(d->mv_min[0], d->mv_max[0], c->mv[e][0]);
    int mvy = avcor_clip3(d->mv_min[1], d->mv_max[1], c->mv[e][1]);
    const int ls = f->stride[0], cs = f->stride[1];
    const int W = 16 * d->mb_width, H = 16 * d->seq_height_mbs;
    const int bx = 16 * c->x + 4 * x, by = 16 * c->y + 4 * y;
    const int lmvx = clamp_vector(mvx, 2, bx, -20, W + 1);
    const int lmvy = clamp_vector(mvy, 2, by, -20, H + 1);
    const uint8_t* planes[4];
    const int off = 16 * (c->y * ls + c->x);
    for (int i = 0; i < 4; i++) planes[i] = f->mc_plane[i] + off;
    d->mc.mc_luma(planes, ls, c->dst[0] + 4 * (y * ls + x), ls, lmvx + 16 * x, lmvy + 16 * y, 4 * w, 4 * h);
    const int cmvx = clamp_vector(mvx, 3, bx / 2, -10, W / 2 - 1);
    const int cmvy = clamp_vector(mvy, 3, by / 2, -10, H / 2 - 1);
    const int coff = 8 * (c->y * cs + c->x) + 2 * (y * cs + x);
    for (int p = 1; p < 3; p++)
        d->mc.mc_chroma(f->plane[p] + coff, cs, c->dst[p] + 2 * (y * cs + x), cs, cmvx, cmvy, 2 * w, 2 * h);
}

}  // namespace

void avcor_mb_mc(avcor_decoder* d)
{
    if (d->mb_type == AVCOR_MB_P_L0) {
        switch (d->partition) {
        case AVCOR_PART_16x16: mc_block(d, 0, 0, 4, 4); break;
        case AVCOR_PART_16x8: mc_block(d, 0, 0, 4, 2); mc_block(d, 0, 2, 4, 2); break;
        case AVCOR_PART_8x16: mc_block(d, 0, 0, 2, 4); mc_block(d, 2, 0, 2, 4); break;
        default: break;
        }
        return;
    }
    if (d->mb_type != AVCOR_MB_P_8x8) return;
    for (int i = 0; i < 4; i++) {
        const int x = 2 * (i & 1), y = 2 * (i >> 1);
        switch (d->sub_type[i]) {
        case AVCOR_PART_SUB8x8: mc_block(d, x, y, 2, 2); break;
        case AVCOR_PART_8x4: mc_block(d, x, y, 2, 1); mc_block(d, x, y + 1, 2, 1); break;
        case AVCOR_PART_4x8: mc_block(d, x, y, 1, 2); mc_block(d, x + 1, y, 1, 2); break;
        case AVCOR_PART_4x4:
            mc_block(d, x, y, 1, 1); mc_block(d, x + 1, y, 1, 1);
            mc_block(d, x, y + 1, 1, 1); mc_block(d, x + 1, y + 1, 1, 1);
            break;
        default: break;
        }
    }
}
