// Tells the codec of a frame from its first bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesmira {

constexpr int kCodecMpeg4 = 0;
constexpr int kCodecH264 = 2;

// 00 00 00 01 xx: H.264 (2), key when the bytes hold a sequence parameter set behind either start
// code (the IDR slice and the PPS follow it, often behind 00 00 01). 00 00 01 B0: MPEG-4 (0), key;
// 00 00 01 B2/B3/B6: MPEG-4, not key. Anything else, or too few bytes to tell: -1 with
// *key untouched. key may be null when only the codec is wanted (then an H.264 frame is not
// walked). Never reads past len bytes.
int ClassifyStreamStart(const uint8_t* data, size_t len, int* key);

}  // namespace vesmira
