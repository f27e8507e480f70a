#include "control/core/stream_classify.h"

#include "control/core/h264_units.h"

namespace vesmira {

int ClassifyStreamStart(const uint8_t* data, size_t len, int* key) {
  if (data == nullptr || len < 4 || data[0] != 0 || data[1] != 0) return -1;
  if (data[2] == 0 && data[3] == 1) {
    if (len < 5) return -1;  // a start code without a NAL header is no frame
    if (key == nullptr) return kCodecH264;  // the codec alone: no walk through the frame
    const uint32_t n = len > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(len);
    *key = H264FrameHasUnit(data, n, kH264UnitSps) ? 1 : 0;
    return kCodecH264;
  }
  if (data[2] != 1) return -1;
  switch (data[3]) {
    case 0xB0:
      if (key) *key = 1;
      return kCodecMpeg4;
    case 0xB2:
    case 0xB3:
    case 0xB6:
      if (key) *key = 0;
      return kCodecMpeg4;
    default:
      return -1;
  }
}

}  // namespace vesmira
