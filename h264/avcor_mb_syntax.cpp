// Macroblock layer with CAVLC entropy coding (ITU-T H.264 clause 7.3.5).
#include <string.h>
#include "avcor_decoder.h"

namespace {

// Table 9-4: coded_block_pattern codeNum to pattern, Intra_4x4 and Inter columns.
const uint8_t cbp_intra[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                               16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                               8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
// Indexed by the same codeNum as cbp_intra. The low four bits of an entry are the luma part, the
// bits above them the chroma part. Code 0 means nothing coded here, while for Intra_4x4 it gives
// 47, which is luma 15 and chroma 2.
const uint8_t cbp_inter[48] = {0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
                               14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
                               17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};

inline bool p_slice(const avcor_decoder* d)
{
    return d->sh.slice_type == AVCOR_SLICE_P || d->sh.slice_type == AVCOR_SLICE_SP;
}

void set_refs(avcor_decoder* d, int b8, int ref)
{
    // The cache is 8 entries wide and the macroblock's first entry is 12, so b8 = 3 gives e = 30
    // and fills 30, 31, 38 and 39, the bottom-right quarter.
    int e = 12 + 2 * (b8 & 1) + 16 * (b8 >> 1);
    d->cache.ref[e] = d->cache.ref[e + 1] = d->cache.ref[e + 8] = d->cache.ref[e + 9] = (int8_t)ref;
}

int read_ref(avcor_decoder* d, avcor_bitreader* br, int32_t* ref)
{
    // The form of the code depends on the largest index: a single inverted bit for two references,
    // Exp-Golomb for more. Callers skip this read when one reference is active, because the stream
    // then holds no bits for it.
    uint32_t v = avcor_bs_read_te(br, d->sh.num_ref_idx_l0_active - 1);
    if (v >= (uint32_t)d->sh.num_ref_idx_l0_active) return -1;
    *ref = (int32_t)v;
    return 0;
}

// mvd_l0 of both components; the standard bounds them to 16-bit quarter-sample values.
int read_mvd(avcor_bitreader* br, int32_t diff[2])
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Both codes from one 64-bit window (57 bits of data) when 8 bytes are left: the first of up to 31
    // bits, the second of up to 25 (12 leading zeros). The position cannot reach the end.
    const uint32_t byte = br->pos >> 3;
    if (br->size - byte >= 8) {
        uint64_t w;
        memcpy(&w, br->start + byte, 8);
        w = __builtin_bswap64(w) << (br->pos & 7);
        const uint32_t p = (uint32_t)(w >> 32);
        if (p >= 0x10000u) {
            const int lz = __builtin_clz(p);
            const uint32_t q = (uint32_t)((w << (2 * lz + 1)) >> 32);
            if (q >= 1u << 19) {
                const int lz2 = __builtin_clz(q);
                br->pos += (uint32_t)(2 * lz + 2 * lz2 + 2);
                // A code with lz leading zeros is 2 * lz + 1 bits long, and those bits read as a
                // number are its value plus one: 00101 has lz = 2 and gives 5 - 1 = 4, which maps
                // to -2.
                diff[0] = avcor_se_of_ue((p >> (31 - 2 * lz)) - 1u);
                diff[1] = avcor_se_of_ue((q >> (31 - 2 * lz2)) - 1u);
                return diff[0] < -32768 || diff[0] > 32767 ? -1 : 0;  // the second has at most 12 bits
            }
        }
    }
#endif
    // Also reached when the window held a code too long for it. br->pos has not moved in that
    // case, so both codes are read again from the first bit.
    for (int i = 0; i < 2; i++) {
        diff[i] = avcor_bs_read_se(br);
        if (diff[i] < -32768 || diff[i] > 32767) return -1;
    }
    return 0;
}

}  // namespace

int avcor_mb_read_cabac(void) { return -1; }

static int avcor_mb_type_read(avcor_decoder* d, avcor_bitreader* br)
{
    uint32_t t = avcor_bs_read_ue(br);
    if (d->sh.slice_type == AVCOR_SLICE_P) {
        if (t < 5) {
            static const int8_t parts[4] = {AVCOR_PART_16x16, AVCOR_PART_16x8, AVCOR_PART_8x16, AVCOR_PART_8x8};
            d->mb_type = t < 3 ? AVCOR_MB_P_L0 : AVCOR_MB_P_8x8;
            d->partition = parts[t < 3 ? t : 3];
            d->sub_type[0] = t == 4 ? 1 : 0;  // remembers P_8x8ref0 until the sub-macroblock prediction
            return 0;
        }
        // In a P slice the intra types follow the five inter ones: 5 becomes 0, Intra_4x4, and 23
        // becomes 18, an Intra_16x16 type.
        t -= 5;
    } else if (d->sh.slice_type != AVCOR_SLICE_I) {
        return -1;
    }
    if (t == 0) {
        d->mb_type = AVCOR_MB_I4x4;
        return 0;
    }
    if (t <= 24) {
        d->mb_type = AVCOR_MB_I16x16;
        // An Intra_16x16 type carries its mode and its coded block pattern. For t = 18: mode 17 %
        // 4 = 1, chroma 17 / 4 = 4 and 4 % 3 = 1, and luma 15 because 18 >= 13.
        d->i16_mode = (int32_t)((t - 1) % 4);
        d->cbp_chroma = (int32_t)(((t - 1) / 4) % 3);
        d->cbp_luma = t >= 13 ? 15 : 0;
        return 0;
    }
    return -1;  // I_PCM and anything above
}

static int avcor_mb_intra_modes_read(avcor_decoder* d, avcor_bitreader* br)
{
    if (d->mb_type == AVCOR_MB_I4x4) {
        // Eight modes take at most 32 bits: one peek for each half.
        for (int half = 0; half < 16; half += 8) {
            uint32_t p = avcor_bs_peek(br), used = 0;
            for (int b = half; b < half + 8; b++) {
                const int pred = avcor_mb_predict_intra4x4_mode(d, b);
                int mode;
                if (p >> 31) {
                    mode = pred;
                    p <<= 1;
                    used += 1;
                } else {
                    const int rem = (int)((p >> 28) & 7);
                    // The predicted mode has its own one-bit code, so the three bits skip over it:
                    // with pred = 2, rem 1 stays 1 and rem 2 becomes 3. That is how eight values
                    // reach nine modes.
                    mode = rem < pred ? rem : rem + 1;
                    p <<= 4;
                    used += 4;
                }
                // Stored before the next block is handled, since later blocks are predicted from
                // the modes of their left and upper neighbours.
                d->cache.intra_mode[avcor_block_cache_index[b]] = (int8_t)mode;
            }
            avcor_bs_skip(br, used);
        }
    }
    uint32_t c = avcor_bs_read_ue(br);
    if (c > 3) return -1;
    d->chroma_mode = (int32_t)c;
    return 0;
}

static int avcor_mb_pred_read(avcor_decoder* d, avcor_bitreader* br)
{
    const int n = d->partition == AVCOR_PART_16x16 ? 1 : 2;
    int32_t ref[2] = {0, 0};
    if (d->sh.num_ref_idx_l0_active >= 2) {
        for (int i = 0; i < n; i++)
            if (read_ref(d, br, &ref[i]) < 0) return -1;
    }
    // The macroblock's four cache rows (12, 20, 28, 36) written whole: 16x8 splits them top and bottom,
    // 8x16 left and right.
    const bool h = d->partition == AVCOR_PART_16x8, v = d->partition == AVCOR_PART_8x16;
    const int8_t a = (int8_t)ref[0], b = (int8_t)ref[1];
    // With references 1 and 2, 16x8 gives rows 1 1 1 1 above 2 2 2 2, and 8x16 gives 1 1 2 2 in
    // all four rows. For 16x16 the three values fall back to a.
    const int8_t tr = v ? b : a, bl = h ? b : a, bq = h || v ? b : a;
    const int8_t top[4] = {a, a, tr, tr}, bottom[4] = {bl, bl, bq, bq};
    int8_t* const c = d->cache.ref;
    memcpy(c + 12, top, 4);
    memcpy(c + 20, top, 4);
    memcpy(c + 28, bottom, 4);
    memcpy(c + 36, bottom, 4);
    for (int i = 0; i < n; i++) {
        int32_t diff[2];
        if (read_mvd(br, diff) < 0) return -1;
        // The reference indices are in the cache by now, as vector prediction depends on them.
        // Each vector is stored before the next is read because the second partition may be
        // predicted from the first.
        avcor_mb_mv_store(d, i, diff);
    }
    return 0;
}

static int avcor_sub_mb_pred_read(avcor_decoder* d, avcor_bitreader* br)
{
    static const int8_t sub_parts[4] = {AVCOR_PART_SUB8x8, AVCOR_PART_8x4, AVCOR_PART_4x8, AVCOR_PART_4x4};
    // Must be taken before the loop below, which overwrites sub_type[0] with the first
    // sub-macroblock's partition.
    const bool ref0 = d->sub_type[0] == 1;
    for (int i = 0; i < 4; i++) {
        uint32_t t = avcor_bs_read_ue(br);
        if (t > 3) return -1;
        d->sub_type[i] = sub_parts[t];
    }
    int32_t ref[4] = {0, 0, 0, 0};
    // P_8x8ref0 has no reference indices in the stream, so all four stay 0.
    if (!ref0 && d->sh.num_ref_idx_l0_active >= 2) {
        for (int i = 0; i < 4; i++)
            if (read_ref(d, br, &ref[i]) < 0) return -1;
    }
    for (int i = 0; i < 4; i++) set_refs(d, i, ref[i]);
    for (int i = 0; i < 4; i++) {
        int n = d->sub_type[i] == AVCOR_PART_SUB8x8 ? 1 : d->sub_type[i] == AVCOR_PART_4x4 ? 4 : 2;
        for (int j = 0; j < n; j++) {
            int32_t diff[2];
            if (read_mvd(br, diff) < 0) return -1;
            avcor_sub_mb_mv_store(d, i, j, diff);
        }
    }
    return 0;
}

int avcor_mb_read_cavlc(avcor_decoder* d, avcor_bitreader* br)
{
    // A skip_run of -1 means that the run is still to be read. A run above 0 ends the call with no
    // macroblock parsed, and a run of 0 goes straight on to the macroblock that follows it.
    if (p_slice(d) && d->skip_run == -1) {
        uint32_t run = avcor_bs_read_ue(br);
        uint32_t left = (uint32_t)(d->mb_count - d->cache.addr);
        if (run > left) return -1;
        d->skip_run = (int32_t)run;
        if (run > 0) return 0;
    }
    // Cleared before the type is read, because an Intra_16x16 type sets both fields itself and
    // skips the coded_block_pattern below.
    d->cbp_luma = d->cbp_chroma = 0;
    if (avcor_mb_type_read(d, br) < 0) return -1;
    if (d->mb_type == AVCOR_MB_I4x4 || d->mb_type == AVCOR_MB_I16x16) {
        if (avcor_mb_intra_modes_read(d, br) < 0) return -1;
    } else if (d->mb_type == AVCOR_MB_P_8x8) {
        if (avcor_sub_mb_pred_read(d, br) < 0) return -1;
    } else {
        if (avcor_mb_pred_read(d, br) < 0) return -1;
    }
    if (d->mb_type != AVCOR_MB_I16x16) {
        uint32_t code = avcor_bs_read_ue(br);
        if (code >= 48) return -1;
        int cbp = d->mb_type == AVCOR_MB_I4x4 ? cbp_intra[code] : cbp_inter[code];
        d->cbp_luma = cbp & 15;
        d->cbp_chroma = cbp >> 4;
        // Without coefficients the stream has no mb_qp_delta. Intra_16x16 does not come this way:
        // its delta and DC levels are present even when the pattern is 0.
        if (!cbp) {
            d->qp = d->running_qp;
            avcor_nnz_zero_pairs(d->cache.nnz, 0, 12);
            return 0;
        }
    }
    int32_t delta = avcor_bs_read_se(br);
    if (delta < -26 || delta > 25) return -1;
    // running_qp is 0-51: the sum is -26 to 76, one wrap at most.
    int32_t qp = d->running_qp + delta;
    // Wraps modulo 52: 50 + 5 = 55 becomes 3, and 3 - 10 = -7 becomes 45. The result is also the
    // base for the next macroblock's delta.
    qp += qp < 0 ? 52 : 0;
    qp -= qp >= 52 ? 52 : 0;
    d->qp = qp;
    d->running_qp = d->qp;
    return avcor_mb_residual_read(d, br);
}
