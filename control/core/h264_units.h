// How the H.264 decode thread cuts one access unit (a frame of the recorder) into decoder calls:
// every NAL unit behind a start code of either length (00 00 01 or 00 00 00 01), in frame order.
// Encoders such as x264 give the first unit of an access unit the long code and the later ones
// (SEI, IDR slice, further slices, sometimes the PPS) the short one.
#pragma once

#include <cstdint>

namespace vesmira {

// One NAL unit: from its header byte up to the next start code, without the zero bytes in front
// of that code (trailing zeros, or the first byte of a four-byte code).
struct H264Unit {
  uint32_t offset;
  uint32_t length;
  uint8_t type;  // nal_unit_type, the low five bits of the header byte
};

// The unit behind the first start code at or after *pos; *pos then points past it. false when no
// start code with a header byte follows. Never reads past length bytes.
bool NextH264Unit(const uint8_t* data, uint32_t length, uint32_t* pos, H264Unit* unit);

// Whether a unit of the type stands anywhere in the frame.
bool H264FrameHasUnit(const uint8_t* data, uint32_t length, uint8_t type);

constexpr uint8_t kH264UnitSlice = 1;
constexpr uint8_t kH264UnitIdr = 5;
constexpr uint8_t kH264UnitSps = 7;
constexpr uint8_t kH264UnitPps = 8;

}  // namespace vesmira
