/*
 * Cuts an H.264 frame into byte ranges of the caller's buffer without copying. The first NAL
 * unit's type picks the path: a plain slice needs no search, while an SPS starts one for the PPS
 * and, from there, one for the IDR slice, so the units must come in that order.
 */
#include "media/core/h264_access_unit.h"

#include <cstring>

namespace vesmira {

namespace {

bool StartCodeAt(const uint8_t* d, uint32_t length, uint32_t pos) {
  // Testing pos <= length first keeps length - pos from wrapping; the fifth byte is the NAL header
  // that callers read.
  return pos <= length && length - pos >= 5 && d[pos] == 0 && d[pos + 1] == 0 && d[pos + 2] == 0 && d[pos + 3] == 1;
}

// Offset of the first 00 00 00 01 introducing a NAL unit of the type, at or after from and at
// most at limit; -1 when there is none.
int64_t FindUnit(const uint8_t* d, uint32_t length, uint32_t from, uint32_t limit, uint8_t type) {
  for (uint32_t pos = from; pos <= limit; ++pos)
    if (StartCodeAt(d, length, pos) && (d[pos + 4] & 0x1F) == type) return pos;
  return -1;
}

}  // namespace

H264FrameKind SplitH264Frame(const uint8_t* data, uint32_t length, H264FrameUnits* units) {
  std::memset(units, 0, sizeof *units);
  if (data == nullptr || !StartCodeAt(data, length, 0)) return kH264FrameOther;
  switch (data[4] & 0x1F) {
    case 1:
      units->slice_offset = 4;
      units->slice_length = length - 4;
      return kH264FrameSlice;
    case 7: {
      const int64_t pps = FindUnit(data, length, 0, kH264PpsSearchLimit, 8);
      if (pps < 0) return kH264FrameBadKey;
      const int64_t idr = FindUnit(data, length, static_cast<uint32_t>(pps), kH264IdrSearchLimit, 5);
      if (idr < 0) return kH264FrameBadKey;
      units->sps_offset = 4;
      units->sps_length = static_cast<uint32_t>(pps) - 4;
      units->pps_offset = static_cast<uint32_t>(pps) + 4;
      // With the PPS start code at 14 and the IDR's at 22, the SPS gets 10 bytes and the PPS 4.
      units->pps_length = static_cast<uint32_t>(idr - pps) - 4;
      units->slice_offset = static_cast<uint32_t>(idr) + 4;
      units->slice_length = length - units->slice_offset;
      return kH264FrameKey;
    }
    default:
      return kH264FrameOther;
  }
}

}  // namespace vesmira
