/*
 * Holds a 4:2:0 picture in aligned planes between decoder and display: create sizes the planes,
 * input copies a picture in, output hands it to ConvertYuv420ToDisplay. Input and output each
 * derive the row stride from the width they are given, not from edged_width, so output must be
 * called with the width of the last input or it reads rows at the wrong places.
 */
#include "media/core/mp4_image.h"

#include <cstring>

#include "control/core/aligned_alloc.h"
#include "media/core/yuv_convert.h"

namespace vesmira {

namespace {

constexpr int32_t kEdge = 64;
constexpr int32_t kSpare = 64;

// Does a width x height picture at its working stride lie inside the image?
bool Fits(const Mp4Image* image, int32_t width, int32_t height) {
  // OR-ing the sizes tests both for oddness at once.
  if (image == nullptr || image->y_block == nullptr || width <= 0 || height <= 0 || (width | height) & 1) return false;
  const int32_t stride = Mp4ImageStride(width);
  // A 704 x 576 picture needs stride 832 and, with its margins, 704 rows: just what the
  // kConvertEdged sizes give.
  return stride <= image->edged_width && width + kEdge <= stride && height + 2 * kEdge <= image->edged_height;
}

}  // namespace

int32_t Mp4ImageStride(int32_t width) { return ((width + 15) / 16 + 8) * 16; }

int32_t mp4_image_create(Mp4Image* image, int32_t edged_width, int32_t edged_height) {
  // The old pointers are overwritten unread, so an image that still owns planes must be destroyed
  // first.
  std::memset(image, 0, sizeof *image);
  if (edged_width <= 2 * kEdge || edged_height <= 2 * kEdge || edged_width > 0x4000 || edged_height > 0x4000) return -1;
  const size_t luma = static_cast<size_t>(edged_width) * (edged_height + 1) + kSpare;
  const size_t chroma = static_cast<size_t>(edged_width / 2) * (edged_height / 2) + kSpare;
  image->y_block = static_cast<uint8_t*>(AlignedMalloc(luma));
  image->u_block = static_cast<uint8_t*>(AlignedMalloc(chroma));
  image->v_block = static_cast<uint8_t*>(AlignedMalloc(chroma));
  if (!image->y_block || !image->u_block || !image->v_block) {
    // This also leaves y_block null, which makes Fits turn down later calls on the failed image.
    mp4_image_destroy(image);
    return -1;
  }
  std::memset(image->y_block, 0, luma);
  // 0x80 is neutral chroma, so an image not yet filled converts to black.
  std::memset(image->u_block, 0x80, chroma);
  std::memset(image->v_block, 0x80, chroma);
  image->edged_width = edged_width;
  image->edged_height = edged_height;
  // The start is placed by edged_width although rows then step by the picture's own stride; Fits
  // keeps that stride no larger, so the picture stays inside the block.
  image->y = image->y_block + kEdge * edged_width + kEdge;
  image->u = image->u_block + (kEdge / 2) * (edged_width / 2) + kEdge / 2;
  image->v = image->v_block + (kEdge / 2) * (edged_width / 2) + kEdge / 2;
  return 0;
}

void mp4_image_destroy(Mp4Image* image) {
  if (image == nullptr) return;
  AlignedFree(image->y_block);
  AlignedFree(image->u_block);
  AlignedFree(image->v_block);
  std::memset(image, 0, sizeof *image);
}

int32_t mp4_image_input(Mp4Image* image, int32_t width, int32_t height, const uint8_t* y, const uint8_t* u,
                        const uint8_t* v, int32_t y_stride, int32_t uv_stride) {
  if (!Fits(image, width, height) || !y || !u || !v || y_stride < width || uv_stride < width / 2) return -1;
  const int32_t stride = Mp4ImageStride(width), cstride = stride / 2;
  for (int32_t r = 0; r < height; ++r)
    std::memcpy(image->y + r * stride, y + static_cast<intptr_t>(r) * y_stride, width);
  for (int32_t r = 0; r < height / 2; ++r) {
    std::memcpy(image->u + r * cstride, u + static_cast<intptr_t>(r) * uv_stride, width / 2);
    std::memcpy(image->v + r * cstride, v + static_cast<intptr_t>(r) * uv_stride, width / 2);
  }
  return 0;
}

int32_t mp4_image_output(const Mp4Image* image, int32_t width, int32_t height, uint8_t* dst, int32_t dst_stride,
                         uint32_t colour_space) {
  if (!Fits(image, width, height)) return -1;
  const int32_t stride = Mp4ImageStride(width);
  const YuvPlanes planes{image->y, image->u, image->v, stride, stride / 2};
  return ConvertYuv420ToDisplay(planes, width, height, dst, dst_stride, colour_space) ? 0 : -1;
}

}  // namespace vesmira
