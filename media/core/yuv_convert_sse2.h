// SSE2 rows of the 24- and 32-bit conversions: eight pixels at a time in 16-bit fixed point,
// bit-identical to the scalar formulas (saturation only where the result clips to 255 anyway).
#pragma once

#include <cstdint>

namespace vesmira {

// True when this processor runs the SSE2 rows.
bool HaveSse2Rows();

// Converts the first width & ~15 pixels of a row; returns how many were done.
int32_t Sse2RowBgra(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* out);
int32_t Sse2RowBgr(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* out);

// The 16-bit formats, eight pixels at a time. The carries form a prefix sum: the carry into pixel x
// is the sum of the unclipped values of pixels 0..x-1, modulo 8. carry[3] (R, G, B) holds that
// sum for the pixels done, so that a scalar loop can go on from there.
int32_t Sse2RowRgb16(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width, uint8_t* out, bool rgb565,
                     int32_t carry[3]);

}  // namespace vesmira
