// How the H.264 decode thread cuts one access unit (a frame of the recorder) into decoder calls:
// a frame that starts with a non-IDR slice is one NAL unit to its end; a key frame starts with
// its SPS, followed closely by its PPS and IDR slice.
#pragma once

#include <cstdint>

namespace vesmira {

enum H264FrameKind : int32_t {
  kH264FrameOther = 0,      // no start code, or a first NAL type the thread does not take
  kH264FrameSlice = 1,      // non-IDR slice: slice_* covers the rest of the frame
  kH264FrameKey = 2,        // SPS, PPS, IDR: all three ranges set
  kH264FrameBadKey = 3,     // starts with an SPS, but PPS or IDR is not where it must be
};

// Byte ranges start at the NAL header byte (after the start code) and run to the next start
// code, the IDR slice and a non-IDR slice to the end of the frame.
struct H264FrameUnits {
  uint32_t sps_offset, sps_length;
  uint32_t pps_offset, pps_length;
  uint32_t slice_offset, slice_length;
};

// The PPS must start within 32 bytes of the frame start, the IDR slice within 256.
constexpr uint32_t kH264PpsSearchLimit = 32;
constexpr uint32_t kH264IdrSearchLimit = 256;

H264FrameKind SplitH264Frame(const uint8_t* data, uint32_t length, H264FrameUnits* units);

}  // namespace vesmira
