// Neighbour cache load and save, and the predictors of intra modes, nC and motion vectors.
#include <string.h>
#include "avcor_decoder.h"

const uint8_t avcor_block_cache_index[24] = {12, 13, 20, 21, 14, 15, 22, 23, 28, 29, 36, 37,
                                             30, 31, 38, 39, 9,  10, 17, 18, 33, 34, 41, 42};

namespace {

inline bool same_slice(const avcor_decoder* d, int addr) { return d->mb_slice[addr] == d->slice_num; }

}  // namespace

void avcor_mb_cache_load(avcor_decoder* d, int x, int y)
{
    avcor_mb_cache* c = &d->cache;
    const int W = d->mb_width;
    const int A = y * W + x;
    c->x = x;
    c->y = y;
    c->addr = A;
    avcor_frame* f = d->cur;
    for (int p = 0; p < 3; p++) {
        int s = f->stride[p];
        c->stride[p] = s;
        c->dst[p] = f->plane[p] + (s * y + x) * (p ? 8 : 16);
    }
    const bool constrained = d->sh.pps->constrained_intra_pred_flag != 0;
    int flags = 0;
    const int top = A - W, left = A - 1, topright = A - W + 1, topleft = A - W - 1;
    if (y > 0 && same_slice(d, top)) flags |= AVCOR_AVAIL_TOP;
    if (x > 0 && same_slice(d, left)) flags |= AVCOR_AVAIL_LEFT;
    if (y > 0 && x < W - 1 && same_slice(d, topright)) flags |= AVCOR_AVAIL_TOPRIGHT;
    if (y > 0 && x > 0 && same_slice(d, topleft)) flags |= AVCOR_AVAIL_TOPLEFT;
    c->flags = flags;
    c->top_type = flags & AVCOR_AVAIL_TOP ? d->mb_types[top] : -1;
    c->left_type = flags & AVCOR_AVAIL_LEFT ? d->mb_types[left] : -1;
    c->topright_type = flags & AVCOR_AVAIL_TOPRIGHT ? d->mb_types[topright] : -1;
    c->topleft_type = flags & AVCOR_AVAIL_TOPLEFT ? d->mb_types[topleft] : -1;

    int iflags = flags;
    if (constrained) {
        if (c->top_type >= 0 && !avcor_is_intra(c->top_type)) iflags &= ~AVCOR_AVAIL_TOP;
        if (c->left_type >= 0 && !avcor_is_intra(c->left_type)) iflags &= ~AVCOR_AVAIL_LEFT;
        if (c->topright_type >= 0 && !avcor_is_intra(c->topright_type)) iflags &= ~AVCOR_AVAIL_TOPRIGHT;
        if (c->topleft_type >= 0 && !avcor_is_intra(c->topleft_type)) iflags &= ~AVCOR_AVAIL_TOPLEFT;
    }
    c->intra_flags = iflags;

    // Intra 4x4 modes: -1 where the neighbour cannot be used for intra prediction.
    int8_t* m = c->intra_mode;
    if (iflags & AVCOR_AVAIL_TOP) {
        const int8_t* tm = d->mb_modes + 8 * top;
        m[4] = tm[0]; m[5] = tm[1]; m[6] = tm[2]; m[7] = tm[3];
    } else {
        m[4] = m[5] = m[6] = m[7] = -1;
    }
    if (iflags & AVCOR_AVAIL_LEFT) {
        const int8_t* lm = d->mb_modes + 8 * left;
        m[11] = lm[4]; m[19] = lm[5]; m[27] = lm[6]; m[35] = lm[3];
    } else {
        m[11] = m[19] = m[27] = m[35] = -1;
    }

    uint8_t* n = c->nnz;
    if (flags & AVCOR_AVAIL_TOP) {
        const uint8_t* tn = d->mb_nnz + 24 * top;
        memcpy(n + 4, tn + 12, 4);
        n[1] = tn[18]; n[2] = tn[19]; n[25] = tn[22]; n[26] = tn[23];
    } else {
        n[4] = n[5] = n[6] = n[7] = n[1] = n[2] = n[25] = n[26] = AVCOR_NNZ_NA;
    }
    if (flags & AVCOR_AVAIL_LEFT) {
        const uint8_t* ln = d->mb_nnz + 24 * left;
        n[11] = ln[3]; n[19] = ln[7]; n[27] = ln[11]; n[35] = ln[15];
        n[8] = ln[17]; n[16] = ln[19]; n[32] = ln[21]; n[40] = ln[23];
    } else {
        n[11] = n[19] = n[27] = n[35] = n[8] = n[16] = n[32] = n[40] = AVCOR_NNZ_NA;
    }

    if (d->sh.slice_type == AVCOR_SLICE_P || d->sh.slice_type == AVCOR_SLICE_SP) {
        int8_t* r = c->ref;
        int16_t (*v)[2] = c->mv;
        const int b8w = d->b8_width, b4w = d->b4_width;
        const int b8 = 2 * x + 2 * y * b8w;  // first 8x8 block of this macroblock in the picture grid
        const int b4 = 4 * x + 4 * y * b4w;
        auto put = [&](int e, int ref, int mv_index) {
            r[e] = (int8_t)ref;
            if (mv_index >= 0) {
                v[e][0] = d->mb_mv[mv_index][0];
                v[e][1] = d->mb_mv[mv_index][1];
            } else {
                v[e][0] = v[e][1] = 0;
            }
        };
        if (flags & AVCOR_AVAIL_TOPLEFT) put(3, d->mb_ref[b8 - b8w - 1], b4 - b4w - 1);
        else put(3, AVCOR_REF_NA, -1);
        if (flags & AVCOR_AVAIL_TOP) {
            const int8_t* tr = d->mb_ref + b8 - b8w;
            r[4] = r[5] = tr[0];
            r[6] = r[7] = tr[1];
            memcpy(v[4], d->mb_mv[b4 - b4w], 4 * sizeof v[0]);
        } else {
            for (int i = 0; i < 4; i++) put(4 + i, AVCOR_REF_NA, -1);
        }
        if (flags & AVCOR_AVAIL_TOPRIGHT) put(8, d->mb_ref[b8 - b8w + 2], b4 - b4w + 4);
        else put(8, AVCOR_REF_NA, -1);
        if (flags & AVCOR_AVAIL_LEFT) {
            for (int i = 0; i < 4; i++) put(11 + 8 * i, d->mb_ref[b8 - 1 + (i >> 1) * b8w], b4 - 1 + i * b4w);
        } else {
            for (int i = 0; i < 4; i++) put(11 + 8 * i, AVCOR_REF_NA, -1);
        }
    }

    // Availability of each 4x4 block's own neighbour samples (intra prediction).
    const int M = iflags;
    const int L = AVCOR_AVAIL_LEFT, T = AVCOR_AVAIL_TOP, TR = AVCOR_AVAIL_TOPRIGHT, TL = AVCOR_AVAIL_TOPLEFT;
    int* ba = c->block_avail;
    ba[0] = (M & (L | T | TL)) | ((M & T) ? TR : 0);
    ba[1] = L | ((M & T) ? (T | TL | TR) : 0);
    ba[4] = ba[1];
    ba[2] = T | TR | ((M & L) ? (L | TL) : 0);
    ba[8] = ba[10] = ba[2];
    ba[5] = L | (M & TR) | ((M & T) ? (T | TL) : 0);
    ba[3] = ba[7] = ba[11] = ba[13] = ba[15] = L | T | TL;
    ba[6] = ba[9] = ba[12] = ba[14] = L | T | TL | TR;
}

void avcor_mb_cache_save(avcor_decoder* d)
{
    avcor_mb_cache* c = &d->cache;
    const int A = c->addr;
    d->mb_types[A] = (int8_t)(d->mb_type == AVCOR_MB_I8x8 ? AVCOR_MB_I4x4 : d->mb_type);
    d->mb_qp[A] = (int8_t)d->qp;
    d->running_qp = d->qp;
    int8_t* m = d->mb_modes + 8 * A;
    if (d->mb_type == AVCOR_MB_I4x4) {
        const int8_t* cm = c->intra_mode;
        m[0] = cm[36]; m[1] = cm[37]; m[2] = cm[38]; m[3] = cm[39];
        m[4] = cm[15]; m[5] = cm[23]; m[6] = cm[31]; m[7] = cm[39];
    } else {
        memset(m, 2, 8);
    }
    uint8_t* n = d->mb_nnz + 24 * A;
    for (int yy = 0; yy < 4; yy++) memcpy(n + 4 * yy, c->nnz + 12 + 8 * yy, 4);
    memcpy(n + 16, c->nnz + 9, 2);
    memcpy(n + 18, c->nnz + 17, 2);
    memcpy(n + 20, c->nnz + 33, 2);
    memcpy(n + 22, c->nnz + 41, 2);
    const int b8w = d->b8_width, b4w = d->b4_width;
    const int b8 = 2 * c->x + 2 * c->y * b8w;
    const int b4 = 4 * c->x + 4 * c->y * b4w;
    if (!avcor_is_intra(d->mb_type)) {
        static const uint8_t e8[4] = {12, 14, 28, 30};
        for (int i = 0; i < 4; i++) {
            int ref = c->ref[e8[i]];
            int at = b8 + (i & 1) + (i >> 1) * b8w;
            d->mb_ref[at] = (int8_t)ref;
            d->mb_refpic[at] = d->list0[ref]->serial;
        }
        for (int yy = 0; yy < 4; yy++) memcpy(d->mb_mv[b4 + yy * b4w], c->mv[12 + 8 * yy], 4 * sizeof d->mb_mv[0]);
    } else {
        for (int i = 0; i < 4; i++) {
            int at = b8 + (i & 1) + (i >> 1) * b8w;
            d->mb_ref[at] = AVCOR_REF_INTRA;
            d->mb_refpic[at] = -1;
        }
        for (int yy = 0; yy < 4; yy++) memset(d->mb_mv[b4 + yy * b4w], 0, 4 * sizeof d->mb_mv[0]);
    }
}

int avcor_mb_predict_intra4x4_mode(const avcor_decoder* d, int block)
{
    int e = avcor_block_cache_index[block];
    int a = d->cache.intra_mode[e - 1], b = d->cache.intra_mode[e - 8];
    int p = a < b ? a : b;
    return p < 0 ? 2 : p;
}

int avcor_mb_predict_non_zero_count(const avcor_decoder* d, int block)
{
    int e = avcor_block_cache_index[block];
    int s = d->cache.nnz[e - 1] + d->cache.nnz[e - 8];
    if (s >= 0x80) return s & 127;
    return (s + 1) >> 1;
}

namespace {

inline int median3(int a, int b, int c)
{
    int mx = a > b ? a : b, mn = a < b ? a : b;
    if (c > mx) return mx;
    if (c < mn) return mn;
    return c;
}

// Clause 8.4.1.3 with A, B, C given as cache entries.
void predict(const avcor_mb_cache* c, int r, int ea, int eb, int ec, int16_t mv[2])
{
    int ra = c->ref[ea], rb = c->ref[eb], rc = c->ref[ec];
    if (rb == AVCOR_REF_NA && rc == AVCOR_REF_NA && ra != AVCOR_REF_NA) {
        mv[0] = c->mv[ea][0];
        mv[1] = c->mv[ea][1];
        return;
    }
    int match = (ra == r) + (rb == r) + (rc == r);
    if (match == 1) {
        int e = ra == r ? ea : rb == r ? eb : ec;
        mv[0] = c->mv[e][0];
        mv[1] = c->mv[e][1];
        return;
    }
    mv[0] = (int16_t)median3(c->mv[ea][0], c->mv[eb][0], c->mv[ec][0]);
    mv[1] = (int16_t)median3(c->mv[ea][1], c->mv[eb][1], c->mv[ec][1]);
}

}  // namespace

void avcor_mb_predict_mv(const avcor_decoder* d, int block, int width, int16_t mv[2])
{
    const avcor_mb_cache* c = &d->cache;
    int e = avcor_block_cache_index[block];
    int r = c->ref[e];
    int ea = e - 1, eb = e - 8, ec = e - 8 + width;
    if (c->ref[ec] == AVCOR_REF_NA || (block & 3) == 3 || (width == 2 && (block & 3) == 2)) ec = e - 9;
    if (d->partition == AVCOR_PART_16x8) {
        if (block == 0) {
            if (c->ref[eb] == r) { mv[0] = c->mv[eb][0]; mv[1] = c->mv[eb][1]; return; }
        } else {
            if (c->ref[ea] == r) { mv[0] = c->mv[ea][0]; mv[1] = c->mv[ea][1]; return; }
        }
    } else if (d->partition == AVCOR_PART_8x16) {
        if (block == 0) {
            if (c->ref[ea] == r) { mv[0] = c->mv[ea][0]; mv[1] = c->mv[ea][1]; return; }
        } else {
            if (c->ref[ec] == r) { mv[0] = c->mv[ec][0]; mv[1] = c->mv[ec][1]; return; }
        }
    }
    predict(c, r, ea, eb, ec, mv);
}

void avcor_mb_predict_mv_pskip(const avcor_decoder* d, int16_t mv[2])
{
    const avcor_mb_cache* c = &d->cache;
    mv[0] = mv[1] = 0;
    if (c->ref[11] == AVCOR_REF_NA || c->ref[4] == AVCOR_REF_NA) return;
    if (c->ref[11] == 0 && c->mv[11][0] == 0 && c->mv[11][1] == 0) return;
    if (c->ref[4] == 0 && c->mv[4][0] == 0 && c->mv[4][1] == 0) return;
    int ec = c->ref[8] == AVCOR_REF_NA ? 3 : 8;
    predict(c, 0, 11, 4, ec, mv);
}

void avcor_mb_mv_store(avcor_decoder* d, int partition, const int32_t diff[2])
{
    // Origin 4x4 block (decoding order) and size in 4x4 units of each macroblock partition.
    int block, w, h, ox, oy;
    switch (d->partition) {
    case AVCOR_PART_16x8: block = partition ? 8 : 0; w = 4; h = 2; ox = 0; oy = partition ? 2 : 0; break;
    case AVCOR_PART_8x16: block = partition ? 4 : 0; w = 2; h = 4; ox = partition ? 2 : 0; oy = 0; break;
    default: block = 0; w = 4; h = 4; ox = 0; oy = 0; break;
    }
    int16_t mv[2];
    avcor_mb_predict_mv(d, block, w, mv);
    int16_t vx = (int16_t)(mv[0] + diff[0]), vy = (int16_t)(mv[1] + diff[1]);
    for (int y = oy; y < oy + h; y++)
        for (int x = ox; x < ox + w; x++) {
            d->cache.mv[12 + x + 8 * y][0] = vx;
            d->cache.mv[12 + x + 8 * y][1] = vy;
        }
}

void avcor_sub_mb_mv_store(avcor_decoder* d, int block8, int sub, const int32_t diff[2])
{
    int w, h, step;
    switch (d->sub_type[block8]) {
    case AVCOR_PART_8x4: w = 2; h = 1; step = 2; break;
    case AVCOR_PART_4x8: w = 1; h = 2; step = 1; break;
    case AVCOR_PART_4x4: w = 1; h = 1; step = 1; break;
    default: w = 2; h = 2; step = 0; break;
    }
    int block = 4 * block8 + step * sub;
    int16_t mv[2];
    avcor_mb_predict_mv(d, block, w, mv);
    int16_t vx = (int16_t)(mv[0] + diff[0]), vy = (int16_t)(mv[1] + diff[1]);
    int e = avcor_block_cache_index[block];
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            d->cache.mv[e + x + 8 * y][0] = vx;
            d->cache.mv[e + x + 8 * y][1] = vy;
        }
}
