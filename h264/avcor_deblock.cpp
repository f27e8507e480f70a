// Deblocking of a completed picture (ITU-T H.264 clause 8.7): boundary strengths and thresholds of every
// edge, each macroblock with the parameters of its own slice, through the edge filters of the table.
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

// Luma 4x4 block at (x, y) of a macroblock to its index in decoding order.
const uint8_t block_index[4][4] = {{0, 1, 4, 5}, {2, 3, 6, 7}, {8, 9, 12, 13}, {10, 11, 14, 15}};

inline int iabs(int v) { return v < 0 ? -v : v; }

// Position of a macroblock in the picture-wide grids.
struct mb_pos {
    int addr, b8, b4;
};

inline mb_pos position(const avcor_decoder* d, int addr, int x, int y)
{
    return mb_pos{addr, 2 * x + 2 * y * d->b8_width, 4 * x + 4 * y * d->b4_width};
}

// Boundary strengths of the four segments of one edge between macroblocks q and p (p == q inside).
void strengths(const avcor_decoder* d, const mb_pos& q, const mb_pos& p, int dir, int e, int bs[4])
{
    if (avcor_is_intra(d->mb_types[q.addr]) || avcor_is_intra(d->mb_types[p.addr])) {
        const int v = e == 0 ? 4 : 3;
        bs[0] = bs[1] = bs[2] = bs[3] = v;
        return;
    }
    const uint8_t* nq = d->mb_nnz + 24 * q.addr;
    const uint8_t* np = d->mb_nnz + 24 * p.addr;
    for (int i = 0; i < 4; i++) {
        const int xq = dir ? i : e, yq = dir ? e : i;
        const int xp = dir ? xq : (xq - 1) & 3, yp = dir ? (yq - 1) & 3 : yq;
        if (nq[block_index[yq][xq]] || np[block_index[yp][xp]]) {
            bs[i] = 2;
            continue;
        }
        const int rq = d->mb_refpic[q.b8 + (yq >> 1) * d->b8_width + (xq >> 1)];
        const int rp = d->mb_refpic[p.b8 + (yp >> 1) * d->b8_width + (xp >> 1)];
        const int16_t* mq = d->mb_mv[q.b4 + yq * d->b4_width + xq];
        const int16_t* mp = d->mb_mv[p.b4 + yp * d->b4_width + xp];
        bs[i] = rq != rp || iabs(mq[0] - mp[0]) >= 4 || iabs(mq[1] - mp[1]) >= 4 ? 1 : 0;
    }
}

// Inner edges of an inter macroblock with one vector and no coefficients have strength 0 everywhere.
inline bool inner_edges_plain(const avcor_decoder* d, int addr)
{
    const int t = d->mb_types[addr];
    if (t != AVCOR_MB_P_SKIP && t != AVCOR_MB_P_L0) return false;
    const uint8_t* n = d->mb_nnz + 24 * addr;
    for (int i = 0; i < 16; i++)
        if (n[i]) return false;
    if (t == AVCOR_MB_P_SKIP) return true;
    // P_L0 of any partition: all 16 vectors and the four references equal.
    const int x = addr % d->mb_width, y = addr / d->mb_width;
    const mb_pos q = position(d, addr, x, y);
    const int r0 = d->mb_refpic[q.b8];
    if (d->mb_refpic[q.b8 + 1] != r0 || d->mb_refpic[q.b8 + d->b8_width] != r0 ||
        d->mb_refpic[q.b8 + d->b8_width + 1] != r0)
        return false;
    const int16_t* m0 = d->mb_mv[q.b4];
    for (int yy = 0; yy < 4; yy++)
        for (int xx = 0; xx < 4; xx++) {
            const int16_t* m = d->mb_mv[q.b4 + yy * d->b4_width + xx];
            if (m[0] != m0[0] || m[1] != m0[1]) return false;
        }
    return true;
}

void filter_edge(avcor_decoder* d, const avcor_slice_info* si, const mb_pos& q, const mb_pos& p, int dir, int e,
                 uint8_t* const dst[3], const int stride[3])
{
    int bs[4];
    strengths(d, q, p, dir, e, bs);
    if (!(bs[0] | bs[1] | bs[2] | bs[3])) return;
    const int qpq = d->mb_qp[q.addr], qpp = d->mb_qp[p.addr];
    int qpav = (qpq + qpp + 1) >> 1;
    int ia = avcor_clip3(0, 51, qpav + si->alpha_offset), ib = avcor_clip3(0, 51, qpav + si->beta_offset);
    int alpha = alpha_table[ia], beta = beta_table[ib];
    uint8_t* y = dir ? dst[0] + 4 * e * stride[0] : dst[0] + 4 * e;
    if (bs[0] == 4) {
        (dir ? d->deblock.v_luma_intra : d->deblock.h_luma_intra)(y, stride[0], alpha, beta);
    } else {
        int8_t tc0[4];
        for (int i = 0; i < 4; i++) tc0[i] = (int8_t)(bs[i] ? tc0_table[ia][bs[i] - 1] : -1);
        (dir ? d->deblock.v_luma : d->deblock.h_luma)(y, stride[0], alpha, beta, tc0);
    }
    if (e & 1) return;
    const int off = si->chroma_qp_index_offset;
    const int cq = avcor_chroma_qp_table[avcor_clip3(0, 51, qpq + off)];
    const int cp = avcor_chroma_qp_table[avcor_clip3(0, 51, qpp + off)];
    qpav = (cq + cp + 1) >> 1;
    ia = avcor_clip3(0, 51, qpav + si->alpha_offset);
    ib = avcor_clip3(0, 51, qpav + si->beta_offset);
    alpha = alpha_table[ia];
    beta = beta_table[ib];
    int8_t tc[4];
    if (bs[0] != 4)
        for (int i = 0; i < 4; i++) tc[i] = (int8_t)(bs[i] ? tc0_table[ia][bs[i] - 1] + 1 : 0);
    for (int c = 1; c < 3; c++) {
        uint8_t* u = dir ? dst[c] + 2 * e * stride[c] : dst[c] + 2 * e;
        if (bs[0] == 4) (dir ? d->deblock.v_chroma_intra : d->deblock.h_chroma_intra)(u, stride[c], alpha, beta);
        else (dir ? d->deblock.v_chroma : d->deblock.h_chroma)(u, stride[c], alpha, beta, tc);
    }
}

}  // namespace

void avcor_frame_deblock(avcor_decoder* d, int slice_type)
{
    (void)slice_type;
    avcor_frame* f = d->cur;
    const int W = d->mb_width;
    for (int q = 0; q < d->mb_count; q++) {
        const int sn = d->mb_slice[q];
        if (sn == AVCOR_NO_SLICE) continue;
        const avcor_slice_info* si = &d->slices[sn];
        if (si->disable_deblocking_filter_idc == 1) continue;
        const int x = q % W, y = q / W;
        uint8_t* dst[3];
        int stride[3];
        for (int p = 0; p < 3; p++) {
            stride[p] = f->stride[p];
            dst[p] = f->plane[p] + (stride[p] * y + x) * (p ? 8 : 16);
        }
        const mb_pos qp = position(d, q, x, y);
        const bool plain = inner_edges_plain(d, q);
        for (int dir = 0; dir < 2; dir++) {
            for (int e = 0; e < 4; e++) {
                if (e == 0) {
                    if (dir == 0 ? x == 0 : y == 0) continue;
                    const int p = dir == 0 ? q - 1 : q - W;
                    if (d->mb_slice[p] == AVCOR_NO_SLICE) continue;
                    if (si->disable_deblocking_filter_idc == 2 && d->mb_slice[p] != sn) continue;
                    const mb_pos pp = dir == 0 ? position(d, p, x - 1, y) : position(d, p, x, y - 1);
                    filter_edge(d, si, qp, pp, dir, e, dst, stride);
                } else if (!plain) {
                    filter_edge(d, si, qp, qp, dir, e, dst, stride);
                }
            }
        }
    }
}
