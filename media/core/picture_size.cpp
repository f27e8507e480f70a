/*
 * Classifies decoded pictures by fixed lookup: the width is only a gate, while the height alone
 * sets standard and crop mode.
 */
#include "media/core/picture_size.h"

namespace vesmira {

bool AcceptedPictureSize(int32_t width, int32_t height, uint32_t* standard, int32_t* crop_mode) {
  if (width != 704 && width != 352) return false;
  uint32_t s;
  int32_t c;
  switch (height) {
    case 240: s = kVideoStandardNtsc, c = kCropWhole; break;
    case 288: s = kVideoStandardPal, c = kCropWhole; break;
    case 480: s = kVideoStandardNtsc, c = kCropEdges; break;
    case 576: s = kVideoStandardPal, c = kCropEdges; break;
    default: return false;
  }
  if (standard) *standard = s;
  if (crop_mode) *crop_mode = c;
  return true;
}

uint32_t RoundMosaicLayout(int32_t channel_count) {
  // Counts of 10 to 16 share this answer with unusable ones, so the later tests see 1 to 9.
  if (channel_count <= 0 || channel_count > 9) return 16;
  if (channel_count == 1) return 1;
  if (channel_count <= 4) return 4;
  return 9;
}

}  // namespace vesmira
