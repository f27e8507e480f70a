// Which decoded picture sizes the display path takes, and what they tell the renderer.
#pragma once

#include <cstdint>

namespace vesmira {

constexpr int32_t kMaxPictureWidth = 704;
constexpr int32_t kMaxPictureHeight = 576;
// The control's picture buffer: the largest accepted picture at 4 bytes per pixel.
constexpr uint32_t kPictureBufferBytes = 704u * 576u * 4u;  // 0x18C000

constexpr uint32_t kVideoStandardNone = 0;
constexpr uint32_t kVideoStandardNtsc = 1;
constexpr uint32_t kVideoStandardPal = 2;

constexpr int32_t kCropWhole = 1;
constexpr int32_t kCropEdges = 2;  // 8 columns left and right, 1 row top and bottom cut off
constexpr int32_t kCropCleared = -1;

// Width 704 or 352, height 240, 288, 480 or 576. On true the standard and crop mode of that
// height are stored (either pointer may be null); on false nothing is written.
bool AcceptedPictureSize(int32_t width, int32_t height, uint32_t* standard, int32_t* crop_mode);

// The mosaic grid for a recorder's video channel count, rounded up to 1, 4, 9 or 16 cells;
// 0 (unknown) and counts above 16 give 16.
uint32_t RoundMosaicLayout(int32_t channel_count);

}  // namespace vesmira
