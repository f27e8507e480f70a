// Neighbour cache load and save, and the predictors of intra modes, nC and motion vectors.
#include <string.h>
#include "avcor_decoder.h"

const uint8_t avcor_block_cache_index[24] = {12, 13, 20, 21, 14, 15, 22, 23, 28, 29, 36, 37,
                                             30, 31, 38, 39, 9,  10, 17, 18, 33, 34, 41, 42};

namespace {

inline bool same_slice(const avcor_decoder* d, int addr) { return d->mb_slice[addr] == d->slice_num; }

inline void copy4(void* dst, const void* src) { memcpy(dst, src, 4); }

// Availability of each 4x4 block's own neighbour samples (decoding order) for every combination of
// the macroblock's intra neighbour flags: inner blocks always see their own macroblock.
struct block_avail_table {
    int32_t v[16][16];
};

constexpr block_avail_table make_block_avail()
{
    block_avail_table t{};
    const int L = AVCOR_AVAIL_LEFT, T = AVCOR_AVAIL_TOP, TR = AVCOR_AVAIL_TOPRIGHT, TL = AVCOR_AVAIL_TOPLEFT;
    for (int M = 0; M < 16; M++) {
        int32_t* ba = t.v[M];
        ba[0] = (M & (L | T | TL)) | ((M & T) ? TR : 0);
        ba[1] = L | ((M & T) ? (T | TL | TR) : 0);
        ba[4] = ba[1];
        ba[2] = T | TR | ((M & L) ? (L | TL) : 0);
        ba[8] = ba[10] = ba[2];
        ba[5] = L | (M & TR) | ((M & T) ? (T | TL) : 0);
        ba[3] = ba[7] = ba[11] = ba[13] = ba[15] = L | T | TL;
        ba[6] = ba[9] = ba[12] = ba[14] = L | T | TL | TR;
    }
    return t;
}

constexpr block_avail_table k_block_avail = make_block_avail();

}  // namespace

namespace {

// Position, destination and neighbour availability of macroblock (x, y).
inline int load_position(avcor_decoder* d, int x, int y)
{
    avcor_mb_cache* c = &d->cache;
    const int W = d->mb_width;
    const int A = y * W + x;
    c->x = x;
    c->y = y;
    c->addr = A;
    const avcor_frame* f = d->cur;
    const int s0 = f->stride[0], s1 = f->stride[1], s2 = f->stride[2];
    c->stride[0] = s0;
    c->stride[1] = s1;
    c->stride[2] = s2;
    c->dst[0] = f->plane[0] + 16 * (s0 * y + x);
    c->dst[1] = f->plane[1] + 8 * (s1 * y + x);
    c->dst[2] = f->plane[2] + 8 * (s2 * y + x);
    int flags = 0;
    const int top = A - W, left = A - 1, topright = A - W + 1, topleft = A - W - 1;
    if (x > 0 && same_slice(d, left)) flags |= AVCOR_AVAIL_LEFT;
    if (y > 0) {
        if (same_slice(d, top)) flags |= AVCOR_AVAIL_TOP;
        if (x < W - 1 && same_slice(d, topright)) flags |= AVCOR_AVAIL_TOPRIGHT;
        if (x > 0 && same_slice(d, topleft)) flags |= AVCOR_AVAIL_TOPLEFT;
    }
    c->flags = flags;
    return flags;
}

// One neighbour entry from the picture grids (b8, b4: its 8x8 and 4x4 block there), or not available.
inline void load_entry(avcor_decoder* d, int e, bool avail, int b8, int b4)
{
    avcor_mb_cache* c = &d->cache;
    if (avail) {
        c->ref[e] = d->mb_ref[b8];
        copy4(c->mv[e], d->mb_mv[b4]);
    } else {
        c->ref[e] = AVCOR_REF_NA;
        memset(c->mv[e], 0, 4);
    }
}

// References and vectors of the neighbours A, B, C and D (entries 11-35 of column 3, 4-7, 8 and 3).
inline void load_inter(avcor_decoder* d, int x, int y, int flags)
{
    avcor_mb_cache* c = &d->cache;
    int8_t* r = c->ref;
    int16_t (*v)[2] = c->mv;
    const int b8w = d->b8_width, b4w = d->b4_width;
    const int b8 = 2 * x + 2 * y * b8w;  // first 8x8 block of this macroblock in the picture grid
    const int b4 = 4 * x + 4 * y * b4w;
    const int8_t* mr = d->mb_ref;
    const int16_t (*mv)[2] = d->mb_mv;
    load_entry(d, 3, flags & AVCOR_AVAIL_TOPLEFT, b8 - b8w - 1, b4 - b4w - 1);
    if (flags & AVCOR_AVAIL_TOP) {
        const int8_t* tr = mr + b8 - b8w;
        r[4] = r[5] = tr[0];
        r[6] = r[7] = tr[1];
        memcpy(v[4], mv[b4 - b4w], 4 * sizeof v[0]);
    } else {
        memset(r + 4, AVCOR_REF_NA, 4);
        memset(v[4], 0, 4 * sizeof v[0]);
    }
    load_entry(d, 8, flags & AVCOR_AVAIL_TOPRIGHT, b8 - b8w + 2, b4 - b4w + 4);
    if (flags & AVCOR_AVAIL_LEFT) {
        r[11] = r[19] = mr[b8 - 1];
        r[27] = r[35] = mr[b8 - 1 + b8w];
        const int16_t (*lv)[2] = mv + b4 - 1;
        copy4(v[11], lv[0]);
        copy4(v[19], lv[b4w]);
        copy4(v[27], lv[2 * b4w]);
        copy4(v[35], lv[3 * b4w]);
    } else {
        r[11] = r[19] = r[27] = r[35] = AVCOR_REF_NA;
        memset(v[11], 0, 4);
        memset(v[19], 0, 4);
        memset(v[27], 0, 4);
        memset(v[35], 0, 4);
    }
}

}  // namespace

void avcor_mb_cache_load(avcor_decoder* d, int x, int y)
{
    const int flags = load_position(d, x, y);
    avcor_mb_cache* c = &d->cache;
    const int W = d->mb_width;
    const int A = y * W + x;
    const int top = A - W, left = A - 1, topright = A - W + 1, topleft = A - W - 1;
    int iflags = flags;
    if (d->sh.pps->constrained_intra_pred_flag) {
        // Inter neighbours (types above I_PCM) do not count for intra prediction.
        const int8_t* t = d->mb_types;
        if ((flags & AVCOR_AVAIL_TOP) && t[top] > AVCOR_MB_IPCM) iflags &= ~AVCOR_AVAIL_TOP;
        if ((flags & AVCOR_AVAIL_LEFT) && t[left] > AVCOR_MB_IPCM) iflags &= ~AVCOR_AVAIL_LEFT;
        if ((flags & AVCOR_AVAIL_TOPRIGHT) && t[topright] > AVCOR_MB_IPCM) iflags &= ~AVCOR_AVAIL_TOPRIGHT;
        if ((flags & AVCOR_AVAIL_TOPLEFT) && t[topleft] > AVCOR_MB_IPCM) iflags &= ~AVCOR_AVAIL_TOPLEFT;
    }
    c->intra_flags = iflags;  // the neighbours' intra 4x4 modes wait for the first prediction of one

    uint8_t* n = c->nnz;
    if (flags & AVCOR_AVAIL_TOP) {
        const uint8_t* tn = d->mb_nnz + 24 * top;
        copy4(n + 4, tn + 12);
        memcpy(n + 1, tn + 18, 2);
        memcpy(n + 25, tn + 22, 2);
    } else {
        memset(n + 4, AVCOR_NNZ_NA, 4);
        n[1] = n[2] = n[25] = n[26] = AVCOR_NNZ_NA;
    }
    if (flags & AVCOR_AVAIL_LEFT) {
        const uint8_t* ln = d->mb_nnz + 24 * left;
        n[11] = ln[3]; n[19] = ln[7]; n[27] = ln[11]; n[35] = ln[15];
        n[8] = ln[17]; n[16] = ln[19]; n[32] = ln[21]; n[40] = ln[23];
    } else {
        n[11] = n[19] = n[27] = n[35] = n[8] = n[16] = n[32] = n[40] = AVCOR_NNZ_NA;
    }

    if (d->sh.slice_type == AVCOR_SLICE_P || d->sh.slice_type == AVCOR_SLICE_SP) load_inter(d, x, y, flags);

    c->block_avail = k_block_avail.v[iflags & 15];
}

namespace {

// Inside a run the cache still holds the skipped macroblock on the left (reference 0, vector in entry
// 12), and its top-right neighbour (entry 8) is our top: only C and D come from the picture arrays.
void load_skip_after_skip(avcor_decoder* d, int x, int y)
{
    avcor_mb_cache* c = &d->cache;
    const int prev = c->flags;
    const int W = d->mb_width;
    const int A = y * W + x;
    c->x = x;
    c->y = y;
    c->addr = A;
    c->dst[0] += 16;  // same row, same picture: strides unchanged
    c->dst[1] += 8;
    c->dst[2] += 8;
    int flags = AVCOR_AVAIL_LEFT;
    if (prev & AVCOR_AVAIL_TOPRIGHT) flags |= AVCOR_AVAIL_TOP;
    if (prev & AVCOR_AVAIL_TOP) flags |= AVCOR_AVAIL_TOPLEFT;
    if (y > 0 && x < W - 1 && same_slice(d, A - W + 1)) flags |= AVCOR_AVAIL_TOPRIGHT;
    c->flags = flags;
    int8_t* r = c->ref;
    int16_t (*v)[2] = c->mv;
    const int b8w = d->b8_width, b4w = d->b4_width;
    const int b8 = 2 * x + 2 * y * b8w;
    const int b4 = 4 * x + 4 * y * b4w;
    r[4] = r[8];
    copy4(v[4], v[8]);
    r[11] = 0;
    copy4(v[11], v[12]);
    load_entry(d, 3, flags & AVCOR_AVAIL_TOPLEFT, b8 - b8w - 1, b4 - b4w - 1);
    load_entry(d, 8, flags & AVCOR_AVAIL_TOPRIGHT, b8 - b8w + 2, b4 - b4w + 4);
}

}  // namespace

// A skipped macroblock predicts only its vector, from the first blocks of A, B, C and D (entries 11, 4,
// 8, 3): its intra modes and counts are its own and the next full load rewrites every neighbour entry
// left stale here.
void avcor_mb_cache_load_skip(avcor_decoder* d, int x, int y)
{
    avcor_mb_cache* c = &d->cache;
    if (x > 0 && c->addr == y * d->mb_width + x - 1) {
        load_skip_after_skip(d, x, y);
        return;
    }
    const int flags = load_position(d, x, y);
    const int b8w = d->b8_width, b4w = d->b4_width;
    const int b8 = 2 * x + 2 * y * b8w;
    const int b4 = 4 * x + 4 * y * b4w;
    load_entry(d, 3, flags & AVCOR_AVAIL_TOPLEFT, b8 - b8w - 1, b4 - b4w - 1);
    load_entry(d, 4, flags & AVCOR_AVAIL_TOP, b8 - b8w, b4 - b4w);
    load_entry(d, 8, flags & AVCOR_AVAIL_TOPRIGHT, b8 - b8w + 2, b4 - b4w + 4);
    load_entry(d, 11, flags & AVCOR_AVAIL_LEFT, b8 - 1, b4 - 1);
}

namespace {

// A skipped macroblock: reference 0, one vector (cache entry 12), no coefficients.
void save_skip(avcor_decoder* d)
{
    const avcor_mb_cache* c = &d->cache;
    const int A = c->addr;
    d->mb_types[A] = AVCOR_MB_P_SKIP;
    d->mb_qp[A] = (int8_t)d->qp;
    d->running_qp = d->qp;
    d->mb_flat[A] = 1;
    memset(d->mb_modes + 8 * A, 2, 8);
    memset(d->mb_nnz + 24 * A, 0, 24);
    const int b8w = d->b8_width, b4w = d->b4_width;
    const int b8 = 2 * c->x + 2 * c->y * b8w;
    int8_t* mr = d->mb_ref + b8;
    int32_t* rp = d->mb_refpic + b8;
    mr[0] = mr[1] = mr[b8w] = mr[b8w + 1] = 0;
    const int32_t serial = d->list0[0]->serial;
    rp[0] = rp[1] = rp[b8w] = rp[b8w + 1] = serial;
    // Read as the two halves the prediction just stored: one 4-byte load would wait for both stores.
    const int16_t vx = c->mv[12][0], vy = c->mv[12][1];
    int16_t row[4][2];
    for (int x = 0; x < 4; x++) {
        row[x][0] = vx;
        row[x][1] = vy;
    }
    int16_t (*mv)[2] = d->mb_mv + 4 * c->x + 4 * c->y * b4w;
    for (int y = 0; y < 4; y++) memcpy(mv[y * b4w], row, sizeof row);
}

}  // namespace

void avcor_mb_cache_save(avcor_decoder* d)
{
    if (d->mb_type == AVCOR_MB_P_SKIP) {
        save_skip(d);
        return;
    }
    avcor_mb_cache* c = &d->cache;
    const int A = c->addr;
    const int type = d->mb_type;
    d->mb_types[A] = (int8_t)(type == AVCOR_MB_I8x8 ? AVCOR_MB_I4x4 : type);
    d->mb_qp[A] = (int8_t)d->qp;
    d->running_qp = d->qp;
    int8_t* m = d->mb_modes + 8 * A;
    if (type == AVCOR_MB_I4x4) {
        const int8_t* cm = c->intra_mode;
        copy4(m, cm + 36);
        m[4] = cm[15]; m[5] = cm[23]; m[6] = cm[31]; m[7] = cm[39];
    } else {
        memset(m, 2, 8);
    }
    uint8_t* n = d->mb_nnz + 24 * A;
    const uint8_t* cn = c->nnz;
    uint32_t row[4];  // the luma rows, kept for the flat test below (a reload of n would wait on these stores)
    for (int y = 0; y < 4; y++) {
        memcpy(&row[y], cn + 12 + 8 * y, 4);
        memcpy(n + 4 * y, &row[y], 4);
    }
    memcpy(n + 16, cn + 9, 2);
    memcpy(n + 18, cn + 17, 2);
    memcpy(n + 20, cn + 33, 2);
    memcpy(n + 22, cn + 41, 2);
    // One motion and no luma coefficients leave every inner deblocking edge at strength 0.
    d->mb_flat[A] = (uint8_t)(((type == AVCOR_MB_P_SKIP) | ((type == AVCOR_MB_P_L0) & (d->partition == AVCOR_PART_16x16))) &
                              !(row[0] | row[1] | row[2] | row[3]));
    const int b8w = d->b8_width, b4w = d->b4_width;
    const int b8 = 2 * c->x + 2 * c->y * b8w;
    const int b4 = 4 * c->x + 4 * c->y * b4w;
    int8_t* mr = d->mb_ref + b8;
    int32_t* rp = d->mb_refpic + b8;
    int16_t (*mv)[2] = d->mb_mv + b4;
    if (!avcor_is_intra(type)) {
        const int8_t* cr = c->ref;
        mr[0] = cr[12];
        mr[1] = cr[14];
        mr[b8w] = cr[28];
        mr[b8w + 1] = cr[30];
        rp[0] = d->list0[cr[12]]->serial;
        rp[1] = d->list0[cr[14]]->serial;
        rp[b8w] = d->list0[cr[28]]->serial;
        rp[b8w + 1] = d->list0[cr[30]]->serial;
        memcpy(mv[0], c->mv[12], 4 * sizeof mv[0]);
        memcpy(mv[b4w], c->mv[20], 4 * sizeof mv[0]);
        memcpy(mv[2 * b4w], c->mv[28], 4 * sizeof mv[0]);
        memcpy(mv[3 * b4w], c->mv[36], 4 * sizeof mv[0]);
    } else {
        mr[0] = mr[1] = mr[b8w] = mr[b8w + 1] = AVCOR_REF_INTRA;
        rp[0] = rp[1] = rp[b8w] = rp[b8w + 1] = -1;
        memset(mv[0], 0, 4 * sizeof mv[0]);
        memset(mv[b4w], 0, 4 * sizeof mv[0]);
        memset(mv[2 * b4w], 0, 4 * sizeof mv[0]);
        memset(mv[3 * b4w], 0, 4 * sizeof mv[0]);
    }
}

int avcor_mb_predict_intra4x4_mode(avcor_decoder* d, int block)
{
    if (block == 0) {
        // Only intra 4x4 macroblocks read their neighbours' modes, from block 0 on: loaded here, -1 where
        // the neighbour cannot be used for intra prediction.
        avcor_mb_cache* c = &d->cache;
        int8_t* m = c->intra_mode;
        if (c->intra_flags & AVCOR_AVAIL_TOP) copy4(m + 4, d->mb_modes + 8 * (c->addr - d->mb_width));
        else memset(m + 4, -1, 4);
        if (c->intra_flags & AVCOR_AVAIL_LEFT) {
            const int8_t* lm = d->mb_modes + 8 * (c->addr - 1);
            m[11] = lm[4]; m[19] = lm[5]; m[27] = lm[6]; m[35] = lm[3];
        } else {
            m[11] = m[19] = m[27] = m[35] = -1;
        }
    }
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

// As minima and maxima: the components of neighbouring vectors come in no predictable order.
inline int median3(int a, int b, int c)
{
    const int mx = a > b ? a : b, mn = a < b ? a : b;
    const int t = c < mx ? c : mx;
    return t > mn ? t : mn;
}

// Clause 8.4.1.3 with A, B, C given as cache entries.
inline __attribute__((always_inline)) void predict_body(const avcor_mb_cache* c, int r, int ea, int eb, int ec,
                                                        int16_t mv[2])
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

void predict(const avcor_mb_cache* c, int r, int ea, int eb, int ec, int16_t mv[2]) { predict_body(c, r, ea, eb, ec, mv); }

// The predictor of a block (decoding order) of a partition width 4x4 blocks wide; inlined where the
// partition, the block and the width are constants.
inline __attribute__((always_inline)) void predict_mv_body(const avcor_mb_cache* c, int partition, int block, int width,
                                                           int16_t mv[2])
{
    int e = avcor_block_cache_index[block];
    int r = c->ref[e];
    int ea = e - 1, eb = e - 8, ec = e - 8 + width;
    if (c->ref[ec] == AVCOR_REF_NA || (block & 3) == 3 || (width == 2 && (block & 3) == 2)) ec = e - 9;
    if (partition == AVCOR_PART_16x8) {
        if (block == 0) {
            if (c->ref[eb] == r) { mv[0] = c->mv[eb][0]; mv[1] = c->mv[eb][1]; return; }
        } else {
            if (c->ref[ea] == r) { mv[0] = c->mv[ea][0]; mv[1] = c->mv[ea][1]; return; }
        }
    } else if (partition == AVCOR_PART_8x16) {
        if (block == 0) {
            if (c->ref[ea] == r) { mv[0] = c->mv[ea][0]; mv[1] = c->mv[ea][1]; return; }
        } else {
            if (c->ref[ec] == r) { mv[0] = c->mv[ec][0]; mv[1] = c->mv[ec][1]; return; }
        }
    }
    predict_body(c, r, ea, eb, ec, mv);
}

// Predicts and stores the vector of a macroblock partition: origin 4x4 block (decoding order) and cache
// entry, w x h 4x4 blocks, filled a row at a time.
template <int P, int B, int E, int W, int H>
inline __attribute__((always_inline)) void mv_store(avcor_mb_cache* c, const int32_t diff[2])
{
    int16_t mv[2];
    predict_mv_body(c, P, B, W, mv);
    const int16_t vx = (int16_t)(mv[0] + diff[0]), vy = (int16_t)(mv[1] + diff[1]);
    const int16_t v[4][2] = {{vx, vy}, {vx, vy}, {vx, vy}, {vx, vy}};
    for (int y = 0; y < H; y++) memcpy(c->mv[E + 8 * y], v, W * sizeof v[0]);
}

}  // namespace

void avcor_mb_predict_mv(const avcor_decoder* d, int block, int width, int16_t mv[2])
{
    predict_mv_body(&d->cache, d->partition, block, width, mv);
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
    avcor_mb_cache* c = &d->cache;
    switch (d->partition) {
    case AVCOR_PART_16x8:
        if (partition) mv_store<AVCOR_PART_16x8, 8, 28, 4, 2>(c, diff);
        else mv_store<AVCOR_PART_16x8, 0, 12, 4, 2>(c, diff);
        break;
    case AVCOR_PART_8x16:
        if (partition) mv_store<AVCOR_PART_8x16, 4, 14, 2, 4>(c, diff);
        else mv_store<AVCOR_PART_8x16, 0, 12, 2, 4>(c, diff);
        break;
    default: mv_store<AVCOR_PART_16x16, 0, 12, 4, 4>(c, diff); break;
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
