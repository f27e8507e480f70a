// SIMD forms of the processing functions (x86 only) and the helpers they share with the portable forms.
// Every form here is bit-identical to its portable twin; the tables install them by cpu_flags.
#pragma once
#include <stdint.h>
#include "avcor_dsp.h"

#if (defined(__i386__) || defined(__x86_64__)) && !defined(AVCOR_NO_SIMD)
#define AVCOR_HAVE_SIMD 1
#else
#define AVCOR_HAVE_SIMD 0
#endif

// On 32-bit Windows a thread may enter with a 4-byte aligned stack: every SIMD entry point realigns.
#if AVCOR_HAVE_SIMD && defined(__i386__)
#define AVCOR_SIMD_ENTRY __attribute__((force_align_arg_pointer))
#else
#define AVCOR_SIMD_ENTRY
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if AVCOR_HAVE_SIMD
// Quantisation
void avcor_dequant_4x4_mmx(int16_t dct[16], const int32_t matrix[6][16], int qp);
void avcor_dequant_8x8_mmx(int16_t dct[64], const int32_t matrix[6][64], int qp);
void avcor_dequant_4x4_sse2(int16_t dct[16], const int32_t matrix[6][16], int qp);
void avcor_dequant_8x8_sse2(int16_t dct[64], const int32_t matrix[6][64], int qp);

// Transforms
void avcor_add4x4_idct_mmx(uint8_t* dst, int stride, int16_t dct[16]);
void avcor_add8x8_idct_mmx(uint8_t* dst, int stride, int16_t dct[4 * 16]);
void avcor_add16x16_idct_mmx(uint8_t* dst, int stride, int16_t dct[16 * 16]);
void avcor_idct4x4dc_mmx(int16_t d[16]);
void avcor_add8x8_idct_sse2(uint8_t* dst, int stride, int16_t dct[4 * 16]);
void avcor_add16x16_idct_sse2(uint8_t* dst, int stride, int16_t dct[16 * 16]);
// Residual reconstruction
void avcor_add8x8_levels_sse2(uint8_t* dst, int stride, const int32_t* const levels[4], const int32_t mult[16],
                              int first, int qp, const int16_t dc[4], int coded);
void avcor_add4x4_levels_sse2(uint8_t* dst, int stride, const int32_t levels[16], const int32_t mult[16], int qp);
void avcor_add16x16_levels_sse2(uint8_t* dst, int stride, const int32_t levels[16 * 16], const int32_t mult[16],
                                int first, int qp, const int16_t dc[16], int coded);
void avcor_add_chroma_levels_sse2(uint8_t* cb, uint8_t* cr, int stride, const int32_t dc_levels[8],
                                  const int32_t levels[8 * 16], const int32_t mult[16], int qp, int coded);
void avcor_clear_levels_sse2(int32_t (*blocks)[16], uint32_t mask);
void avcor_add4x4_dc_sse2(uint8_t* dst, int stride, int dc);
void avcor_add8x8_dc_sse2(uint8_t* dst, int stride, const int16_t dc[4]);

// Motion compensation
void avcor_mc_luma_mmxext(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int dst_stride, int mvx,
                          int mvy, int width, int height);
uint8_t* avcor_get_ref_mmxext(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int* dst_stride, int mvx,
                              int mvy, int width, int height);
void avcor_mc_chroma_mmxext(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy,
                            int width, int height);
void avcor_mc_luma_sse2(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy,
                        int width, int height);
void avcor_mc_chroma_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy,
                          int width, int height);
void avcor_mc_chroma2_mmxext(const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u,
                             uint8_t* dst_v, int dst_stride, int mvx, int mvy, int width, int height);
void avcor_mc_chroma2_sse2(const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u, uint8_t* dst_v,
                           int dst_stride, int mvx, int mvy, int width, int height);
void avcor_mc_init_mmxext(avcor_mc_table* t);
void avcor_mc_init_sse2(avcor_mc_table* t);
// MMX/MMXEXT cores: copies (source first) and rounded averages of two sources into the destination.
void avcor_mc_copy_w4_mmx(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int height);
void avcor_mc_copy_w8_mmx(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int height);
void avcor_mc_copy_w16_mmx(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int height);
void avcor_pixel_avg_w4_mmxext(uint8_t* dst, int dst_stride, const uint8_t* a, int stride_a, const uint8_t* b,
                               int stride_b, int height);
void avcor_pixel_avg_w8_mmxext(uint8_t* dst, int dst_stride, const uint8_t* a, int stride_a, const uint8_t* b,
                               int stride_b, int height);
void avcor_pixel_avg_w16_mmxext(uint8_t* dst, int dst_stride, const uint8_t* a, int stride_a, const uint8_t* b,
                                int stride_b, int height);
void avcor_mc_chroma_core_mmxext(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int dx, int dy,
                                 int height, int width);

// Half-sample planes over a whole area, width a multiple of 16 (8 for the MMXEXT horizontal filter).
void avcor_halfpel_filter_h_mmxext(uint8_t* dst, int dst_stride, const uint8_t* src, int src_stride, int width,
                                   int height);
void avcor_halfpel_filter_vc_mmxext(uint8_t* dst_v, int stride_v, uint8_t* dst_c, int stride_c, const uint8_t* src,
                                    int src_stride, int width, int height);
void avcor_halfpel_planes_mmxext(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, int dst_stride, const uint8_t* src,
                                 int src_stride, int width, int height);
// One plane over a block of any size: eight columns at a time, the rest through the portable form.
void avcor_halfpel_filter_h_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                                 int height);
void avcor_halfpel_filter_v_sse2(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int width,
                                 int height);
// All three planes in one pass.
void avcor_halfpel_planes_sse2(uint8_t* dst_h, uint8_t* dst_v, uint8_t* dst_c, int dst_stride, const uint8_t* src,
                               int src_stride, int width, int height);

// Deblocking: every edge filter of the table in 16-bit lanes.
void avcor_deblock_v_luma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_h_luma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_v_chroma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_h_chroma_sse2(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_v_luma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_h_luma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_v_chroma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_h_chroma_intra_sse2(uint8_t* pix, int stride, int alpha, int beta);
uint32_t avcor_deblock_strengths_sse2(const avcor_bs_input* in, uint8_t bs[32]);
// The edges of a macroblock through the SSE2 filters, whatever fn holds.
void avcor_deblock_mb_sse2(const avcor_deblock_table* fn, uint8_t* const dst[3], int luma_stride, int chroma_stride,
                           const uint8_t bs[32], uint32_t mask, const avcor_edge_params* const par[3]);
void avcor_deblock_init_sse2(avcor_deblock_table* t);
// MMXEXT forms of slots 0-3, 6 and 7 (the bS 4 luma filters stay portable), four lines at a time.
void avcor_deblock_v_luma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_h_luma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_v_chroma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_h_chroma_mmxext(uint8_t* pix, int stride, int alpha, int beta, const int8_t tc0[4]);
void avcor_deblock_v_chroma_intra_mmxext(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_h_chroma_intra_mmxext(uint8_t* pix, int stride, int alpha, int beta);
void avcor_deblock_init_mmxext(avcor_deblock_table* t);

// Pixel comparison
void avcor_pixel_init_mmxext(avcor_pixel_table* t);
#endif

#ifdef __cplusplus
}
#endif
