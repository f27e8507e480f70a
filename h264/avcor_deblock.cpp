// Deblocking of a completed picture (ITU-T H.264 clause 8.7): boundary strengths and thresholds of every
// edge, each macroblock with the parameters of its own slice, through the edge filters of the table.
#include <string.h>
#include "avcor_decoder.h"
#include "avcor_deblock_strength.h"

namespace {

// Table 8-16 (alpha', beta') and Table 8-17 (tC0 by bS 1-3), by indexA / indexB.
const uint8_t alpha_table[52] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   0,   0,   0,   0,   0,   0,   4,   4,
                                 5,  6,  7,  8,  9,  10, 12, 13, 15, 17,  20,  22,  25,  28,  32,  36,  40,  45,
                                 50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255};
const uint8_t beta_table[52] = {0, 0, 0, 0, 0, 0, 0, 0, 0,  0,  0,  0,  0,  0,  0,  0,  2,  2,  2,  3,  3,  3,  3,  4,  4,  4,
                                6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18};
const uint8_t tc0_table[52][3] = {
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},   {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},
    {0, 0, 0},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},   {0, 0, 1},    {0, 1, 1},    {0, 1, 1},    {1, 1, 1},
    {1, 1, 1},   {1, 1, 1},   {1, 1, 1},   {1, 1, 2},   {1, 1, 2},    {1, 1, 2},    {1, 1, 2},    {1, 2, 3},
    {1, 2, 3},   {2, 2, 3},   {2, 2, 4},   {2, 3, 4},   {2, 3, 4},    {3, 3, 5},    {3, 4, 6},    {3, 4, 6},
    {4, 5, 7},   {4, 5, 8},   {4, 6, 9},   {5, 7, 10},  {6, 8, 11},   {6, 8, 13},   {7, 10, 14},  {8, 11, 16},
    {9, 12, 18}, {10, 13, 20}, {11, 15, 23}, {13, 17, 25}};

inline int iabs(int v) { return v < 0 ? -v : v; }

typedef avcor_edge_params edge_params;

// The thresholds of one slice by average quantiser, luma and chroma apart, and the chroma quantiser of
// each luma one. Quantisers are 0-51: the slice header and the quantiser deltas are checked on reading.
struct slice_thresholds {
    struct entry {
        int32_t alpha, beta;
        int8_t tc[4];
    };
    int sn = -1;
    entry luma[52], chroma[52];
    uint8_t cqp[52];
};

void slice_thresholds_init(slice_thresholds* st, const avcor_slice_info* si, int sn)
{
    st->sn = sn;
    for (int q = 0; q < 52; q++) {
        const int ia = avcor_clip3(0, 51, q + si->alpha_offset), ib = avcor_clip3(0, 51, q + si->beta_offset);
        slice_thresholds::entry* l = &st->luma[q];
        slice_thresholds::entry* c = &st->chroma[q];
        l->alpha = c->alpha = alpha_table[ia];
        l->beta = c->beta = beta_table[ib];
        l->tc[0] = -1;
        c->tc[0] = 0;
        for (int i = 0; i < 3; i++) {
            l->tc[i + 1] = (int8_t)tc0_table[ia][i];
            c->tc[i + 1] = (int8_t)(tc0_table[ia][i] + 1);
        }
        st->cqp[q] = (uint8_t)avcor_chroma_qp_table[avcor_clip3(0, 51, q + si->chroma_qp_index_offset)];
    }
}

// Thresholds of the edges between macroblocks of quantisers qpq and qpp.
void thresholds(const slice_thresholds* st, int qpq, int qpp, edge_params* t)
{
    const slice_thresholds::entry& l = st->luma[(qpq + qpp + 1) >> 1];
    const slice_thresholds::entry& c = st->chroma[(st->cqp[qpq] + st->cqp[qpp] + 1) >> 1];
    t->alpha = l.alpha;
    t->beta = l.beta;
    memcpy(t->tc0, l.tc, 4);
    t->calpha = c.alpha;
    t->cbeta = c.beta;
    memcpy(t->ctc, c.tc, 4);
}

// The quantisers seldom change between neighbouring macroblocks: the last thresholds of each kind of edge
// are kept, keyed by slice and quantisers.
struct edge_memo {
    uint32_t key = 0xffffffffu;  // no slice number reaches 0xffff
    edge_params t;
};

inline const edge_params& memo_thresholds(edge_memo* m, const slice_thresholds* st, int qpq, int qpp)
{
    const uint32_t key = (uint32_t)st->sn << 16 | (uint32_t)(qpq & 0xff) << 8 | (uint32_t)(qpp & 0xff);
    if (key != m->key) {
        thresholds(st, qpq, qpp, &m->t);
        m->key = key;
    }
    return m->t;
}

// The luma edge e of direction DIR and, on the even edges, the chroma edge over the same samples. A zero
// alpha or beta leaves every sample of the edge as it is.
template <int DIR>
inline void filter_edge(const avcor_deblock_table& fn, const edge_params& t, const uint8_t bs[4], int e,
                        uint8_t* const dst[3], const int stride[2])
{
    const bool strong = bs[0] == 4;
    if (t.alpha && t.beta) {
        uint8_t* y = DIR ? dst[0] + 4 * e * stride[0] : dst[0] + 4 * e;
        if (strong) {
            (DIR ? fn.v_luma_intra : fn.h_luma_intra)(y, stride[0], t.alpha, t.beta);
        } else {
            const int8_t tc0[4] = {t.tc0[bs[0]], t.tc0[bs[1]], t.tc0[bs[2]], t.tc0[bs[3]]};
            (DIR ? fn.v_luma : fn.h_luma)(y, stride[0], t.alpha, t.beta, tc0);
        }
    }
    if ((e & 1) || !t.calpha || !t.cbeta) return;
    uint8_t* u = DIR ? dst[1] + 2 * e * stride[1] : dst[1] + 2 * e;
    uint8_t* v = DIR ? dst[2] + 2 * e * stride[1] : dst[2] + 2 * e;
    if (strong) {
        (DIR ? fn.v_chroma_intra : fn.h_chroma_intra)(u, stride[1], t.calpha, t.cbeta);
        (DIR ? fn.v_chroma_intra : fn.h_chroma_intra)(v, stride[1], t.calpha, t.cbeta);
    } else {
        const int8_t tc[4] = {t.ctc[bs[0]], t.ctc[bs[1]], t.ctc[bs[2]], t.ctc[bs[3]]};
        (DIR ? fn.v_chroma : fn.h_chroma)(u, stride[1], t.calpha, t.cbeta, tc);
        (DIR ? fn.v_chroma : fn.h_chroma)(v, stride[1], t.calpha, t.cbeta, tc);
    }
}

// The edges of one direction whose strengths are not all 0 (mask: one nibble per edge).
template <int DIR>
inline void filter_direction(const avcor_deblock_table& fn, uint32_t mask, const uint8_t bs[16], const edge_params* outer,
                             const edge_params* inner, uint8_t* const dst[3], const int stride[2])
{
    if (mask & 0xfu) filter_edge<DIR>(fn, *outer, bs, 0, dst, stride);
    for (int e = 1; e < 4; e++)
        if (mask & (0xfu << 4 * e)) filter_edge<DIR>(fn, *inner, bs + 4 * e, e, dst, stride);
}

}  // namespace

void avcor_deblock_mb(const avcor_deblock_table* fn, uint8_t* const dst[3], int luma_stride, int chroma_stride,
                      const uint8_t bs[32], uint32_t mask, const avcor_edge_params* const par[3])
{
    const int stride[2] = {luma_stride, chroma_stride};
    filter_direction<0>(*fn, mask & 0xffff, bs, par[0], par[2], dst, stride);
    filter_direction<1>(*fn, mask >> 16, bs + 16, par[1], par[2], dst, stride);
}

namespace {

// Inner edges of a macroblock without coefficients and with one vector and reference: all strength 0.
bool inner_edges_plain(const avcor_bs_input* in)
{
    uint32_t w[4];
    memcpy(w, in->nz, 16);
    if (w[0] | w[1] | w[2] | w[3]) return false;
    const int32_t* ref = in->ref;
    const int rs = in->ref_stride;
    if (ref[1] != ref[0] || ref[rs] != ref[0] || ref[rs + 1] != ref[0]) return false;
    uint32_t v0, diff = 0;
    memcpy(&v0, in->mv[0], 4);
    for (int r = 0; r < 4; r++) {
        memcpy(w, in->mv[r * in->mv_stride], 16);
        diff |= (w[0] ^ v0) | (w[1] ^ v0) | (w[2] ^ v0) | (w[3] ^ v0);
    }
    return diff == 0;
}

// Strengths of the four segments of edge E in direction DIR into bs[0..3]; returns their non-zero bits.
// Constant edges let the block indices fold. Neighbour blocks outside the macroblock sit at negative
// offsets of the grids.
template <int DIR, int E>
uint32_t edge_strengths(const avcor_bs_input* in, uint8_t bs[4])
{
    const int ms = in->mv_stride, rs = in->ref_stride;
    uint32_t mask = 0;
    for (int i = 0; i < 4; i++) {
        const int xq = DIR ? i : E, yq = DIR ? E : i;
        const int xp = DIR ? xq : xq - 1, yp = DIR ? yq - 1 : yq;
        const int nq = in->nz[4 * yq + xq];
        const int np = xp < 0 ? in->nz_left[4 * yp + 3] : yp < 0 ? in->nz_top[12 + xp] : in->nz[4 * yp + xp];
        int v;
        if (nq | np) {
            v = 2;
        } else {
            const int rq = in->ref[(yq >> 1) * rs + (xq >> 1)];
            const int rp = in->ref[(yp < 0 ? -rs : (yp >> 1) * rs) + (xp < 0 ? -1 : xp >> 1)];
            const int16_t* vq = in->mv[yq * ms + xq];
            const int16_t* vp = in->mv[yp * ms + xp];
            v = rq != rp || iabs(vq[0] - vp[0]) >= 4 || iabs(vq[1] - vp[1]) >= 4;
        }
        bs[i] = (uint8_t)v;
        if (v) mask |= 1u << i;
    }
    return mask;
}

// Strengths of the outer edge in direction DIR of a macroblock saved as flat (one motion, no luma
// coefficients); against a flat neighbour the four segments share one vector, reference and count.
template <int DIR>
uint32_t flat_edge_strengths(const avcor_bs_input* in, bool flat_neighbour, uint8_t bs[4])
{
    if (!flat_neighbour) return edge_strengths<DIR, 0>(in, bs);
    const int16_t* vq = in->mv[0];
    const int16_t* vp = in->mv[DIR ? -in->mv_stride : -1];
    const int v = in->ref[0] != in->ref[DIR ? -in->ref_stride : -1] || iabs(vq[0] - vp[0]) >= 4 ||
                  iabs(vq[1] - vp[1]) >= 4;
    memset(bs, v, 4);
    return v ? 0xfu : 0;
}

}  // namespace

uint32_t avcor_deblock_strengths(const avcor_bs_input* in, uint8_t bs[32])
{
    memset(bs, 0, 32);
    uint32_t mask = 0;
    if (in->left) mask |= edge_strengths<0, 0>(in, bs);
    if (in->top) mask |= edge_strengths<1, 0>(in, bs + 16) << 16;
    if (inner_edges_plain(in)) return mask;
    mask |= edge_strengths<0, 1>(in, bs + 4) << 4;
    mask |= edge_strengths<0, 2>(in, bs + 8) << 8;
    mask |= edge_strengths<0, 3>(in, bs + 12) << 12;
    mask |= edge_strengths<1, 1>(in, bs + 20) << 20;
    mask |= edge_strengths<1, 2>(in, bs + 24) << 24;
    mask |= edge_strengths<1, 3>(in, bs + 28) << 28;
    return mask;
}

void avcor_frame_deblock(avcor_decoder* d, int slice_type)
{
    (void)slice_type;
    avcor_frame* f = d->cur;
    const int W = d->mb_width;
    int stride[3];
    for (int p = 0; p < 3; p++) stride[p] = f->stride[p];
    const avcor_deblock_table fn = d->deblock;
    slice_thresholds st[2];
    int cur = 0;
    edge_memo memo[3];  // left, top and inner edges
    avcor_bs_input in;
    in.mv_stride = d->b4_width;
    in.ref_stride = d->b8_width;
    for (int q = 0, x = 0, y = 0; q < d->mb_count; q++, x = x + 1 == W ? 0 : x + 1, y += x == 0) {
        const int sn = d->mb_slice[q];
        if (sn == AVCOR_NO_SLICE) continue;
        const avcor_slice_info* si = &d->slices[sn];
        if (si->disable_deblocking_filter_idc == 1) continue;
        // Edges to a neighbour of another slice are filtered unless this slice keeps its edges (idc 2).
        int ps = x > 0 ? d->mb_slice[q - 1] : (int)AVCOR_NO_SLICE;
        const bool left = ps != AVCOR_NO_SLICE && (si->disable_deblocking_filter_idc != 2 || ps == sn);
        ps = y > 0 ? d->mb_slice[q - W] : (int)AVCOR_NO_SLICE;
        const bool top = ps != AVCOR_NO_SLICE && (si->disable_deblocking_filter_idc != 2 || ps == sn);
        // The reconstructed picture has mostly left the near caches by now: the lines the next four
        // macroblocks' luma and vectors (eight macroblocks' chroma) start in are requested ahead. Past the
        // last macroblock of a row the sample addresses fall in the planes' borders, never outside them.
        if (!(x & 3)) {
            const uint8_t* l = f->plane[0] + stride[0] * 16 * y + 16 * x + 64;
            for (int r = 0; r < 16; r++) __builtin_prefetch(l + r * stride[0]);
            if (x + 4 < W) {
                const int16_t (*v)[2] = d->mb_mv + 4 * (x + 4) + 4 * y * d->b4_width;
                for (int r = 0; r < 4; r++) __builtin_prefetch(v + r * d->b4_width);
            }
            if (!(x & 7))
                for (int p = 1; p < 3; p++) {
                    const uint8_t* c = f->plane[p] + stride[p] * 8 * y + 8 * x + 64;
                    for (int r = 0; r < 8; r++) __builtin_prefetch(c + r * stride[p]);
                }
        }
        uint8_t bs[32];
        uint32_t mask;
        if (avcor_is_intra(d->mb_types[q])) {
            memset(bs, 3, sizeof bs);
            memset(bs, 4, 4);
            memset(bs + 16, 4, 4);
            mask = 0xffffffffu;
        } else if (d->mb_flat[q]) {
            // No inner edge to filter: only the left and top edges can have strengths.
            in.nz = d->mb_nnz + 24 * q;
            in.nz_left = left ? in.nz - 24 : in.nz;
            in.nz_top = top ? in.nz - 24 * W : in.nz;
            in.mv = d->mb_mv + 4 * x + 4 * y * d->b4_width;
            in.ref = d->mb_refpic + 2 * x + 2 * y * d->b8_width;
            memset(bs, 0, sizeof bs);
            mask = 0;
            if (left) {
                if (avcor_is_intra(d->mb_types[q - 1])) memset(bs, 4, 4), mask |= 0xfu;
                else mask |= flat_edge_strengths<0>(&in, d->mb_flat[q - 1] != 0, bs);
            }
            if (top) {
                if (avcor_is_intra(d->mb_types[q - W])) memset(bs + 16, 4, 4), mask |= 0xf0000u;
                else mask |= flat_edge_strengths<1>(&in, d->mb_flat[q - W] != 0, bs + 16) << 16;
            }
        } else {
            in.nz = d->mb_nnz + 24 * q;
            in.nz_left = left ? in.nz - 24 : in.nz;
            in.nz_top = top ? in.nz - 24 * W : in.nz;
            in.mv = d->mb_mv + 4 * x + 4 * y * d->b4_width;
            in.ref = d->mb_refpic + 2 * x + 2 * y * d->b8_width;
            in.left = left;
            in.top = top;
            mask = fn.strengths(&in, bs);
            if (left && avcor_is_intra(d->mb_types[q - 1])) memset(bs, 4, 4), mask |= 0xfu;
            if (top && avcor_is_intra(d->mb_types[q - W])) memset(bs + 16, 4, 4), mask |= 0xf0000u;
        }
        if (!left) mask &= ~0xfu;
        if (!top) mask &= ~0xf0000u;
        if (!mask) continue;  // the common case of still or evenly moving areas
        uint8_t* const dst[3] = {f->plane[0] + (stride[0] * y + x) * 16, f->plane[1] + (stride[1] * y + x) * 8,
                                 f->plane[2] + (stride[2] * y + x) * 8};
        // Two tables, for slice groups that interleave two slices macroblock by macroblock.
        if (sn != st[cur].sn) {
            cur ^= 1;
            if (sn != st[cur].sn) slice_thresholds_init(&st[cur], si, sn);
        }
        const int qp = d->mb_qp[q];
        const edge_params* par[3] = {nullptr, nullptr, nullptr};
        if (mask & 0xfu) par[0] = &memo_thresholds(&memo[0], &st[cur], qp, d->mb_qp[q - 1]);
        if (mask & 0xf0000u) par[1] = &memo_thresholds(&memo[1], &st[cur], qp, d->mb_qp[q - W]);
        if (mask & 0xfff0fff0u) par[2] = &memo_thresholds(&memo[2], &st[cur], qp, qp);
        fn.mb(&fn, dst, stride[0], stride[1], bs, mask, par);
    }
}
