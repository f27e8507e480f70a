// Boundary strengths of the 32 luma edge segments of an inter macroblock, from the picture-wide syntax arrays
// the slice loop saved, and the filtering of a macroblock's edges with them. Portable forms in
// avcor_deblock.cpp, SSE2 twins in simd/avcor_deblock_sse2.cpp.
#pragma once
#include <stdint.h>
#include "avcor_dsp.h"
#include "simd/avcor_simd.h"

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
uint32_t avcor_deblock_strengths(const avcor_bs_input* in, uint8_t bs[32]);
#if AVCOR_HAVE_SIMD
uint32_t avcor_deblock_strengths_sse2(const avcor_bs_input* in, uint8_t bs[32]);
#endif

// Thresholds of the edges between two macroblocks (or inside one).
typedef struct avcor_edge_params {
    int32_t alpha, beta, calpha, cbeta;
    int8_t tc0[4];  // luma tc0 by strength 0-3 (-1: segment left alone)
    int8_t ctc[4];  // chroma tc by strength (0: left alone)
} avcor_edge_params;

// The edges of one macroblock, vertical ones first, each in order: luma and, on the even edges, chroma.
// dst: the macroblock's first sample in each plane (Cb and Cr of one stride); bs and mask as
// avcor_deblock_strengths gives them, 4 on an outer edge for the strong filter; edges whose four mask
// bits are clear are left alone. par: left, top and inner edge thresholds, each read only when needed.
void avcor_deblock_mb(const avcor_deblock_table* fn, uint8_t* const dst[3], int luma_stride, int chroma_stride,
                      const uint8_t bs[32], uint32_t mask, const avcor_edge_params* const par[3]);
#if AVCOR_HAVE_SIMD
void avcor_deblock_mb_sse2(uint8_t* const dst[3], int luma_stride, int chroma_stride, const uint8_t bs[32],
                           uint32_t mask, const avcor_edge_params* const par[3]);
#endif
