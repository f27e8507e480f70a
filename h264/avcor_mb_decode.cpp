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

inline int16_t sat16(int32_t v)
{
    return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// The scaling of one DC level, as the table's dequant_4x4 applies it: a left shift keeps the low 16 bits
// of the product, a right shift rounds and saturates.
inline int16_t dequant_dc(const avcor_decoder* d, int list, int qp, int32_t level)
{
    const int q = qp / 6;
    const int32_t p = (int16_t)level * d->dequant4[list][qp % 6][0];
    if (q >= 4) return (int16_t)(uint16_t)((uint32_t)p << (q - 4));
    return sat16((p + (1 << (3 - q))) >> (4 - q));
}

// Luma residual of an inter or intra 16x16 macroblock: the blocks with levels, as the parser marked them
// in levels_written; dc16 holds the dequantised DC of each block (raster order) for intra 16x16, else
// null, when a whole block whose one level is the DC only adds it.
void luma_residual(avcor_decoder* d, int list, const int16_t* dc16)
{
    const uint8_t* nnz = d->cache.nnz;
    alignas(16) int16_t dcr[16];
    if (!dc16) memset(dcr, 0, sizeof dcr);
    int coded = 0;
    for (uint32_t m = d->levels_written & 0xffffu; m; m &= m - 1) {
        const int b = __builtin_ctz(m);
        const int i = block_x[b] + 4 * block_y[b];
        if (!dc16 && nnz[avcor_block_cache_index[b]] == 1 && d->luma[b][0])
            dcr[i] = dequant_dc(d, list, d->qp, d->luma[b][0]);
        else coded |= 1 << i;
    }
    d->recon.add16x16_levels(d->cache.dst[0], d->cache.stride[0], d->luma[0], d->dequant4[list][d->qp % 6],
                             dc16 ? 1 : 0, d->qp, dc16 ? dc16 : dcr, coded);
}

void chroma(avcor_decoder* d, bool intra)
{
    if (intra) {
        int slot = d->chroma_mode == 0 ? dc_slot(d->cache.intra_flags, 0) : d->chroma_mode;
        d->predict_chroma.slot[slot](d->cache.dst[1], d->cache.stride[1]);
        d->predict_chroma.slot[slot](d->cache.dst[2], d->cache.stride[2]);
    }
    if (!d->cbp_chroma) return;
    const int qpc = avcor_chroma_qp_table[avcor_clip3(0, 51, d->qp + d->sh.pps->chroma_qp_index_offset)];
    const int list = intra ? DQ_INTRA_C : DQ_INTER_C;
    // The parser marks exactly the AC blocks with levels in levels_written bits 16-23.
    d->recon.add_chroma_levels(d->cache.dst[1], d->cache.dst[2], d->cache.stride[1], d->chroma_dc[0], d->chroma[0],
                               d->dequant4[list][qpc % 6], qpc, d->levels_written >> 16 & 0xff);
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
    // The neighbours each mode reads: V, H, -, DDL, DDR, VR, HD, VL, HU.
    enum { L = AVCOR_AVAIL_LEFT, T = AVCOR_AVAIL_TOP, TR = AVCOR_AVAIL_TOPRIGHT, TL = AVCOR_AVAIL_TOPLEFT };
    static const uint8_t needs[9] = {T, L, 0, T | TR, L | T | TL, L | T | TL, L | T | TL, T | TR, L};
    if (!(needs[mode] & ~avail)) {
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
        memset(dc, 0, sizeof dc);
        load_block(dc, d->luma_dc, 0, 16);
        d->dct.idct4x4dc(dc);
        avcor_dequant_4x4_dc(dc, d->dequant4[DQ_INTRA_Y], d->qp);
        luma_residual(d, DQ_INTRA_Y, dc);
        chroma(d, true);
        break;
    }
    case AVCOR_MB_I4x4: {
        const int32_t* mult = d->dequant4[DQ_INTRA_Y][d->qp % 6];
        for (int b = 0; b < 16; b++) {
            predict_4x4(d, b, d->cache.intra_mode[avcor_block_cache_index[b]]);
            const int n = d->cache.nnz[avcor_block_cache_index[b]];
            if (!n) continue;
            uint8_t* bdst = dst + 4 * (block_y[b] * stride + block_x[b]);
            const int32_t* levels = d->luma[b];
            if (n == 1 && levels[0]) d->recon.add4x4_dc(bdst, stride, dequant_dc(d, DQ_INTRA_Y, d->qp, levels[0]));
            else d->recon.add4x4_levels(bdst, stride, levels, mult, d->qp);
        }
        chroma(d, true);
        break;
    }
    default:
        avcor_mb_mc(d);
        if (d->cbp_luma) luma_residual(d, DQ_INTER_Y, nullptr);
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
    // Only the first entry of the macroblock: the motion compensation of one 16x16 partition reads it,
    // and the save of a skipped macroblock spreads it over the picture arrays with counts of 0.
    c->ref[12] = 0;
    avcor_mb_predict_mv_pskip(d, c->mv[12]);
    avcor_mb_mc(d);
    d->mb_type = AVCOR_MB_P_SKIP;
}
