// One decoded picture with its bordered planes, half-sample planes and per-macroblock motion arrays.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Samples of border around every luma plane (half-sample planes included) and every chroma plane.
enum { AVCOR_LUMA_BORDER = 32, AVCOR_CHROMA_BORDER = 16 };

// The half-sample planes are made in tiles of this many columns and rows when motion compensation
// first reads them (see avcor_frame_halfpel_start). The tiles cover the filtered area, columns -8 ..
// width + 7 and rows -3 .. height + 1; the tiles on its edges also fill the planes' borders.
enum { AVCOR_HALFPEL_TILE_W = 32, AVCOR_HALFPEL_TILE_H = 16 };
enum { AVCOR_HALFPEL_MADE = 1, AVCOR_HALFPEL_READ = 2 };
// Rows of half samples a block of up to 16 rows reads: its own and the one below.
enum { AVCOR_HALFPEL_SCRATCH_ROWS = 17 };

typedef struct avcor_frame {
    int32_t poc;                 // never computed: pictures leave in decoding order (-1)
    int32_t frame_num;           // -1 until a slice of the picture sets it
    int32_t ref_state;           // 0 unused, 1 short-term, 2 long-term
    int32_t pic_num;             // PicNum (short-term) or LongTermPicNum (long-term), per slice
    int32_t planes;              // 3
    int32_t stride[4];           // luma W + 64, chroma (W + 64) / 2, 0
    int32_t lines[4];            // luma H, chroma H / 2, 0
    uint8_t* plane[4];           // first sample of Y, Cb, Cr inside their buffers; NULL
    uint8_t* mc_plane[4];        // luma for motion compensation: full (= plane[0]), horizontal, vertical, centre
    uint8_t* integral;           // never present in decoded pictures
    uint8_t* buffer[3];          // owners of the plane memory
    uint8_t* halfpel_buffer[3];  // owners of the half-sample plane memory
    uint8_t* halfpel_tile;       // per tile, row by row: AVCOR_HALFPEL_MADE, AVCOR_HALFPEL_READ since completion
    int32_t halfpel_tiles_x, halfpel_tiles_y;
    int32_t halfpel_tiles_read;  // tiles motion compensation read since the picture completed
    int8_t* mb_type;             // one per macroblock
    int16_t (*mv0)[2];           // 16 list-0 vectors per macroblock, quarter samples
    int8_t* ref0;                // 4 list-0 reference indices per macroblock (one per 8x8 block)
    // Reference marking state (clauses 8.2.4 and 8.2.5).
    int32_t long_term_frame_idx;
    int32_t frame_num_wrap;
    int32_t serial;              // distinguishes the pictures a reference index can name
} avcor_frame;

#ifdef __cplusplus
}
#endif
