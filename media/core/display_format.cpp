/*
 * Translates between screen depth, colour-space value and pixel size with fixed tables. An unknown
 * depth becomes colour space 0, which in turn has pixel size 0, so the chained lookup by depth
 * needs no check of its own.
 */
#include "media/core/display_format.h"

namespace vesmira {

uint32_t ColourSpaceByDepth(int32_t depth) {
  switch (depth) {
    case 15: return kCspRgb555;
    case 16: return kCspRgb565;
    case 24: return kCspBgr;
    case 32: return kCspBgra;
    default: return 0;
  }
}

int32_t BytesPerPixelByColourSpace(uint32_t colour_space) {
  switch (colour_space) {
    case kCspRgb555:
    case kCspRgb565: return 2;
    case kCspBgr: return 3;
    case kCspBgra: return 4;
    default: return 0;
  }
}

int32_t BytesPerPixelByDepth(int32_t depth) { return BytesPerPixelByColourSpace(ColourSpaceByDepth(depth)); }

int32_t DisplayDepthFromPixelFormat(uint32_t rgb_bit_count, uint32_t green_mask) {
  // RGB565 also occupies 16 bits but has a six-bit green mask, so the bit count alone cannot tell
  // the two apart.
  if (rgb_bit_count == 16 && green_mask == 0x03E0) return 15;
  return static_cast<int32_t>(rgb_bit_count);
}

}  // namespace vesmira
