// The decoder context and the steps that the NAL dispatch runs.
#pragma once
#include <stdint.h>
#include <string.h>
#include "avcor.h"
#include "avcor_bitreader.h"
#include "avcor_dsp.h"
#include "avcor_frame.h"
#include "avcor_mb_cache.h"
#include "avcor_params_sets.h"
#include "avcor_slice_header.h"

// Deblocking parameters of one slice, kept per slice of the picture.
typedef struct avcor_slice_info {
    int8_t disable_deblocking_filter_idc;
    int8_t alpha_offset;  // FilterOffsetA (2 x slice_alpha_c0_offset_div2)
    int8_t beta_offset;   // FilterOffsetB
    int8_t chroma_qp_index_offset;
} avcor_slice_info;

enum { AVCOR_NO_SLICE = 0xffff };

struct avcor_decoder {
    avcor_params params;

    int32_t nal_unit_type, nal_ref_idc;
    int32_t skip_run;  // -1 none read, 0 used up, above 0 macroblocks still to skip

    avcor_sps sps[AVCOR_MAX_SPS];
    avcor_pps pps[AVCOR_MAX_PPS];
    const avcor_sps* active_sps;
    const avcor_pps* active_pps;
    // Snapshot of the active sequence: a rewritten SPS slot never changes what the store was built for.
    int32_t seq_width_mbs, seq_height_mbs, seq_num_ref_frames;

    int32_t picture_complete;
    avcor_picture* picture;

    int32_t dequant4[4][6][16];
    int32_t dequant8[2][6][64];
    int32_t quant4[4][6][16];
    int32_t quant8[2][6][64];

    avcor_slice_header sh;

    // Frame store: every frame of the sequence; cur is the one being decoded.
    avcor_frame* frames[AVCOR_MAX_REFS + 1];
    int32_t frame_count;
    avcor_frame* cur;
    avcor_frame* list0[AVCOR_MAX_REFS];
    int32_t list0_count, list1_count;
    int32_t max_refs;                 // Max(num_ref_frames, 1)
    int32_t max_long_term_frame_idx;  // -1: no long-term frame indices
    int32_t frame_serial;

    // Picture in progress.
    int32_t pic_mbs_decoded;
    int32_t pic_slice_count;
    int32_t pic_is_idr, pic_idr_pic_id, pic_nal_ref_idc;
    avcor_slice_header pic_sh;  // header of the last slice of the picture (marking commands)

    int32_t mb_count, mb_width, b8_width, b4_width;

    int32_t luma_dc[16];
    int32_t chroma_dc[2][4];
    int32_t luma[16][16];
    int32_t chroma[8][16];
    uint32_t levels_written;  // blocks of the macroblock the residual wrote: bit = block index (0-23), bit 24 the DCs

    int32_t mv_min[2], mv_max[2];

    // Whether a completed picture's half-sample planes are made whole at once (the last P picture read
    // most of its reference's tiles) or as motion compensation asks for them.
    int32_t halfpel_whole;

    int32_t mb_type, partition, sub_type[4];
    int32_t cbp_luma, cbp_chroma;
    int32_t i16_mode, chroma_mode;
    int32_t qp, running_qp;
    int32_t slice_num;
    avcor_mb_cache cache;

    // Per-picture macroblock arrays of the sequence.
    int8_t* mb_types;
    int8_t* mb_qp;
    int8_t* mb_modes;       // 8 per macroblock: modes of blocks 10, 11, 14, 15, 5, 7, 13 (and 15)
    uint8_t* mb_nnz;        // 24 per macroblock: luma 4x4 blocks in raster order, then Cb and Cr 2x2 each
    int8_t* mb_ref;         // 4 per macroblock (list-0 index per 8x8 block)
    int32_t* mb_refpic;     // 4 per macroblock: serial of the referenced picture, -1 intra
    int16_t (*mb_mv)[2];    // 16 per macroblock
    uint8_t* mb_flat;       // 1 per macroblock: inter, one vector and reference, no luma coefficients
    // Two blocks of half-sample rows (horizontal, vertical) of AVCOR_HALFPEL_SCRATCH_ROWS rows of the luma
    // stride each, for the blocks whose half samples are made alone (avcor_mb_mc).
    uint8_t* halfpel_scratch;
    uint16_t* mb_slice;     // slice number of every macroblock of the picture, AVCOR_NO_SLICE when not decoded
    avcor_slice_info* slices;  // one per slice number

    avcor_predict_16x16_table predict_16x16;
    avcor_predict_chroma_table predict_chroma;
    avcor_predict_8x8_table predict_8x8;
    avcor_predict_4x4_table predict_4x4;
    avcor_pixel_table pixel;
    avcor_dct_table dct;
    avcor_recon_table recon;
    avcor_halfpel_table halfpel;
    avcor_mc_table mc;
    avcor_quant_table quant;
    avcor_deblock_table deblock;

    // Where the last slice's data ended, against its rbsp_stop_one_bit.
    uint32_t slice_end_pos, slice_stop_bit;

    // Test hook: when above 0, the allocation that brings it to 0 fails (frames and macroblock arrays).
    int32_t alloc_fail_countdown;

    // Optional trace of the parsed syntax (the decode tool prints it).
    void (*trace)(void* priv, const avcor_decoder* d, int event);
    void* trace_private;
};

enum { AVCOR_TRACE_SLICE = 1, AVCOR_TRACE_MB = 2, AVCOR_TRACE_SLICE_END = 3 };

// Frame store (avcor_frame.cpp).
void* avcor_decoder_malloc(avcor_decoder* d, size_t size);
avcor_frame* avcor_frame_new(avcor_decoder* d);
void avcor_frame_delete(avcor_frame* f);
void avcor_frame_expand_border(avcor_frame* f);
void avcor_plane_expand_border(uint8_t* plane, int stride, int lines, int border);
void avcor_frame_expand_border_halfpel(avcor_frame* f);
// Half-sample planes of a completed picture (avcor_frame_halfpel.cpp): made whole now, or left for
// avcor_frame_halfpel_fetch to make tile by tile (tiles tx0 .. tx1 of rows ty0 .. ty1) before
// motion compensation reads them; every tile it was asked for counts once in halfpel_tiles_read.
void avcor_frame_halfpel_start(const avcor_halfpel_table* t, avcor_frame* f, int whole);
void avcor_frame_halfpel_fetch(const avcor_halfpel_table* t, avcor_frame* f, int tx0, int ty0, int tx1, int ty1);
int avcor_mb_arrays_alloc(avcor_decoder* d);
void avcor_mb_arrays_free(avcor_decoder* d);
int avcor_ref_list_build(avcor_decoder* d);
int avcor_ref_list_reorder(avcor_decoder* d);
int avcor_ref_pic_marking(avcor_decoder* d);
void avcor_store_reset(avcor_decoder* d);

// Macroblock layer and residuals.
int avcor_mb_read_cavlc(avcor_decoder* d, avcor_bitreader* br);
int avcor_mb_read_cabac(void);
// The residual blocks of the macroblock that mb_type and the coded block pattern name, each into its level
// array in scan order; records every block's count in the cache (0 for those not coded) and, for blocks with
// levels, their bits in levels_written. 0 or -1.
int avcor_mb_residual_read(avcor_decoder* d, avcor_bitreader* br);
// One residual block (block index 0-23, or the luma or chroma DC) into coeffs in scan order; records its
// count in the cache and, when it has levels, its bit in levels_written. 0 or -1. The macroblock layer reads
// its blocks through avcor_mb_residual_read, which shares this block reader.
int avcor_cavlc_read_residual_block(avcor_decoder* d, avcor_bitreader* br, int block, int32_t* coeffs, int max_count);
// Zeroes the counts of blocks first, first + 1, ... (first even) two at a time: the blocks 2k and 2k + 1
// have neighbouring cache entries.
static inline void avcor_nnz_zero_pairs(uint8_t* nnz, int first, int pairs)
{
    for (int i = 0; i < pairs; i++) memset(nnz + avcor_block_cache_index[first + 2 * i], 0, 2);
}
enum { AVCOR_BLOCK_LUMA_DC = 24, AVCOR_BLOCK_CHROMA_DC = 25 };

// Reconstruction, motion compensation, deblocking.
int avcor_mb_decode(avcor_decoder* d);
void avcor_mb_decode_pskip(avcor_decoder* d);
void avcor_mb_mc(avcor_decoder* d);
void avcor_frame_deblock(avcor_decoder* d, int slice_type);

extern const uint8_t avcor_chroma_qp_table[52];

static inline int avcor_clip3(int lo, int hi, int v) { return v < lo ? lo : v > hi ? hi : v; }
