// Conversion of planar 4:2:0 pictures into the display colour format, in the fixed-point forms
// xvidcore uses for its own output, so that H.264 and MPEG-4 pictures look alike:
//  BGRA, BGR:       R = clip((74y + 102v) >> 6), G = clip((74y - 25u - 52v) >> 6), B = clip((74y + 129u) >> 6)
//  RGB565, RGB555:  13 fractional bits; the low three bits of each unclipped component carry into
//                   the next pixel of the row (every row starts with no carry)
// with y = Y - 16, u = U - 128, v = V - 128 and arithmetic shifts.
#pragma once

#include <cstdint>

namespace vesmira {

struct YuvPlanes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  int32_t y_stride;
  int32_t uv_stride;  // both chroma planes
};

// Writes height rows of width pixels, top row first, rows dst_stride bytes apart. False (nothing
// written) for a colour space other than the four display formats, a non-positive size, null
// planes or strides too short for the width.
bool ConvertYuv420ToDisplay(const YuvPlanes& src, int32_t width, int32_t height, uint8_t* dst, int32_t dst_stride,
                            uint32_t colour_space);

}  // namespace vesmira
