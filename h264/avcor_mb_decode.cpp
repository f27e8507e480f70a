// Macroblock reconstruction: intra prediction or motion compensation, then the scaled and
// inverse-transformed residual added in place in the picture.
#include <string.h>
#include "avcor_decoder.h"
#include "simd/avcor_simd.h"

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

inline bool has_sse2(const avcor_decoder* d)
{
#if AVCOR_HAVE_SIMD
    return (d->params.cpu_flags & AVCOR_CPU_SSE2) != 0;
#else
    (void)d;
    return false;
#endif
}

// The scaling of one list at one QP, as the table's dequant_4x4 applies it: a left shift keeps the low
// 16 bits of the product, a right shift rounds and saturates.
struct dequant_row {
    const int32_t* m;
    int shift, round, qp;
    bool up, simd;
};

inline dequant_row dequant_for(const avcor_decoder* d, int list, int qp)
{
    const int q = qp / 6;
    dequant_row r;
    r.m = d->dequant4[list][qp % 6];
    r.up = q >= 4;
    r.shift = r.up ? q - 4 : 4 - q;
    r.round = r.up ? 0 : 1 << (r.shift - 1);
    r.qp = qp;
    r.simd = has_sse2(d);
    return r;
}

inline int16_t dequant_one(const dequant_row& r, int32_t level, int pos)
{
    const int32_t p = (int16_t)level * r.m[pos];
    if (r.up) return (int16_t)(uint16_t)((uint32_t)p << r.shift);
    return sat16((p + r.round) >> r.shift);
}

// Zig-zag and scaling in one pass over every level from scan position first, without branches on
// the levels (a zero level scales to zero); the AC form leaves coef[0] to the caller.
template <bool Up>
inline void scatter_all(int16_t* coef, const int32_t* levels, int first, const dequant_row& r)
{
    for (int k = first; k < 16; k++) {
        const int pos = zigzag[k];
        const int32_t p = (int16_t)levels[k - first] * r.m[pos];
        coef[pos] = Up ? (int16_t)(uint16_t)((uint32_t)p << r.shift) : sat16((p + r.round) >> r.shift);
    }
}

inline void scatter(int16_t* coef, const int32_t* levels, int first, const dequant_row& r)
{
    if (r.up) scatter_all<true>(coef, levels, first, r);
    else scatter_all<false>(coef, levels, first, r);
}

inline void add4x4_dc(const avcor_decoder* d, uint8_t* dst, int stride, int dc)
{
#if AVCOR_HAVE_SIMD
    if (has_sse2(d)) {
        avcor_add4x4_dc_sse2(dst, stride, dc);
        return;
    }
#endif
    (void)d;
    avcor_add4x4_dc(dst, stride, dc);
}

inline void add8x8_dc(const avcor_decoder* d, uint8_t* dst, int stride, const int16_t dc[4])
{
#if AVCOR_HAVE_SIMD
    if (has_sse2(d)) {
        avcor_add8x8_dc_sse2(dst, stride, dc);
        return;
    }
#endif
    (void)d;
    avcor_add8x8_dc(dst, stride, dc);
}

// Residual of one 8x8 quadrant: four 4x4 blocks in raster order, levels[i] with count[i] non-zero
// levels from scan position first. For AC blocks (first 1) dc[i] is the block's dequantised DC;
// for whole blocks (first 0) it is found here: a block whose one level is the DC needs no transform.
// Blocks with AC levels go through the transform, the others only add their DC: the two never touch the
// same samples, so each sample is clipped once as in the plain order.
void add_quadrant(const avcor_decoder* d, uint8_t* dst, int stride, const int32_t* const levels[4],
                  const int count[4], int16_t dc[4], int first, const dequant_row& r)
{
    int full = 0;  // blocks needing the transform, a bit each
    for (int i = 0; i < 4; i++) {
        if (first == 0) {
            dc[i] = 0;
            if (count[i] == 1 && levels[i][0]) dc[i] = dequant_one(r, levels[i][0], 0);
            else if (count[i]) full |= 1 << i;
        } else if (count[i]) {
            full |= 1 << i;
        }
    }
    if (!full) {
        if (dc[0] | dc[1] | dc[2] | dc[3]) add8x8_dc(d, dst, stride, dc);
        return;
    }
#if AVCOR_HAVE_SIMD
    if (has_sse2(d)) {
        // Pairs side by side through the 8-wide transform; a pair without AC levels only adds its DCs.
        avcor_add8x8_levels_sse2(dst, stride, levels, r.m, first, r.qp, dc, full);
        return;
    }
#endif
    int16_t dc_part[4];
    bool any_dc = false;
    for (int i = 0; i < 4; i++) {
        dc_part[i] = full >> i & 1 ? 0 : dc[i];
        any_dc |= dc_part[i] != 0;
    }
    if (any_dc) add8x8_dc(d, dst, stride, dc_part);
    for (int i = 0; i < 4; i++) {
        if (!(full >> i & 1)) continue;
        alignas(16) int16_t coef[16];
        scatter(coef, levels[i], first, r);
        if (first) coef[0] = dc[i];
        d->dct.add4x4_idct(dst + 4 * ((i >> 1) * stride + (i & 1)), stride, coef);
    }
}

// Luma residual of an inter or intra 16x16 macroblock, quadrant by quadrant; dc16 holds the dequantised
// DC of each block (raster order) for intra 16x16, else null.
void luma_residual(avcor_decoder* d, int list, const int16_t* dc16)
{
    uint8_t* dst = d->cache.dst[0];
    const int stride = d->cache.stride[0];
    const dequant_row r = dequant_for(d, list, d->qp);
    const uint8_t* nnz = d->cache.nnz;
#if AVCOR_HAVE_SIMD
    if (r.simd) {
        // The blocks with levels, as the parser marked them in levels_written; a whole block whose one level
        // is the DC only adds it.
        alignas(16) int16_t dcr[16];
        if (!dc16) memset(dcr, 0, sizeof dcr);
        int coded = 0;
        for (uint32_t m = d->levels_written & 0xffffu; m; m &= m - 1) {
            const int b = __builtin_ctz(m);
            const int i = block_x[b] + 4 * block_y[b];
            if (!dc16 && nnz[avcor_block_cache_index[b]] == 1 && d->luma[b][0]) dcr[i] = dequant_one(r, d->luma[b][0], 0);
            else coded |= 1 << i;
        }
        avcor_add16x16_levels_sse2(dst, stride, d->luma[0], r.m, dc16 ? 1 : 0, r.qp, dc16 ? dc16 : dcr, coded);
        return;
    }
#endif
    for (int q = 0; q < 4; q++) {
        const int32_t* levels[4];
        int count[4];
        int16_t dc[4];
        int any = 0;
        for (int i = 0; i < 4; i++) {
            const int b = 4 * q + i;
            levels[i] = d->luma[b];
            count[i] = nnz[avcor_block_cache_index[b]];
            any |= count[i];
            if (dc16) {
                dc[i] = dc16[block_x[b] + 4 * block_y[b]];
                any |= dc[i];
            }
        }
        if (!any) continue;
        uint8_t* qdst = dst + 8 * ((q >> 1) * stride + (q & 1));
        add_quadrant(d, qdst, stride, levels, count, dc, dc16 ? 1 : 0, r);
    }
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
#if AVCOR_HAVE_SIMD
    if (has_sse2(d)) {
        // The parser marks exactly the AC blocks with levels in levels_written bits 16-23.
        avcor_add_chroma_levels_sse2(d->cache.dst[1], d->cache.dst[2], d->cache.stride[1], d->chroma_dc[0], d->chroma[0],
                                     d->dequant4[list][qpc % 6], qpc, d->levels_written >> 16 & 0xff);
        return;
    }
#endif
    const dequant_row r = dequant_for(d, list, qpc);
    const uint8_t* nnz = d->cache.nnz;
    for (int c = 0; c < 2; c++) {
        const int32_t* in = d->chroma_dc[c];
        alignas(16) int16_t dc[4] = {0, 0, 0, 0};
        int any = 0;
        if (in[0] | in[1] | in[2] | in[3]) {
            for (int i = 0; i < 4; i++) dc[i] = (int16_t)in[i];
            d->dct.idct2x2dc(dc);
            avcor_dequant_2x2_dc(dc, d->dequant4[list], qpc);
            any = dc[0] | dc[1] | dc[2] | dc[3];
        }
        const int32_t* levels[4];
        int count[4];
        for (int i = 0; i < 4; i++) {
            levels[i] = d->chroma[4 * c + i];
            count[i] = nnz[avcor_block_cache_index[16 + 4 * c + i]];
            any |= count[i];
        }
        if (any) add_quadrant(d, d->cache.dst[1 + c], d->cache.stride[1 + c], levels, count, dc, 1, r);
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
        const dequant_row r = dequant_for(d, DQ_INTRA_Y, d->qp);
        for (int b = 0; b < 16; b++) {
            predict_4x4(d, b, d->cache.intra_mode[avcor_block_cache_index[b]]);
            const int n = d->cache.nnz[avcor_block_cache_index[b]];
            if (!n) continue;
            uint8_t* bdst = dst + 4 * (block_y[b] * stride + block_x[b]);
            const int32_t* levels = d->luma[b];
            if (n == 1 && levels[0]) {
                add4x4_dc(d, bdst, stride, dequant_one(r, levels[0], 0));
                continue;
            }
#if AVCOR_HAVE_SIMD
            if (r.simd) {
                avcor_add4x4_levels_sse2(bdst, stride, levels, r.m, r.qp);
                continue;
            }
#endif
            alignas(16) int16_t coef[16];
            scatter(coef, levels, 0, r);
            d->dct.add4x4_idct(bdst, stride, coef);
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
