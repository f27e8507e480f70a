// Motion compensation of the current macroblock: every partition from its own reference and vector.
#include "avcor_decoder.h"

namespace {

// The vector of a block at full-sample position pos, made relative to the plane's origin (so the plane
// pointers serve every block as they are). A block wholly beyond the planes' borders moves back to where
// they still repeat their edge samples: the fraction stays, the prediction is unchanged and no fetch
// leaves the buffers.
inline int plane_vector(int mv, int shift, int pos, int lo, int hi)
{
    const int full = pos + (mv >> shift);
    const int frac = mv & ((1 << shift) - 1);
    if (full < lo) return lo * (1 << shift) + frac;
    if (full > hi) return hi * (1 << shift) + frac;
    return mv + pos * (1 << shift);
}

// What every partition of the macroblock shares: its position, the picture size and the strides.
struct mb_mc {
    int bx, by;        // top-left luma sample of the macroblock
    int w, h;          // luma picture size
    int ls, cs;        // strides (all frames share them)
};

inline mb_mc mb_mc_setup(const avcor_decoder* d)
{
    const avcor_mb_cache* c = &d->cache;
    mb_mc m;
    m.ls = c->stride[0];
    m.cs = c->stride[1];
    m.bx = 16 * c->x;
    m.by = 16 * c->y;
    m.w = 16 * d->mb_width;
    m.h = 16 * d->seq_height_mbs;
    return m;
}

// The half-sample tiles of f that a block of bw x bh samples at full-sample position (x, y) reads: its
// quarter-sample sources lie at offsets 0 and 1, so columns x .. x + bw and rows y .. y + bh. A tile
// is at least 32 x 16, so a block of up to 17 x 17 samples touches at most its four corners' tiles.
struct tile_span {
    int tx0, ty0, tx1, ty1;
    uint8_t corners;  // the four corner tiles' flags, and-ed
};

inline tile_span tiles_of(const avcor_frame* f, const mb_mc& m, int x, int y, int bw, int bh)
{
    auto col = [&](int c) {
        c += 8;
        c = c < 0 ? 0 : c > m.w + 15 ? m.w + 15 : c;
        return (int)((unsigned)c / AVCOR_HALFPEL_TILE_W);
    };
    auto row = [&](int r) {
        r += 3;
        r = r < 0 ? 0 : r > m.h + 4 ? m.h + 4 : r;
        return (int)((unsigned)r / AVCOR_HALFPEL_TILE_H);
    };
    tile_span t;
    t.tx0 = col(x), t.tx1 = col(x + bw), t.ty0 = row(y), t.ty1 = row(y + bh);
    const int n = f->halfpel_tiles_x;
    const uint8_t* p = f->halfpel_tile;
    t.corners = p[t.ty0 * n + t.tx0] & p[t.ty0 * n + t.tx1] & p[t.ty1 * n + t.tx0] & p[t.ty1 * n + t.tx1];
    return t;
}

// Tiles read without being made still count for the choice of the whole pass at the next completion.
void mark_read(avcor_frame* f, const tile_span& t)
{
    for (int ty = t.ty0; ty <= t.ty1; ty++)
        for (int tx = t.tx0; tx <= t.tx1; tx++) {
            uint8_t* p = f->halfpel_tile + ty * f->halfpel_tiles_x + tx;
            if (!(*p & AVCOR_HALFPEL_READ)) f->halfpel_tiles_read++;
            *p |= AVCOR_HALFPEL_READ;
        }
}

// The planes a block with a fractional vector predicts from. Where its tiles are not made yet and its
// position needs no centre sample (nearly every position of the fractional blocks of still scenes), the
// horizontal and vertical half samples it reads are made for the block alone, in the scratch rows, and
// the planes point there: making whole tiles for a few blocks costs several times more.
inline const uint8_t* const* block_planes(avcor_decoder* d, avcor_frame* f, const mb_mc& m, int lmvx, int lmvy,
                                          int bw, int bh, const uint8_t* local[4])
{
    const int x = lmvx >> 2, y = lmvy >> 2, fx = lmvx & 3, fy = lmvy & 3;
    const tile_span t = tiles_of(f, m, x, y, bw, bh);
    if (t.corners == (AVCOR_HALFPEL_MADE | AVCOR_HALFPEL_READ)) return f->mc_plane;
    const bool centre = (fx == 2 && fy) || (fy == 2 && fx);
    if (centre || (t.corners & AVCOR_HALFPEL_MADE)) {
        avcor_frame_halfpel_fetch(&d->halfpel, f, t.tx0, t.ty0, t.tx1, t.ty1);
        return f->mc_plane;
    }
    mark_read(f, t);
    // Scratch row r holds plane row y + r, at the plane's own columns.
    const int ls = m.ls;
    const ptrdiff_t origin = AVCOR_LUMA_BORDER - (ptrdiff_t)y * ls;
    const uint8_t* src = f->mc_plane[0] + (ptrdiff_t)y * ls + x;
    local[0] = f->mc_plane[0];
    local[3] = f->mc_plane[3];
    uint8_t* h = d->halfpel_scratch;
    uint8_t* v = h + AVCOR_HALFPEL_SCRATCH_ROWS * (ptrdiff_t)ls;
    local[1] = h + origin;
    local[2] = v + origin;
    if (fx) d->halfpel.filter_h(src, ls, h + AVCOR_LUMA_BORDER + x, ls, bw + 1, bh + 1);
    if (fy) d->halfpel.filter_v(src, ls, v + AVCOR_LUMA_BORDER + x, ls, bw + 1, bh + 1);
    return local;
}

inline __attribute__((always_inline)) void mc_block_body(avcor_decoder* d, const mb_mc& m, int x, int y, int w, int h)
{
    const avcor_mb_cache* c = &d->cache;
    const int e = 12 + x + 8 * y;
    avcor_frame* f = d->list0[c->ref[e]];
    const int mvx = avcor_clip3(d->mv_min[0], d->mv_max[0], c->mv[e][0]);
    const int mvy = avcor_clip3(d->mv_min[1], d->mv_max[1], c->mv[e][1]);
    const int ls = m.ls, cs = m.cs;
    const int bx = m.bx + 4 * x, by = m.by + 4 * y;
    // As luma quarter samples and as chroma eighth samples, the vector relative to the origin is the
    // same number; the chroma block's full-sample position is half the luma block's, rounded down. So
    // when the luma block lies at columns -20 .. w - 1 and rows -20 .. h - 1 neither needs moving.
    int lmvx = mvx + 4 * bx, lmvy = mvy + 4 * by, cmvx = lmvx, cmvy = lmvy;
    if ((unsigned)((lmvx >> 2) + 20) > (unsigned)(m.w + 19) || (unsigned)((lmvy >> 2) + 20) > (unsigned)(m.h + 19)) {
        lmvx = plane_vector(mvx, 2, bx, -20, m.w + 1);
        lmvy = plane_vector(mvy, 2, by, -20, m.h + 1);
        cmvx = plane_vector(mvx, 3, bx >> 1, -10, (m.w >> 1) - 1);
        cmvy = plane_vector(mvy, 3, by >> 1, -10, (m.h >> 1) - 1);
    }
    const uint8_t* local[4];
    const uint8_t* const* planes = (mvx | mvy) & 3 ? block_planes(d, f, m, lmvx, lmvy, 4 * w, 4 * h, local) : f->mc_plane;
    d->mc.mc_luma(planes, ls, c->dst[0] + 4 * (y * ls + x), ls, lmvx, lmvy, 4 * w, 4 * h);
    const int doff = 2 * (y * cs + x);
    d->mc.mc_chroma2(f->plane[1], f->plane[2], cs, c->dst[1] + doff, c->dst[2] + doff, cs, cmvx, cmvy, 2 * w, 2 * h);
}

void mc_block(avcor_decoder* d, const mb_mc& m, int x, int y, int w, int h) { mc_block_body(d, m, x, y, w, h); }

// The common whole macroblock, with its constant position and size folded in.
void mc_16x16(avcor_decoder* d, const mb_mc& m) { mc_block_body(d, m, 0, 0, 4, 4); }

}  // namespace

void avcor_mb_mc(avcor_decoder* d)
{
    const mb_mc m = mb_mc_setup(d);
    if (d->mb_type == AVCOR_MB_P_L0) {
        switch (d->partition) {
        case AVCOR_PART_16x16: mc_16x16(d, m); break;
        case AVCOR_PART_16x8: mc_block(d, m, 0, 0, 4, 2); mc_block(d, m, 0, 2, 4, 2); break;
        case AVCOR_PART_8x16: mc_block(d, m, 0, 0, 2, 4); mc_block(d, m, 2, 0, 2, 4); break;
        default: break;
        }
        return;
    }
    if (d->mb_type != AVCOR_MB_P_8x8) return;
    for (int i = 0; i < 4; i++) {
        const int x = 2 * (i & 1), y = 2 * (i >> 1);
        switch (d->sub_type[i]) {
        case AVCOR_PART_SUB8x8: mc_block(d, m, x, y, 2, 2); break;
        case AVCOR_PART_8x4: mc_block(d, m, x, y, 2, 1); mc_block(d, m, x, y + 1, 2, 1); break;
        case AVCOR_PART_4x8: mc_block(d, m, x, y, 1, 2); mc_block(d, m, x + 1, y, 1, 2); break;
        case AVCOR_PART_4x4:
            mc_block(d, m, x, y, 1, 1); mc_block(d, m, x + 1, y, 1, 1);
            mc_block(d, m, x, y + 1, 1, 1); mc_block(d, m, x + 1, y + 1, 1, 1);
            break;
        default: break;
        }
    }
}
