// avcor: H.264 decoder for Annex B streams (CAVLC, 4:2:0, 8-bit, frame pictures, I and P slices).
// Subsystem 4 drives it: avcor_params_default, avcor_decoder_open, then for every NAL unit
// avcor_nal_parse and avcor_decoder_decode_nal, finally avcor_decoder_close.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AVCOR_CPU_MMX = 1,
    AVCOR_CPU_MMXEXT = 2,
    AVCOR_CPU_SSE = 4,
    AVCOR_CPU_SSE2 = 8,
    AVCOR_CPU_3DNOW = 16,
};

typedef void (*avcor_log_fn)(void* priv, int level, const char* format, va_list args);

// Parameter block, copied into the decoder at open.
typedef struct avcor_params {
    uint32_t cpu_flags;    // SIMD features choosing the processing functions
    int32_t width;         // set by the sequence activation (16 x width in macroblocks)
    int32_t height;        // set by the sequence activation (16 x height in map units)
    int32_t colour_space;  // 1 = 4:2:0, the only supported value
    int32_t ref_frames;
    int32_t b_frames;
    int32_t b_pyramid;
    int32_t cabac;
    int32_t me_method;
    avcor_log_fn log_callback;
    void* log_private;
    int32_t log_level;
    // Largest picture a sequence parameter set may announce; larger sequences are refused.
    int32_t max_width;
    int32_t max_height;
} avcor_params;

// One NAL unit after avcor_nal_parse; the payload buffer belongs to the caller.
typedef struct avcor_nal_unit {
    int32_t ref_idc;
    int32_t type;
    int32_t size;
    uint8_t* payload;
} avcor_nal_unit;

// Output picture: planes inside the decoder's bordered frame buffers, valid until the next decode call.
typedef struct avcor_picture {
    int32_t width;
    int32_t height;
    int32_t planes;
    int32_t stride[4];
    uint8_t* plane[4];
} avcor_picture;

typedef struct avcor_decoder avcor_decoder;

void avcor_params_default(avcor_params* params);
avcor_decoder* avcor_decoder_open(const avcor_params* params);
// data points at the NAL header byte (start code removed); length counts it. nal->payload must hold length bytes.
int avcor_nal_parse(avcor_nal_unit* nal, const uint8_t* data, int length);
// Returns the id of a parameter set, 0 for slices and ignored units, -1 for refused or invalid data.
// *out receives a completed picture or NULL; width/height (may be NULL) the size of a parsed SPS.
int avcor_decoder_decode_nal(avcor_decoder* dec, avcor_picture** out, const avcor_nal_unit* nal, int* width, int* height);
void avcor_decoder_close(avcor_decoder* dec);

void* avcor_malloc(size_t size);
void avcor_free(void* p);
void* avcor_realloc(void* p, size_t size);
void avcor_log_default(void* priv, int level, const char* format, va_list args);

#ifdef __cplusplus
}
#endif
