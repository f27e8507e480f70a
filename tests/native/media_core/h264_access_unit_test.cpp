/*
 * Checks how a frame with four-byte start codes is sorted into key, slice, bad key or other, and
 * where its units are reported to lie. Frames are assembled from small synthetic units, so the
 * expected offsets can be worked out by hand. Parameter sets followed by an IDR unit make a key
 * frame; a set or IDR unit out of place spoils it.
 */
#include "media/core/h264_access_unit.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesmira {
namespace {

// Payload bytes stay within 0x10 to 0x6F. With no zeros among them, a payload cannot form a start
// code by accident.
std::vector<uint8_t> Unit(uint8_t header, size_t payload) {
  std::vector<uint8_t> u = {0, 0, 0, 1, header};
  for (size_t i = 0; i < payload; ++i) u.push_back(static_cast<uint8_t>(0x10 + i % 0x60));
  return u;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(H264AccessUnit, KeyFrameRanges) {
  const auto frame = Join({Unit(0x67, 20), Unit(0x68, 3), Unit(0x65, 500)});
  H264FrameUnits u;
  ASSERT_EQ(SplitH264Frame(frame.data(), frame.size(), &u), kH264FrameKey);
  // Offsets point at the header byte behind the start code, and lengths include that byte. The SPS
  // is 1 + 20 = 21 bytes, so the PPS starts at 4 + 21 + 4 = 29 and the IDR unit at 29 + 4 + 4 =
  // 37.
  EXPECT_EQ(u.sps_offset, 4u);
  EXPECT_EQ(u.sps_length, 21u);
  EXPECT_EQ(u.pps_offset, 29u);
  EXPECT_EQ(u.pps_length, 4u);
  EXPECT_EQ(u.slice_offset, 37u);
  EXPECT_EQ(u.slice_length, frame.size() - 37);
}

TEST(H264AccessUnit, NonIdrFrameIsOneUnitEvenWithSeveralSlices) {
  const auto frame = Join({Unit(0x41, 100), Unit(0x41, 100)});
  H264FrameUnits u;
  ASSERT_EQ(SplitH264Frame(frame.data(), frame.size(), &u), kH264FrameSlice);
  EXPECT_EQ(u.slice_offset, 4u);
  // The second slice's start code stays inside the range: 210 - 4 = 206 bytes.
  EXPECT_EQ(u.slice_length, frame.size() - 4);
}

TEST(H264AccessUnit, MisplacedParameterSetsAbandonTheFrame) {
  H264FrameUnits u;
  // PPS 40 bytes in.
  auto late_pps = Join({Unit(0x67, 35), Unit(0x68, 3), Unit(0x65, 50)});
  EXPECT_EQ(SplitH264Frame(late_pps.data(), late_pps.size(), &u), kH264FrameBadKey);
  // IDR behind a long SEI.
  auto late_idr = Join({Unit(0x67, 20), Unit(0x68, 3), Unit(0x06, 400), Unit(0x65, 50)});
  EXPECT_EQ(SplitH264Frame(late_idr.data(), late_idr.size(), &u), kH264FrameBadKey);
  // No IDR at all, and a frame cut right after the PPS start code.
  auto no_idr = Join({Unit(0x67, 20), Unit(0x68, 3)});
  EXPECT_EQ(SplitH264Frame(no_idr.data(), no_idr.size(), &u), kH264FrameBadKey);
  auto cut = Join({Unit(0x67, 20)});
  // Nothing follows this start code, so there is no header byte to read.
  cut.insert(cut.end(), {0, 0, 0, 1});
  EXPECT_EQ(SplitH264Frame(cut.data(), cut.size(), &u), kH264FrameBadKey);
}

TEST(H264AccessUnit, OtherFrames) {
  H264FrameUnits u;
  const uint8_t three_byte[] = {0, 0, 1, 0x67, 1, 2};
  // An SPS behind a three-byte start code is classed as other, not as a bad key frame.
  EXPECT_EQ(SplitH264Frame(three_byte, sizeof three_byte, &u), kH264FrameOther);
  const uint8_t idr_first[] = {0, 0, 0, 1, 0x65, 1};
  EXPECT_EQ(SplitH264Frame(idr_first, sizeof idr_first, &u), kH264FrameOther);
  const uint8_t start_only[] = {0, 0, 0, 1};
  EXPECT_EQ(SplitH264Frame(start_only, sizeof start_only, &u), kH264FrameOther);
  EXPECT_EQ(SplitH264Frame(nullptr, 0, &u), kH264FrameOther);
}

}  // namespace
}  // namespace vesmira
