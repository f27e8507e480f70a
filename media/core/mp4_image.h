// The decoder wrapper's working picture: a 4:2:0 picture with a 64-pixel margin on every side,
// through which H.264 pictures pass on their way into the display colour format.
#pragma once

#include <cstdint>

namespace vesmira {

struct Mp4Image {
  uint8_t* y;  // first visible sample of each plane
  uint8_t* u;
  uint8_t* v;
  uint8_t* y_block;  // the allocations
  uint8_t* u_block;
  uint8_t* v_block;
  int32_t edged_width;
  int32_t edged_height;
};

// Pictures up to this size pass through the working picture made by CreateConvertImage.
constexpr int32_t kConvertEdgedWidth = 832;
constexpr int32_t kConvertEdgedHeight = 704;

// Row stride of the working picture for a picture width: ((width + 15) / 16 + 8) x 16 (832 for
// 704, 480 for 352); chroma rows are half as long.
int32_t Mp4ImageStride(int32_t width);

// 0, or -1 when out of memory or the size is not positive (the image is then empty).
int32_t mp4_image_create(Mp4Image* image, int32_t edged_width, int32_t edged_height);
void mp4_image_destroy(Mp4Image* image);

// Copies a width x height 4:2:0 picture in; -1 (nothing copied) when it does not fit the image,
// the size is not positive and even, or a plane is null or its stride too short.
int32_t mp4_image_input(Mp4Image* image, int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int32_t y_stride, int32_t uv_stride);

// Converts the picture into dst (rows dst_stride bytes apart) in a display colour space; -1 when
// the picture does not fit the image or the conversion refuses its arguments.
int32_t mp4_image_output(const Mp4Image* image, int32_t width, int32_t height, uint8_t* dst, int32_t dst_stride,
                         uint32_t colour_space);

}  // namespace vesmira
