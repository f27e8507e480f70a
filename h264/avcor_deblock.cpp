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

// Thresholds of the edges between macroblocks of quantisers qpq and qpp.
struct edge_params {
    int alpha, beta, calpha, cbeta;
    int8_t tc0[4];   // luma tc0 by strength 0-3 (-1: segment left alone)
    int8_t ctc[4];   // chroma tc by strength (0: left alone)
};

void thresholds(const avcor_slice_info* si, int qpq, int qpp, edge_params* t)
{
    int qpav = (qpq + qpp + 1) >> 1;
    int ia = avcor_clip3(0, 51, qpav + si->alpha_offset), ib = avcor_clip3(0, 51, qpav + si->beta_offset);
    t->alpha = alpha_table[ia];
    t->beta = beta_table[ib];
    const uint8_t* tc = tc0_table[ia];
    t->tc0[0] = -1;
    for (int i = 0; i < 3; i++) t->tc0[i + 1] = (int8_t)tc[i];
    const int off = si->chroma_qp_index_offset;
    const int cq = avcor_chroma_qp_table[avcor_clip3(0, 51, qpq + off)];
    const int cp = avcor_chroma_qp_table[avcor_clip3(0, 51, qpp + off)];
    qpav = (cq + cp + 1) >> 1;
    ia = avcor_clip3(0, 51, qpav + si->alpha_offset);
    ib = avcor_clip3(0, 51, qpav + si->beta_offset);
    t->calpha = alpha_table[ia];
    t->cbeta = beta_table[ib];
    tc = tc0_table[ia];
    t->ctc[0] = 0;
    for (int i = 0; i < 3; i++) t->ctc[i + 1] = (int8_t)(tc[i] + 1);
}

// The quantisers seldom change between neighbouring macroblocks: the last thresholds of each kind of edge
// are kept, keyed by slice and quantisers.
struct edge_memo {
    uint32_t key = 0xffffffffu;  // no slice number reaches 0xffff
    edge_params t;
};

inline const edge_params& memo_thresholds(edge_memo* m, const avcor_slice_info* si, int sn, int qpq, int qpp)
{
    const uint32_t key = (uint32_t)sn << 16 | (uint32_t)(qpq & 0xff) << 8 | (uint32_t)(qpp & 0xff);
    if (key != m->key) {
        thresholds(si, qpq, qpp, &m->t);
        m->key = key;
    }
    return m->t;
}

// A zero alpha or beta leaves every sample of the edge as it is.
void filter_edge(const avcor_decoder* d, const edge_params& t, const uint8_t bs[4], int dir, int e,
                 uint8_t* const dst[3], const int stride[3])
{
    if (t.alpha && t.beta) {
        uint8_t* y = dir ? dst[0] + 4 * e * stride[0] : dst[0] + 4 * e;
        if (bs[0] == 4) {
            (dir ? d->deblock.v_luma_intra : d->deblock.h_luma_intra)(y, stride[0], t.alpha, t.beta);
        } else {
            int8_t tc0[4];
            for (int i = 0; i < 4; i++) tc0[i] = t.tc0[bs[i]];
            (dir ? d->deblock.v_luma : d->deblock.h_luma)(y, stride[0], t.alpha, t.beta, tc0);
        }
    }
    if ((e & 1) || !t.calpha || !t.cbeta) return;
    int8_t tc[4];
    if (bs[0] != 4)
        for (int i = 0; i < 4; i++) tc[i] = t.ctc[bs[i]];
    for (int c = 1; c < 3; c++) {
        uint8_t* u = dir ? dst[c] + 2 * e * stride[c] : dst[c] + 2 * e;
        if (bs[0] == 4) (dir ? d->deblock.v_chroma_intra : d->deblock.h_chroma_intra)(u, stride[c], t.calpha, t.cbeta);
        else (dir ? d->deblock.v_chroma : d->deblock.h_chroma)(u, stride[c], t.calpha, t.cbeta, tc);
    }
}

}  // namespace

uint32_t avcor_deblock_strengths(const avcor_bs_input* in, uint8_t bs[32])
{
    const int ms = in->mv_stride, rs = in->ref_stride;
    uint32_t mask = 0;
    for (int dir = 0; dir < 2; dir++)
        for (int e = 0; e < 4; e++)
            for (int i = 0; i < 4; i++) {
                const int k = 16 * dir + 4 * e + i;
                bs[k] = 0;
                if (e == 0 && !(dir ? in->top : in->left)) continue;
                const int xq = dir ? i : e, yq = dir ? e : i;
                const int xp = dir ? xq : xq - 1, yp = dir ? yq - 1 : yq;
                const int nq = in->nz[4 * yq + xq];
                const int np = xp < 0 ? in->nz_left[4 * yp + 3] : yp < 0 ? in->nz_top[12 + xp] : in->nz[4 * yp + xp];
                int v;
                if (nq | np) {
                    v = 2;
                } else {
                    // Neighbour blocks outside the macroblock sit at negative offsets of the grids.
                    const int rq = in->ref[(yq >> 1) * rs + (xq >> 1)];
                    const int rp = in->ref[(yp < 0 ? -rs : (yp >> 1) * rs) + (xp < 0 ? -1 : xp >> 1)];
                    const int16_t* vq = in->mv[yq * ms + xq];
                    const int16_t* vp = in->mv[yp * ms + xp];
                    v = rq != rp || iabs(vq[0] - vp[0]) >= 4 || iabs(vq[1] - vp[1]) >= 4;
                }
                bs[k] = (uint8_t)v;
                if (v) mask |= 1u << k;
            }
    return mask;
}

void avcor_frame_deblock(avcor_decoder* d, int slice_type)
{
    (void)slice_type;
    avcor_frame* f = d->cur;
    const int W = d->mb_width;
    int stride[3];
    for (int p = 0; p < 3; p++) stride[p] = f->stride[p];
#if AVCOR_HAVE_SIMD
    const bool sse2 = (d->params.cpu_flags & AVCOR_CPU_SSE2) != 0;
#endif
    edge_memo memo[3];  // left, top and inner edges
    avcor_bs_input in;
    in.mv_stride = d->b4_width;
    in.ref_stride = d->b8_width;
    for (int q = 0, x = 0, y = 0; q < d->mb_count; q++, x = x + 1 == W ? 0 : x + 1, y += x == 0) {
        const int sn = d->mb_slice[q];
        if (sn == AVCOR_NO_SLICE) continue;
        const avcor_slice_info* si = &d->slices[sn];
        if (si->disable_deblocking_filter_idc == 1) continue;
        // Neighbours in a slice of their own take part unless the slice keeps its edges (idc 2).
        int ps = x > 0 ? d->mb_slice[q - 1] : (int)AVCOR_NO_SLICE;
        const bool left = ps != AVCOR_NO_SLICE && (si->disable_deblocking_filter_idc != 2 || ps == sn);
        ps = y > 0 ? d->mb_slice[q - W] : (int)AVCOR_NO_SLICE;
        const bool top = ps != AVCOR_NO_SLICE && (si->disable_deblocking_filter_idc != 2 || ps == sn);
        uint8_t bs[32];
        uint32_t mask;
        if (avcor_is_intra(d->mb_types[q])) {
            memset(bs, 3, sizeof bs);
            memset(bs, 4, 4);
            memset(bs + 16, 4, 4);
            mask = 0xffffffffu;
        } else {
            in.nz = d->mb_nnz + 24 * q;
            in.nz_left = left ? in.nz - 24 : in.nz;
            in.nz_top = top ? in.nz - 24 * W : in.nz;
            in.mv = d->mb_mv + 4 * x + 4 * y * d->b4_width;
            in.ref = d->mb_refpic + 2 * x + 2 * y * d->b8_width;
            in.left = left;
            in.top = top;
#if AVCOR_HAVE_SIMD
            mask = sse2 ? avcor_deblock_strengths_sse2(&in, bs) : avcor_deblock_strengths(&in, bs);
#else
            mask = avcor_deblock_strengths(&in, bs);
#endif
            if (left && avcor_is_intra(d->mb_types[q - 1])) memset(bs, 4, 4), mask |= 0xfu;
            if (top && avcor_is_intra(d->mb_types[q - W])) memset(bs + 16, 4, 4), mask |= 0xf0000u;
        }
        if (!left) mask &= ~0xfu;
        if (!top) mask &= ~0xf0000u;
        if (!mask) continue;  // the common case of still or evenly moving areas
        uint8_t* dst[3];
        for (int p = 0; p < 3; p++) dst[p] = f->plane[p] + (stride[p] * y + x) * (p ? 8 : 16);
        const int qp = d->mb_qp[q];
        const edge_params* inner = nullptr;
        if (mask & 0xfff0fff0u) inner = &memo_thresholds(&memo[2], si, sn, qp, qp);
        for (int dir = 0; dir < 2; dir++) {
            if (mask & (0xfu << 16 * dir)) {
                const edge_params& outer = memo_thresholds(&memo[dir], si, sn, qp, d->mb_qp[dir ? q - W : q - 1]);
                filter_edge(d, outer, bs + 16 * dir, dir, 0, dst, stride);
            }
            for (int e = 1; e < 4; e++)
                if (mask & (0xfu << (16 * dir + 4 * e))) filter_edge(d, *inner, bs + 16 * dir + 4 * e, dir, e, dst, stride);
        }
    }
}
