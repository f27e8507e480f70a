// The display colour format: chosen once from the screen's depth and shared by both decoders
// and the renderer. Pictures in it are stored top row first, rows of width x bytes-per-pixel.
#pragma once

#include <cstdint>

namespace vesmira {

// xvidcore's colour-space values, which the system uses as its own names for the formats.
constexpr uint32_t kCspPlanar = 1;  // 4:2:0 planes, Y U V (the input side only)
constexpr uint32_t kCspBgra = 0x40;
constexpr uint32_t kCspBgr = 0x200;
constexpr uint32_t kCspRgb555 = 0x400;
constexpr uint32_t kCspRgb565 = 0x800;

// 15 -> RGB555, 16 -> RGB565, 24 -> BGR, 32 -> BGRA; any other depth 0 (no format).
uint32_t ColourSpaceByDepth(int32_t depth);

// 2, 2, 3, 4 for the four display formats; 0 for anything else.
int32_t BytesPerPixelByColourSpace(uint32_t colour_space);
int32_t BytesPerPixelByDepth(int32_t depth);

// Depth of a surface from its pixel format: a 16-bit format with a 5-bit green mask (0x03E0)
// is RGB555, reported as 15; every other format reports its bit count.
int32_t DisplayDepthFromPixelFormat(uint32_t rgb_bit_count, uint32_t green_mask);

}  // namespace vesmira
