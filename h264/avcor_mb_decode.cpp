// Macroblock reconstruction: intra prediction or motion compensation, then the scaled and
// inverse-transformed residual added in place in the picture.
#include <string.h>
#include "avcor_decoder.h"

const uint8_t avcor_chroma_qp_table[52] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17,
                                           18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 29, 30, 31, 32, 32, 33,
                                           34, 34, 35, 35, 36, 36, 37, 37, 37, 38, 38, 38, 39, 39, 39, 39};

namespace {

// Frame zig-zag scan: scan position to raster position.
const uint8_t zigzag[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
// Luma 4x4 block (decoding order) to its position in 4x4 units.
const uint8_t block_x[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const uint8_t block_y[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

enum { DQ_INTRA_Y = 0, DQ_INTER_Y = 1, DQ_INTRA_C = 2, DQ_INTER_C = 3 };

inline void load_block(int16_t* dst, const int32_t* levels, int first, int count)
{
    for (int k = 0; k < count; k++) dst[zigzag[first + k]] = (int16_t)levels[k];
}

// DC variant of a 16x16 or chroma DC prediction for the neighbours present.
inline int dc_slot(int flags, int both_slot)
{
    const bool l = flags & AVCOR_AVAIL_LEFT, t = flags & AVCOR_AVAIL_TOP;
    return l && t ? both_slot : l ? 4 : t ? 5 : 6;
}

void luma_residual(avcor_decoder* d, int list)
{
    uint8_t* dst = d->cache.dst[0];
    const int stride = d->cache.stride[0];
    for (int b = 0; b < 16; b++) {
        if (!d->cache.nnz[avcor_block_cache_index[b]]) continue;
        alignas(16) int16_t coef[16];
        memset(coef, 0, sizeof coef);
        load_block(coef, d->luma[b], 0, 16);
        d->quant.dequant_4x4(coef, d->dequant4[list], d->qp);
        d->dct.add4x4_idct(dst + 4 * (block_y[b] * stride + block_x[b]), stride, coef);
    }
}

void chroma(avcor_decoder* d, bool intra)
{
    const int qpc = avcor_chroma_qp_table[avcor_clip3(0, 51, d->qp + d->sh.pps->chroma_qp_index_offset)];
    if (intra) {
        int slot = d->chroma_mode == 0 ? dc_slot(d->cache.intra_flags, 0) : d->chroma_mode;
        d->predict_chroma.slot[slot](d->cache.dst[1], d->cache.stride[1]);
        d->predict_chroma.slot[slot](d->cache.dst[2], d->cache.stride[2]);
    }
    if (!d->cbp_chroma) return;
    const int list = intra ? DQ_INTRA_C : DQ_INTER_C;
    for (int c = 0; c < 2; c++) {
        alignas(16) int16_t dc[4];
        alignas(16) int16_t coef[4][16];
        for (int i = 0; i < 4; i++) dc[i] = (int16_t)d->chroma_dc[c][i];
        d->dct.idct2x2dc(dc);
        avcor_dequant_2x2_dc(dc, d->dequant4[list], qpc);
        memset(coef, 0, sizeof coef);
        for (int i = 0; i < 4; i++) {
            if (d->cbp_chroma == 2) {
                load_block(coef[i], d->chroma[4 * c + i], 1, 15);
                d->quant.dequant_4x4(coef[i], d->dequant4[list], qpc);
            }
            coef[i][0] = dc[i];
        }
        d->dct.add8x8_idct(d->cache.dst[1 + c], d->cache.stride[1 + c], &coef[0][0]);
    }
}

// Completes the neighbour samples of an intra 4x4 block that are missing, in a private copy, and
// predicts there; samples outside the block in the picture are never written.
void predict_4x4(avcor_decoder* d, int b, int mode)
{
    uint8_t* dst = d->cache.dst[0] + 4 * (block_y[b] * d->cache.stride[0] + block_x[b]);
    const int stride = d->cache.stride[0];
    const int avail = d->cache.block_avail[b];
    const bool l = avail & AVCOR_AVAIL_LEFT, t = avail & AVCOR_AVAIL_TOP;
    const bool tr = avail & AVCOR_AVAIL_TOPRIGHT, tl = avail & AVCOR_AVAIL_TOPLEFT;
    if (mode == 2) {
        d->predict_4x4.slot[l && t ? 2 : l ? 9 : t ? 10 : 11](dst, stride);
        return;
    }
    bool need_l = false, need_t = false, need_tr = false, need_tl = false;
    switch (mode) {
    case 0: need_t = true; break;
    case 1: case 8: need_l = true; break;
    case 3: case 7: need_t = need_tr = true; break;
    default: need_l = need_t = need_tl = true; break;
    }
    if ((!need_l || l) && (!need_t || t) && (!need_tr || tr) && (!need_tl || tl)) {
        d->predict_4x4.slot[mode](dst, stride);
        return;
    }
    alignas(16) uint8_t tmp[5 * 16];
    uint8_t* blk = tmp + 16 + 4;
    const int ts = 16;
    for (int x = 0; x < 4; x++) blk[x - ts] = t ? dst[x - stride] : 128;
    for (int x = 4; x < 8; x++) blk[x - ts] = tr ? dst[x - stride] : blk[3 - ts];
    blk[-1 - ts] = tl ? dst[-1 - stride] : 128;
    for (int y = 0; y < 4; y++) blk[y * ts - 1] = l ? dst[y * stride - 1] : 128;
    d->predict_4x4.slot[mode](blk, ts);
    for (int y = 0; y < 4; y++) memcpy(dst + y * stride, blk + y * ts, 4);
}

}  // namespace

int avcor_mb_decode(avcor_decoder* d)
{
    uint8_t* dst = d->cache.dst[0];
    const int stride = d->cache.stride[0];
    switch (d->mb_type) {
    case AVCOR_MB_I16x16: {
        int slot = d->i16_mode == 2 ? dc_slot(d->cache.intra_flags, 2) : d->i16_mode;
        d->predict_16x16.slot[slot](dst, stride);
        alignas(16) int16_t dc[16];
        alignas(16) int16_t coef[16][16];
        memset(dc, 0, sizeof dc);
        load_block(dc, d->luma_dc, 0, 16);
        d->dct.idct4x4dc(dc);
        avcor_dequant_4x4_dc(dc, d->dequant4[DQ_INTRA_Y], d->qp);
        memset(coef, 0, sizeof coef);
        for (int b = 0; b < 16; b++) {
            if (d->cbp_luma) {
                load_block(coef[b], d->luma[b], 1, 15);
                d->quant.dequant_4x4(coef[b], d->dequant4[DQ_INTRA_Y], d->qp);
            }
            coef[b][0] = dc[block_x[b] + 4 * block_y[b]];
        }
        d->dct.add16x16_idct(dst, stride, &coef[0][0]);
        chroma(d, true);
        break;
    }
    case AVCOR_MB_I4x4:
        for (int b = 0; b < 16; b++) {
            predict_4x4(d, b, d->cache.intra_mode[avcor_block_cache_index[b]]);
            if (d->cache.nnz[avcor_block_cache_index[b]]) {
                alignas(16) int16_t coef[16];
                memset(coef, 0, sizeof coef);
                load_block(coef, d->luma[b], 0, 16);
                d->quant.dequant_4x4(coef, d->dequant4[DQ_INTRA_Y], d->qp);
                d->dct.add4x4_idct(dst + 4 * (block_y[b] * stride + block_x[b]), stride, coef);
            }
        }
        chroma(d, true);
        break;
    default:
        avcor_mb_mc(d);
        luma_residual(d, DQ_INTER_Y);
        chroma(d, false);
        break;
    }
    return 0;
}

void avcor_mb_decode_pskip(avcor_decoder* d)
{
    avcor_mb_cache* c = &d->cache;
    d->mb_type = AVCOR_MB_P_L0;
    d->partition = AVCOR_PART_16x16;
    d->cbp_luma = d->cbp_chroma = 0;
    for (int i = 0; i < 24; i++) c->nnz[avcor_block_cache_index[i]] = 0;
    int16_t mv[2];
    avcor_mb_predict_mv_pskip(d, mv);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            int e = 12 + x + 8 * y;
            c->ref[e] = 0;
            c->mv[e][0] = mv[0];
            c->mv[e][1] = mv[1];
        }
    avcor_mb_mc(d);
    d->mb_type = AVCOR_MB_P_SKIP;
}
