// Deblocking of a completed picture (ITU-T H.264 clause 8.7): boundary strengths and thresholds of every
// edge, each macroblock with the parameters of its own slice, through the edge filters of the table.
#include <string.h>
#include "avcor_decoder.h"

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

// Syntax data of one macroblock in raster order of its 4x4 blocks, gathered once for its strengths.
struct mb_grid {
    uint8_t nz[16];       // non-zero coefficients of each 4x4 block
    int32_t ref[4];       // serial of the referenced picture per 8x8 block
    int16_t mv[16][2];
    bool intra;
};

void load_grid(const avcor_decoder* d, int addr, int x, int y, mb_grid* g)
{
    g->intra = avcor_is_intra(d->mb_types[addr]);
    if (g->intra) return;
    memcpy(g->nz, d->mb_nnz + 24 * addr, 16);
    const int b8 = 2 * x + 2 * y * d->b8_width, b4 = 4 * x + 4 * y * d->b4_width;
    g->ref[0] = d->mb_refpic[b8];
    g->ref[1] = d->mb_refpic[b8 + 1];
    g->ref[2] = d->mb_refpic[b8 + d->b8_width];
    g->ref[3] = d->mb_refpic[b8 + d->b8_width + 1];
    for (int yy = 0; yy < 4; yy++) memcpy(g->mv[4 * yy], d->mb_mv[b4 + yy * d->b4_width], sizeof g->mv[0] * 4);
}

// Inner edges of an inter macroblock without coefficients and with one vector and reference: strength 0.
bool inner_edges_plain(const mb_grid& g)
{
    uint32_t nz[4];
    memcpy(nz, g.nz, 16);
    if (nz[0] | nz[1] | nz[2] | nz[3]) return false;
    if (g.ref[1] != g.ref[0] || g.ref[2] != g.ref[0] || g.ref[3] != g.ref[0]) return false;
    uint32_t mv[16];
    memcpy(mv, g.mv, sizeof mv);
    uint32_t diff = 0;
    for (int i = 1; i < 16; i++) diff |= mv[i] ^ mv[0];
    return diff == 0;
}

// Boundary strengths of the four segments of edge E (direction DIR) between macroblocks q and p (the same
// one inside); false when all four are 0. Constant edges let the block indices fold.
template <int DIR, int E>
inline bool strengths(const mb_grid& q, const mb_grid& p, int bs[4])
{
    if (q.intra || p.intra) {
        const int v = E == 0 ? 4 : 3;
        bs[0] = bs[1] = bs[2] = bs[3] = v;
        return true;
    }
    int any = 0;
    for (int i = 0; i < 4; i++) {
        const int xq = DIR ? i : E, yq = DIR ? E : i;
        const int xp = DIR ? xq : (xq - 1) & 3, yp = DIR ? (yq - 1) & 3 : yq;
        const int bq = 4 * yq + xq, bp = 4 * yp + xp;
        int v;
        if (q.nz[bq] | p.nz[bp]) {
            v = 2;
        } else {
            const int rq = q.ref[(yq >> 1) * 2 + (xq >> 1)], rp = p.ref[(yp >> 1) * 2 + (xp >> 1)];
            v = rq != rp || iabs(q.mv[bq][0] - p.mv[bp][0]) >= 4 || iabs(q.mv[bq][1] - p.mv[bp][1]) >= 4;
        }
        bs[i] = v;
        any |= v;
    }
    return any != 0;
}

// Thresholds of the edges between macroblocks of quantisers qpq and qpp.
struct edge_params {
    int alpha, beta, calpha, cbeta;
    const uint8_t* tc0;   // tc0_table row, luma
    const uint8_t* ctc0;  // tc0_table row, chroma
};

void thresholds(const avcor_slice_info* si, int qpq, int qpp, edge_params* t)
{
    int qpav = (qpq + qpp + 1) >> 1;
    int ia = avcor_clip3(0, 51, qpav + si->alpha_offset), ib = avcor_clip3(0, 51, qpav + si->beta_offset);
    t->alpha = alpha_table[ia];
    t->beta = beta_table[ib];
    t->tc0 = tc0_table[ia];
    const int off = si->chroma_qp_index_offset;
    const int cq = avcor_chroma_qp_table[avcor_clip3(0, 51, qpq + off)];
    const int cp = avcor_chroma_qp_table[avcor_clip3(0, 51, qpp + off)];
    qpav = (cq + cp + 1) >> 1;
    ia = avcor_clip3(0, 51, qpav + si->alpha_offset);
    ib = avcor_clip3(0, 51, qpav + si->beta_offset);
    t->calpha = alpha_table[ia];
    t->cbeta = beta_table[ib];
    t->ctc0 = tc0_table[ia];
}

// A zero alpha or beta leaves every sample of the edge as it is.
void filter_edge(const avcor_decoder* d, const edge_params& t, const int bs[4], int dir, int e, uint8_t* const dst[3],
                 const int stride[3])
{
    if (t.alpha && t.beta) {
        uint8_t* y = dir ? dst[0] + 4 * e * stride[0] : dst[0] + 4 * e;
        if (bs[0] == 4) {
            (dir ? d->deblock.v_luma_intra : d->deblock.h_luma_intra)(y, stride[0], t.alpha, t.beta);
        } else {
            int8_t tc0[4];
            for (int i = 0; i < 4; i++) tc0[i] = (int8_t)(bs[i] ? t.tc0[bs[i] - 1] : -1);
            (dir ? d->deblock.v_luma : d->deblock.h_luma)(y, stride[0], t.alpha, t.beta, tc0);
        }
    }
    if ((e & 1) || !t.calpha || !t.cbeta) return;
    int8_t tc[4];
    if (bs[0] != 4)
        for (int i = 0; i < 4; i++) tc[i] = (int8_t)(bs[i] ? t.ctc0[bs[i] - 1] + 1 : 0);
    for (int c = 1; c < 3; c++) {
        uint8_t* u = dir ? dst[c] + 2 * e * stride[c] : dst[c] + 2 * e;
        if (bs[0] == 4) (dir ? d->deblock.v_chroma_intra : d->deblock.h_chroma_intra)(u, stride[c], t.calpha, t.cbeta);
        else (dir ? d->deblock.v_chroma : d->deblock.h_chroma)(u, stride[c], t.calpha, t.cbeta, tc);
    }
}

// The four edges of one direction of macroblock q: the macroblock edge (when its neighbour p takes part)
// and, unless they are all strength 0, the three inner ones.
template <int DIR>
void filter_direction(const avcor_decoder* d, const avcor_slice_info* si, int q, int x, int y, const mb_grid& gq,
                      bool plain, const edge_params& inner, uint8_t* const dst[3], const int stride[3])
{
    int bs[4];
    const int sn = d->mb_slice[q];
    if (DIR == 0 ? x > 0 : y > 0) {
        const int p = DIR == 0 ? q - 1 : q - d->mb_width;
        const int ps = d->mb_slice[p];
        if (ps != AVCOR_NO_SLICE && (si->disable_deblocking_filter_idc != 2 || ps == sn)) {
            mb_grid gp;
            load_grid(d, p, DIR == 0 ? x - 1 : x, DIR == 0 ? y : y - 1, &gp);
            if (strengths<DIR, 0>(gq, gp, bs)) {
                edge_params outer;
                thresholds(si, d->mb_qp[q], d->mb_qp[p], &outer);
                filter_edge(d, outer, bs, DIR, 0, dst, stride);
            }
        }
    }
    if (plain) return;
    if (strengths<DIR, 1>(gq, gq, bs)) filter_edge(d, inner, bs, DIR, 1, dst, stride);
    if (strengths<DIR, 2>(gq, gq, bs)) filter_edge(d, inner, bs, DIR, 2, dst, stride);
    if (strengths<DIR, 3>(gq, gq, bs)) filter_edge(d, inner, bs, DIR, 3, dst, stride);
}

}  // namespace

void avcor_frame_deblock(avcor_decoder* d, int slice_type)
{
    (void)slice_type;
    avcor_frame* f = d->cur;
    const int W = d->mb_width;
    int stride[3];
    for (int p = 0; p < 3; p++) stride[p] = f->stride[p];
    mb_grid gq;
    for (int q = 0; q < d->mb_count; q++) {
        const int sn = d->mb_slice[q];
        if (sn == AVCOR_NO_SLICE) continue;
        const avcor_slice_info* si = &d->slices[sn];
        if (si->disable_deblocking_filter_idc == 1) continue;
        const int x = q % W, y = q / W;
        uint8_t* dst[3];
        for (int p = 0; p < 3; p++) dst[p] = f->plane[p] + (stride[p] * y + x) * (p ? 8 : 16);
        load_grid(d, q, x, y, &gq);
        const bool plain = !gq.intra && inner_edges_plain(gq);
        edge_params inner;
        if (!plain) thresholds(si, d->mb_qp[q], d->mb_qp[q], &inner);
        filter_direction<0>(d, si, q, x, y, gq, plain, inner, dst, stride);
        filter_direction<1>(d, si, q, x, y, gq, plain, inner, dst, stride);
    }
}
