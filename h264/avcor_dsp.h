// Processing-function tables of the decoder: intra predictors, block measures, transforms, residual
// reconstruction, motion compensation, half-sample planes, (de)quantisation and deblocking, plus CPU
// detection. Each table is filled once at open from cpu_flags by its init function, the only place that
// knows the SIMD forms: portable forms first, then those the flags allow. Every slot has a portable form,
// and every SIMD form gives bit-identical results to its portable twin for every input of its documented
// domain. The decoding calls every form through a table.
#pragma once
#include <stdint.h>
#include "avcor.h"

#ifdef __cplusplus
extern "C" {
#endif

struct avcor_frame;

// ---- CPU features (avcor_cpu.cpp) -------------------------------------------------------------------
uint32_t avcor_cpu_detect(void);
int avcor_cpu_cpuid_test(void);
void avcor_cpu_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
// EMMS when cpu_flags & 0x33 (MMX, MMXEXT, 3DNow! or 32): the caller never gets the FPU in MMX state.
void avcor_cpu_restore(uint32_t cpu_flags);
void avcor_cpu_emms(void);

// ---- Intra prediction (avcor_predict.cpp) -----------------------------------------------------------
// src points at the block's top-left sample; neighbours are read in place around it.
typedef void (*avcor_predict_fn)(uint8_t* src, int stride);
typedef void (*avcor_predict8x8_fn)(uint8_t* src, int stride, int flags);

enum {
    AVCOR_I16_V = 0, AVCOR_I16_H, AVCOR_I16_DC, AVCOR_I16_PLANE, AVCOR_I16_DC_LEFT, AVCOR_I16_DC_TOP, AVCOR_I16_DC_128,
    AVCOR_I16_SLOTS
};
enum {
    AVCOR_ICH_DC = 0, AVCOR_ICH_H, AVCOR_ICH_V, AVCOR_ICH_PLANE, AVCOR_ICH_DC_LEFT, AVCOR_ICH_DC_TOP, AVCOR_ICH_DC_128,
    AVCOR_ICH_SLOTS
};
enum {
    AVCOR_I4_V = 0, AVCOR_I4_H, AVCOR_I4_DC, AVCOR_I4_DDL, AVCOR_I4_DDR, AVCOR_I4_VR, AVCOR_I4_HD, AVCOR_I4_VL,
    AVCOR_I4_HU, AVCOR_I4_DC_LEFT, AVCOR_I4_DC_TOP, AVCOR_I4_DC_128, AVCOR_I4_SLOTS
};
// Neighbour flags of the 8x8 predictors.
enum { AVCOR_I8_TOPRIGHT = 4, AVCOR_I8_TOPLEFT = 8 };

typedef struct avcor_predict_16x16_table { avcor_predict_fn slot[AVCOR_I16_SLOTS]; } avcor_predict_16x16_table;
typedef struct avcor_predict_chroma_table { avcor_predict_fn slot[AVCOR_ICH_SLOTS]; } avcor_predict_chroma_table;
typedef struct avcor_predict_4x4_table { avcor_predict_fn slot[AVCOR_I4_SLOTS]; } avcor_predict_4x4_table;
typedef struct avcor_predict_8x8_table { avcor_predict8x8_fn slot[AVCOR_I4_SLOTS]; } avcor_predict_8x8_table;

void avcor_predict_16x16_init(uint32_t cpu_flags, avcor_predict_16x16_table* t);
void avcor_predict_chroma_init(uint32_t cpu_flags, avcor_predict_chroma_table* t);
void avcor_predict_4x4_init(uint32_t cpu_flags, avcor_predict_4x4_table* t);
void avcor_predict_8x8_init(uint32_t cpu_flags, avcor_predict_8x8_table* t);

void avcor_predict_16x16_v(uint8_t* src, int stride);
void avcor_predict_16x16_h(uint8_t* src, int stride);
void avcor_predict_16x16_dc(uint8_t* src, int stride);
void avcor_predict_16x16_plane(uint8_t* src, int stride);
void avcor_predict_16x16_dc_left(uint8_t* src, int stride);
void avcor_predict_16x16_dc_top(uint8_t* src, int stride);
void avcor_predict_16x16_dc_128(uint8_t* src, int stride);
void avcor_predict_chroma_dc(uint8_t* src, int stride);
void avcor_predict_chroma_h(uint8_t* src, int stride);
void avcor_predict_chroma_v(uint8_t* src, int stride);
void avcor_predict_chroma_plane(uint8_t* src, int stride);
void avcor_predict_chroma_dc_left(uint8_t* src, int stride);
void avcor_predict_chroma_dc_top(uint8_t* src, int stride);
void avcor_predict_chroma_dc_128(uint8_t* src, int stride);
void avcor_predict_4x4_v(uint8_t* src, int stride);
void avcor_predict_4x4_h(uint8_t* src, int stride);
void avcor_predict_4x4_dc(uint8_t* src, int stride);
void avcor_predict_4x4_ddl(uint8_t* src, int stride);
void avcor_predict_4x4_ddr(uint8_t* src, int stride);
void avcor_predict_4x4_vr(uint8_t* src, int stride);
void avcor_predict_4x4_hd(uint8_t* src, int stride);
void avcor_predict_4x4_vl(uint8_t* src, int stride);
void avcor_predict_4x4_hu(uint8_t* src, int stride);
void avcor_predict_4x4_dc_left(uint8_t* src, int stride);
void avcor_predict_4x4_dc_top(uint8_t* src, int stride);
void avcor_predict_4x4_dc_128(uint8_t* src, int stride);

// ---- Pixel comparison (avcor_pixel.cpp) -------------------------------------------------------------
// Measures of (first - second); sizes in slot order 16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4.
typedef int (*avcor_pixel_cmp_fn)(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);
enum { AVCOR_PIXEL_16x16 = 0, AVCOR_PIXEL_16x8, AVCOR_PIXEL_8x16, AVCOR_PIXEL_8x8, AVCOR_PIXEL_8x4, AVCOR_PIXEL_4x8,
       AVCOR_PIXEL_4x4, AVCOR_PIXEL_SIZES };
typedef struct avcor_pixel_table {
    avcor_pixel_cmp_fn sad[AVCOR_PIXEL_SIZES];   // slots 0-6
    avcor_pixel_cmp_fn ssd[AVCOR_PIXEL_SIZES];   // slots 7-13
    avcor_pixel_cmp_fn satd[AVCOR_PIXEL_SIZES];  // slots 14-20
    avcor_pixel_cmp_fn sa8d[4];                  // slots 21-24: 16x16, 16x8, 8x16, 8x8
} avcor_pixel_table;
void avcor_pixel_init(uint32_t cpu_flags, avcor_pixel_table* t);
int avcor_pixel_satd_wxh(const uint8_t* a, int stride_a, const uint8_t* b, int stride_b, int width, int height);

// ---- Transforms (avcor_dct.cpp) ---------------------------------------------------------------------
// Coefficient blocks are signed 16-bit, raster order; groups are blocks one after the other.
typedef struct avcor_dct_table {
    void (*sub4x4_dct)(int16_t dct[16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);      // 0
    void (*add4x4_idct)(uint8_t* dst, int stride, int16_t dct[16]);                                             // 1
    void (*sub8x8_dct)(int16_t dct[4 * 16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);  // 2
    void (*add8x8_idct)(uint8_t* dst, int stride, int16_t dct[4 * 16]);                                         // 3
    void (*sub16x16_dct)(int16_t dct[16 * 16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);  // 4
    void (*add16x16_idct)(uint8_t* dst, int stride, int16_t dct[16 * 16]);                                      // 5
    void (*sub8x8_dct8)(int16_t dct[64], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);     // 6
    void (*add8x8_idct8)(uint8_t* dst, int stride, int16_t dct[64]);                                            // 7
    void (*sub16x16_dct8)(int16_t dct[4 * 64], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);  // 8
    void (*add16x16_idct8)(uint8_t* dst, int stride, int16_t dct[4 * 64]);                                      // 9
    void (*dct4x4dc)(int16_t d[16]);                                                                            // 10
    void (*idct4x4dc)(int16_t d[16]);                                                                           // 11
    void (*dct2x2dc)(int16_t d[4]);                                                                             // 12
    void (*idct2x2dc)(int16_t d[4]);                                                                            // 13
} avcor_dct_table;
void avcor_dct_init(uint32_t cpu_flags, avcor_dct_table* t);

void avcor_sub4x4_dct(int16_t dct[16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);
void avcor_add4x4_idct(uint8_t* dst, int stride, int16_t dct[16]);
void avcor_sub8x8_dct(int16_t dct[4 * 16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);
void avcor_add8x8_idct(uint8_t* dst, int stride, int16_t dct[4 * 16]);
void avcor_sub16x16_dct(int16_t dct[16 * 16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);
void avcor_add16x16_idct(uint8_t* dst, int stride, int16_t dct[16 * 16]);
void avcor_sub8x8_dct8(int16_t dct[64], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);
void avcor_add8x8_idct8(uint8_t* dst, int stride, int16_t dct[64]);
void avcor_sub16x16_dct8(int16_t dct[4 * 64], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b);
void avcor_add16x16_idct8(uint8_t* dst, int stride, int16_t dct[4 * 64]);
void avcor_dct4x4dc(int16_t d[16]);
void avcor_idct4x4dc(int16_t d[16]);
void avcor_dct2x2dc(int16_t d[4]);

// ---- Residual reconstruction from the parser's levels (avcor_recon.cpp) -----------------------------
// DC-only blocks (dc: the dequantised DC, wrapped to 16 bits; the 8x8 form takes its four blocks in raster
// order). The levels forms take the parser's levels (scan order, int32, their low 16 bits counting),
// scale them as dequant_4x4 with mult, the QP's multipliers in raster order (each below 32768), zig-zag
// them and add them as add4x4_idct. The 8x8 form adds four blocks in raster order: block j with bit j of
// coded from levels[j] (first 1: AC levels from scan position 1, the DC dc[j]), any other block holding
// only dc[j]. The 16x16 form in raster order of blocks: bit j of coded and dc[j] for raster block j, whose
// levels are the block of levels in the decoding order (8x8 quadrants, 4x4 blocks within). The chroma
// form does both planes of a macroblock: the 2x2 DC transforms of dc_levels (Cb then Cr) scaled with
// mult[0], then the AC blocks of levels (Cb 0-3, Cr 0-3, from scan position 1; bit j of coded for block j
// with levels) added with their DCs as the 8x8 form. clear_levels zeroes block i of blocks for each bit i
// of mask, so that the parser finds its level blocks zeroed again.
typedef void (*avcor_add4x4_dc_fn)(uint8_t* dst, int stride, int dc);
typedef void (*avcor_add8x8_dc_fn)(uint8_t* dst, int stride, const int16_t dc[4]);
typedef void (*avcor_add4x4_levels_fn)(uint8_t* dst, int stride, const int32_t levels[16], const int32_t mult[16],
                                       int qp);
typedef void (*avcor_add8x8_levels_fn)(uint8_t* dst, int stride, const int32_t* const levels[4], const int32_t mult[16],
                                       int first, int qp, const int16_t dc[4], int coded);
typedef void (*avcor_add16x16_levels_fn)(uint8_t* dst, int stride, const int32_t levels[16 * 16],
                                         const int32_t mult[16], int first, int qp, const int16_t dc[16], int coded);
typedef void (*avcor_add_chroma_levels_fn)(uint8_t* cb, uint8_t* cr, int stride, const int32_t dc_levels[8],
                                           const int32_t levels[8 * 16], const int32_t mult[16], int qp, int coded);
typedef void (*avcor_clear_levels_fn)(int32_t (*blocks)[16], uint32_t mask);
typedef struct avcor_recon_table {
    avcor_add4x4_dc_fn add4x4_dc;                  // 0
    avcor_add8x8_dc_fn add8x8_dc;                  // 1
    avcor_add4x4_levels_fn add4x4_levels;          // 2
    avcor_add8x8_levels_fn add8x8_levels;          // 3
    avcor_add16x16_levels_fn add16x16_levels;      // 4
    avcor_add_chroma_levels_fn add_chroma_levels;  // 5
    avcor_clear_levels_fn clear_levels;            // 6
} avcor_recon_table;
void avcor_recon_init(uint32_t cpu_flags, avcor_recon_table* t);

void avcor_add4x4_dc(uint8_t* dst, int stride, int dc);
void avcor_add8x8_dc(uint8_t* dst, int stride, const int16_t dc[4]);
void avcor_add4x4_levels(uint8_t* dst, int stride, const int32_t levels[16], const int32_t mult[16], int qp);
void avcor_add8x8_levels(uint8_t* dst, int stride, const int32_t* const levels[4], const int32_t mult[16], int first,
                         int qp, const int16_t dc[4], int coded);
void avcor_add16x16_levels(uint8_t* dst, int stride, const int32_t levels[16 * 16], const int32_t mult[16], int first,
                           int qp, const int16_t dc[16], int coded);
void avcor_add_chroma_levels(uint8_t* cb, uint8_t* cr, int stride, const int32_t dc_levels[8],
                             const int32_t levels[8 * 16], const int32_t mult[16], int qp, int coded);
void avcor_clear_levels(int32_t (*blocks)[16], uint32_t mask);

// ---- Motion compensation (avcor_mc.cpp) -------------------------------------------------------------
// planes: full, horizontal, vertical and centre half-sample luma planes at the block's position.
typedef void (*avcor_mc_luma_fn)(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int dst_stride,
                                 int mvx, int mvy, int width, int height);
typedef uint8_t* (*avcor_get_ref_fn)(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int* dst_stride,
                                     int mvx, int mvy, int width, int height);
typedef void (*avcor_mc_chroma_fn)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy,
                                   int width, int height);
// Cb and Cr of one block (same vector, same strides), as mc_chroma on each.
typedef void (*avcor_mc_chroma2_fn)(const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u,
                                    uint8_t* dst_v, int dst_stride, int mvx, int mvy, int width, int height);
typedef void (*avcor_pixel_avg_fn)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride);
typedef void (*avcor_pixel_avg_weight_fn)(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int weight);
// Average sizes in slot order: 16x16, 16x8, 8x16, 8x8, 8x4, 4x8, 4x4, 4x2, 2x4, 2x2.
enum { AVCOR_AVG_SIZES = 10 };
typedef struct avcor_mc_table {
    avcor_mc_luma_fn mc_luma;                             // 0
    avcor_get_ref_fn get_ref;                             // 1
    avcor_mc_chroma_fn mc_chroma;                         // 2
    avcor_pixel_avg_fn avg[AVCOR_AVG_SIZES];              // 3-12
    avcor_pixel_avg_weight_fn avg_weight[AVCOR_AVG_SIZES];  // 13-22
    avcor_mc_chroma2_fn mc_chroma2;                       // 23
} avcor_mc_table;
void avcor_mc_init(uint32_t cpu_flags, avcor_mc_table* t);

void avcor_mc_luma(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy,
                   int width, int height);
uint8_t* avcor_get_ref(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int* dst_stride, int mvx, int mvy,
                       int width, int height);
void avcor_mc_chroma(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy, int width,
                     int height);
void avcor_mc_chroma2(const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u, uint8_t* dst_v,
                      int dst_stride, int mvx, int mvy, int width, int height);

// The one or two luma sources of a quarter-sample vector; returns how many (1: copy, 2: average). The
// correction c picks the diagonal pairs of the positions (1,1), (3,1), (1,3) and (3,3).
typedef struct avcor_luma_sources { const uint8_t* src[2]; } avcor_luma_sources;
static inline int avcor_luma_select(const uint8_t* const planes[4], int stride, int mvx, int mvy,
                                    avcor_luma_sources* s)
{
    const int c = ((mvx & mvy & 1) && ((mvx ^ mvy) & 2)) ? 1 : 0;
    int hx = mvx >> 1, hy = (mvy + 1 - c) >> 1;
    s->src[0] = planes[(hx & 1) + 2 * (hy & 1)] + (hy >> 1) * stride + (hx >> 1);
    if (!((mvx | mvy) & 1)) return 1;
    hx = (mvx + 1) >> 1;
    hy = (mvy + c) >> 1;
    s->src[1] = planes[(hx & 1) + 2 * (hy & 1)] + (hy >> 1) * stride + (hx >> 1);
    return 2;
}

// ---- Half-sample planes (avcor_halfpel.cpp) ---------------------------------------------------------
// planes: the horizontal, vertical and centre planes over an area (width a multiple of 16) from the luma
// source at the same offset; reads source rows -2 .. height + 2 and columns -8 .. width + 7.
typedef void (*avcor_halfpel_planes_fn)(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, int dst_stride,
                                        const uint8_t* src, int src_stride, int width, int height);
// filter_h, filter_v: one plane (horizontal or vertical half samples) over a block of any size, for
// motion compensation that reads few of them.
typedef void (*avcor_halfpel_filter_fn)(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                                        int height);
typedef struct avcor_halfpel_table {
    avcor_halfpel_planes_fn planes;    // 0
    avcor_halfpel_filter_fn filter_h;  // 1
    avcor_halfpel_filter_fn filter_v;  // 2
} avcor_halfpel_table;
void avcor_halfpel_init(uint32_t cpu_flags, avcor_halfpel_table* t);
void avcor_halfpel_planes(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, int dst_stride, const uint8_t* src,
                          int src_stride, int width, int height);
// Fills the three planes of a completed frame over its picture, 8 columns of border on each side and
// rows -3 .. height + 1 (the rows beyond equal those two: avcor_frame_expand_border_halfpel copies them);
// the luma border must already be replicated.
void avcor_frame_halfpel_filter(const avcor_halfpel_table* t, struct avcor_frame* frame);
void avcor_halfpel_filter_h(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height);
void avcor_halfpel_filter_v(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height);
void avcor_halfpel_filter_c(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width, int height);

// ---- Dequantisation and quantisation (avcor_quant.cpp) ----------------------------------------------
typedef struct avcor_quant_table {
    void (*quant_8x8)(int16_t dct[64], const int32_t mf[64], int shift, int bias);  // 0
    void (*quant_4x4)(int16_t dct[16], const int32_t mf[16], int shift, int bias);  // 1
    void (*quant_4x4_dc)(int16_t dct[16], int mf, int shift, int bias);             // 2
    void (*quant_2x2_dc)(int16_t dct[4], int mf, int shift, int bias);              // 3
    void (*dequant_4x4)(int16_t dct[16], const int32_t matrix[6][16], int qp);      // 4
    void (*dequant_8x8)(int16_t dct[64], const int32_t matrix[6][64], int qp);      // 5
} avcor_quant_table;
// Fills the table as at open, when every forward multiplier is still 0.
void avcor_quant_init(uint32_t cpu_flags, avcor_quant_table* t);
// The full choice of quantiser cores by the largest 8x8, 4x4 and DC forward multipliers.
void avcor_quant_select(uint32_t cpu_flags, avcor_quant_table* t, int32_t max8, int32_t max4, int32_t max_dc);

void avcor_quant_8x8(int16_t dct[64], const int32_t mf[64], int shift, int bias);
void avcor_quant_4x4(int16_t dct[16], const int32_t mf[16], int shift, int bias);
void avcor_quant_4x4_dc(int16_t dct[16], int mf, int shift, int bias);
void avcor_quant_2x2_dc(int16_t dct[4], int mf, int shift, int bias);
// (c x M + round) >> shift saturates to 16 bits whenever the scale shifts right (q < 4, 8x8: q < 6); a left
// shift keeps the 16-bit product. Only conforming streams stay in range; the rule makes every form agree.
void avcor_dequant_4x4(int16_t dct[16], const int32_t matrix[6][16], int qp);
void avcor_dequant_8x8(int16_t dct[64], const int32_t matrix[6][64], int qp);
void avcor_dequant_4x4_dc(int16_t dct[16], const int32_t matrix[6][16], int qp);
void avcor_dequant_2x2_dc(int16_t dct[4], const int32_t matrix[6][16], int qp);

// ---- Deblocking edge filters (avcor_deblock_filter.cpp) ---------------------------------------------
// pix points at the first q0 sample; "v" filters a horizontal edge, "h" a vertical one. An alpha or beta of 0
// (or below) filters nothing, as the standard's |a - b| < 0 never holds.
typedef void (*avcor_deblock_fn)(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
typedef void (*avcor_deblock_intra_fn)(uint8_t* pix, int stride, int alpha, int beta);

// Boundary strengths of the 32 luma edge segments of an inter macroblock, from the picture-wide syntax
// arrays the slice loop saved.
typedef struct avcor_bs_input {
    const uint8_t* nz;       // 16 luma non-zero counts of the macroblock, raster order
    const uint8_t* nz_left;  // those of the left and top neighbours (the macroblock's own when absent)
    const uint8_t* nz_top;
    const int16_t (*mv)[2];  // first 4x4 block of the macroblock in the picture's vector grid
    const int32_t* ref;      // first 8x8 block in the picture's reference-serial grid
    int32_t mv_stride, ref_stride;
    int32_t left, top;       // edges to the neighbours filtered: the edge-0 strengths are 0 otherwise
} avcor_bs_input;
// bs[16 * dir + 4 * e + i]: segment i of edge e, dir 0 the vertical edges (e = column), 1 the horizontal
// ones; values 0-2 (coefficients 2, vector or reference change 1). Returns the mask of non-zero entries
// (bit = index into bs), which callers use to skip whole edges or macroblocks.
typedef uint32_t (*avcor_deblock_strengths_fn)(const avcor_bs_input* in, uint8_t bs[32]);

// Thresholds of the edges between two macroblocks (or inside one).
typedef struct avcor_edge_params {
    int32_t alpha, beta, calpha, cbeta;
    int8_t tc0[4];  // luma tc0 by strength 0-3 (-1: segment left alone)
    int8_t ctc[4];  // chroma tc by strength (0: left alone)
} avcor_edge_params;
// The edges of one macroblock, vertical ones first, each in order: luma and, on the even edges, chroma.
// dst: the macroblock's first sample in each plane (Cb and Cr of one stride); bs and mask as the strengths
// give them, 4 on an outer edge for the strong filter; edges whose four mask bits are clear are left alone.
// par: left, top and inner edge thresholds, each read only when needed. fn: the table whose edge filters
// the portable form calls.
struct avcor_deblock_table;
typedef void (*avcor_deblock_mb_fn)(const struct avcor_deblock_table* fn, uint8_t* const dst[3], int luma_stride,
                                    int chroma_stride, const uint8_t bs[32], uint32_t mask,
                                    const avcor_edge_params* const par[3]);

typedef struct avcor_deblock_table {
    avcor_deblock_fn v_luma;                // 0
    avcor_deblock_fn h_luma;                // 1
    avcor_deblock_fn v_chroma;              // 2
    avcor_deblock_fn h_chroma;              // 3
    avcor_deblock_intra_fn v_luma_intra;    // 4
    avcor_deblock_intra_fn h_luma_intra;    // 5
    avcor_deblock_intra_fn v_chroma_intra;  // 6
    avcor_deblock_intra_fn h_chroma_intra;  // 7
    avcor_deblock_strengths_fn strengths;   // 8
    avcor_deblock_mb_fn mb;                 // 9
} avcor_deblock_table;
void avcor_deblock_init(uint32_t cpu_flags, avcor_deblock_table* t);

void avcor_deblock_v_luma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_h_luma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_v_chroma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_h_chroma(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_v_luma_intra(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_h_luma_intra(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_v_chroma_intra(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_h_chroma_intra(uint8_t* pix, int stride, int alpha, int beta);

// ---- Table descriptions (avcor_dsp_slots.cpp) -------------------------------------------------------
// Every table with its init function and every slot by name, offset, call form and block size, so that a
// check can fill each table under any flags and compare every slot with its portable form without
// knowing the slots itself. The slots of a table cover it without gaps.
enum avcor_slot_kind {
    AVCOR_SLOT_PREDICT, AVCOR_SLOT_PREDICT8x8, AVCOR_SLOT_PIXEL_CMP, AVCOR_SLOT_SUB_DCT, AVCOR_SLOT_ADD_IDCT,
    AVCOR_SLOT_DC_TRANSFORM, AVCOR_SLOT_ADD4x4_DC, AVCOR_SLOT_ADD8x8_DC, AVCOR_SLOT_ADD4x4_LEVELS,
    AVCOR_SLOT_ADD8x8_LEVELS, AVCOR_SLOT_ADD16x16_LEVELS, AVCOR_SLOT_ADD_CHROMA_LEVELS, AVCOR_SLOT_MC_LUMA,
    AVCOR_SLOT_GET_REF, AVCOR_SLOT_MC_CHROMA, AVCOR_SLOT_MC_CHROMA2, AVCOR_SLOT_AVG, AVCOR_SLOT_AVG_WEIGHT,
    AVCOR_SLOT_HALFPEL_PLANES, AVCOR_SLOT_HALFPEL_FILTER, AVCOR_SLOT_QUANT, AVCOR_SLOT_QUANT_DC, AVCOR_SLOT_DEQUANT, AVCOR_SLOT_DEBLOCK,
    AVCOR_SLOT_DEBLOCK_INTRA, AVCOR_SLOT_DEBLOCK_STRENGTHS, AVCOR_SLOT_DEBLOCK_MB, AVCOR_SLOT_CLEAR_LEVELS
};
typedef struct avcor_slot_info {
    const char* name;
    uint32_t offset;  // bytes into the table
    int32_t kind;     // avcor_slot_kind
    int32_t width, height;  // block size, or (n, 0) for n coefficients or blocks; 0 where it does not apply
} avcor_slot_info;
typedef struct avcor_table_info {
    const char* name;
    uint32_t size;  // bytes
    void (*init)(uint32_t cpu_flags, void* table);
    const avcor_slot_info* slots;
    int32_t slot_count;
} avcor_table_info;
// The tables, *count of them.
const avcor_table_info* avcor_dsp_tables(int* count);

#ifdef __cplusplus
}
#endif
