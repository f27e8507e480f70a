// Neighbour cache of the current macroblock (rows of 8 entries; the current 4x4 block (x, y) is entry
// 12 + x + 8y; row 0 holds the top neighbour, column 3 the left neighbour).
#pragma once
#include <stdint.h>

enum {
    AVCOR_MB_I4x4 = 0, AVCOR_MB_I8x8 = 1, AVCOR_MB_I16x16 = 2, AVCOR_MB_IPCM = 3,
    AVCOR_MB_P_L0 = 4, AVCOR_MB_P_8x8 = 5, AVCOR_MB_P_SKIP = 6,
};
enum {
    AVCOR_PART_4x4 = 0, AVCOR_PART_8x4 = 1, AVCOR_PART_4x8 = 2, AVCOR_PART_SUB8x8 = 3,
    AVCOR_PART_8x8 = 13, AVCOR_PART_16x8 = 14, AVCOR_PART_8x16 = 15, AVCOR_PART_16x16 = 16,
};
enum { AVCOR_AVAIL_LEFT = 1, AVCOR_AVAIL_TOP = 2, AVCOR_AVAIL_TOPRIGHT = 4, AVCOR_AVAIL_TOPLEFT = 8 };
enum { AVCOR_NNZ_NA = 0x80, AVCOR_REF_NA = -2, AVCOR_REF_INTRA = -1 };

static inline int avcor_is_intra(int mb_type) { return mb_type >= 0 && mb_type <= AVCOR_MB_IPCM; }

typedef struct avcor_mb_cache {
    int32_t x, y, addr;
    int32_t flags;          // neighbour macroblocks of this slice: AVCOR_AVAIL_*
    int32_t intra_flags;    // the same, less inter neighbours under constrained intra prediction
    const int32_t* block_avail;  // per 4x4 block (decoding order), for intra sample prediction (a table row)
    int8_t intra_mode[48];
    uint8_t nnz[48];
    int8_t ref[48];
    int16_t mv[48][2];
    uint8_t* dst[3];
    int32_t stride[3];
} avcor_mb_cache;

// Block index (0-15 luma in decoding order, 16-19 Cb, 20-23 Cr) to cache entry.
extern const uint8_t avcor_block_cache_index[24];

struct avcor_decoder;
void avcor_mb_cache_load(avcor_decoder* d, int x, int y);
void avcor_mb_cache_load_skip(avcor_decoder* d, int x, int y);  // P slices only
void avcor_mb_cache_save(avcor_decoder* d);
int avcor_mb_predict_intra4x4_mode(avcor_decoder* d, int block);  // from block 0 on, in order
int avcor_mb_predict_non_zero_count(const avcor_decoder* d, int block);
void avcor_mb_predict_mv(const avcor_decoder* d, int block, int width, int16_t mv[2]);
void avcor_mb_predict_mv_pskip(const avcor_decoder* d, int16_t mv[2]);
void avcor_mb_mv_store(avcor_decoder* d, int partition, const int32_t diff[2]);
void avcor_sub_mb_mv_store(avcor_decoder* d, int block8, int sub, const int32_t diff[2]);
