// Portable forms of the macroblock-level deblocking slots (avcor_deblock.cpp): the boundary strengths of
// an inter macroblock and the filtering of a macroblock's edges with them.
#pragma once
#include <stdint.h>
#include "avcor_dsp.h"

uint32_t avcor_deblock_strengths(const avcor_bs_input* in, uint8_t bs[32]);
void avcor_deblock_mb(const avcor_deblock_table* fn, uint8_t* const dst[3], int luma_stride, int chroma_stride,
                      const uint8_t bs[32], uint32_t mask, const avcor_edge_params* const par[3]);
