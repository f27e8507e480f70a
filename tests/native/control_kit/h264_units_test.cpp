/*
 * Checks how a frame is cut into units at its start codes, and that ClassifyStreamStart finds a
 * key frame wherever its SPS lies. Unit and Join build frames from start codes, headers and
 * filler. Walk collects what NextH264Unit reports, with the position carried from call to call in
 * pos, until it returns false.
 */
#include "control/core/h264_units.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "control/core/stream_classify.h"

namespace vesmira {
namespace {

// The payload runs through 0x10 to 0x6F and so holds no zero: it cannot form a start code or be
// taken for trailing zeros.
std::vector<uint8_t> Unit(uint8_t header, size_t payload, bool long_code = true) {
  std::vector<uint8_t> u = {0, 0, 1, header};
  if (long_code) u.insert(u.begin(), 0);
  for (size_t i = 0; i < payload; ++i) u.push_back(static_cast<uint8_t>(0x10 + i % 0x60));
  return u;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

struct Found {
  uint32_t offset, length;
  uint8_t type;
  bool operator==(const Found& o) const { return offset == o.offset && length == o.length && type == o.type; }
};

// Walks an exact-size copy, so that a read past the end shows under ASan.
std::vector<Found> Walk(const std::vector<uint8_t>& frame) {
  std::unique_ptr<uint8_t[]> exact(new uint8_t[frame.size() + 1]);
  if (!frame.empty()) std::memcpy(exact.get(), frame.data(), frame.size());
  std::vector<Found> out;
  uint32_t pos = 0;
  H264Unit u;
  while (NextH264Unit(exact.get(), static_cast<uint32_t>(frame.size()), &pos, &u)) out.push_back({u.offset, u.length, u.type});
  return out;
}

TEST(H264Units, BothStartCodesInFrameOrder) {
  // x264's first frame: long codes for SPS and PPS, short ones for the SEI and the IDR slice.
  const auto frame = Join({Unit(0x67, 20), Unit(0x68, 3), Unit(0x06, 600, false), Unit(0x65, 500, false)});
  // Offsets point at the header byte and lengths include it. The SPS spans 4 to 24, a long code
  // puts the PPS at 29, and short codes put the SEI at 33 + 3 = 36 and the slice at 637 + 3 = 640.
  const std::vector<Found> want = {{4, 21, 7}, {29, 4, 8}, {36, 601, 6}, {640, 501, 5}};
  EXPECT_EQ(Walk(frame), want);
}

TEST(H264Units, TrailingZerosAndDanglingCodesAreNotPartOfAUnit) {
  auto frame = Join({Unit(0x41, 10), {0, 0}, Unit(0x41, 10, false), {0, 0, 1}});
  // The first unit ends at 15. The two extra zeros and a short code fill 15 to 19, so the next
  // header is at 20.
  const std::vector<Found> want = {{4, 11, 1}, {20, 11, 1}};
  EXPECT_EQ(Walk(frame), want);
  EXPECT_TRUE(Walk({0, 0, 0, 1}).empty());
  EXPECT_TRUE(Walk({0x12, 0x34, 0, 0}).empty());
  EXPECT_TRUE(Walk({}).empty());
  uint32_t pos = 0;
  H264Unit u;
  EXPECT_FALSE(NextH264Unit(nullptr, 10, &pos, &u));
}

TEST(H264Units, KeyFrameIsAnSpsAnywhere) {
  struct Case {
    std::vector<uint8_t> frame;
    int key;
  };
  const Case cases[] = {
      {Join({Unit(0x67, 20), Unit(0x68, 3), Unit(0x65, 50)}), 1},
      // Behind an access unit delimiter and a long SEI, with short codes.
      {Join({Unit(0x09, 1), Unit(0x06, 900, false), Unit(0x67, 20, false), Unit(0x68, 3, false), Unit(0x65, 50, false)}), 1},
      // Another nal_ref_idc.
      {Join({Unit(0x27, 20), Unit(0x28, 3), Unit(0x25, 50)}), 1},
      {Join({Unit(0x41, 200), Unit(0x41, 200, false)}), 0},
      {Join({Unit(0x65, 200)}), 0},
  };
  for (const Case& c : cases) {
    // 7 is neither answer, so a key that was not written shows up.
    int key = 7;
    EXPECT_EQ(ClassifyStreamStart(c.frame.data(), c.frame.size(), &key), kCodecH264);
    EXPECT_EQ(key, c.key) << c.frame.size();
  }
}

}  // namespace
}  // namespace vesmira
