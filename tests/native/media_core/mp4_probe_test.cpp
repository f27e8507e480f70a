#include "media/core/mp4_probe.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace vesmira {
namespace {

// Headers of a 720 x 576 stream written by another encoder (visual object with an identifier,
// video signal type present).
const uint8_t kWideHeaders[] = {0x00, 0x00, 0x01, 0xB0, 0x01, 0x00, 0x00, 0x01, 0xB5, 0x89, 0x13, 0x00, 0x00, 0x01, 0x00,
                                0x00, 0x00, 0x01, 0x20, 0x00, 0xC4, 0x8D, 0x88, 0x00, 0xCD, 0x16, 0x84, 0x48, 0x14, 0x43};

std::vector<uint8_t> Fixture() {
  std::vector<uint8_t> d(131072);
  FILE* f = std::fopen(VESMIRA_FIXTURES_DIR "/mpeg4_xvid_352x288.m4v", "rb");
  if (!f) return {};
  d.resize(std::fread(d.data(), 1, d.size(), f));
  std::fclose(f);
  return d;
}

TEST(Mp4Probe, ReadsTheLayerSize) {
  const auto fixture = Fixture();
  ASSERT_FALSE(fixture.empty());
  int32_t w = 0, h = 0;
  ASSERT_EQ(mp4_probe_size(fixture.data(), fixture.size(), &w, &h), 0u);
  EXPECT_EQ(w, 352);
  EXPECT_EQ(h, 288);
  ASSERT_EQ(mp4_probe_size(kWideHeaders, sizeof kWideHeaders, &w, &h), 0u);
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
}

TEST(Mp4Probe, NoSizeWithoutACompleteLayer) {
  const auto fixture = Fixture();
  ASSERT_GT(fixture.size(), 64u);
  int32_t w = -5, h = -5;
  // A buffer that starts with a video object plane and has no headers.
  const uint8_t vop[] = {0x00, 0x00, 0x01, 0xB6, 0x10, 0x20, 0x30, 0x40, 0x00, 0x00, 0x01, 0x20, 0xFF, 0xFF};
  EXPECT_EQ(mp4_probe_size(vop, sizeof vop, &w, &h), 1u);
  // Headers cut inside the layer: every prefix of them is safe and gives no size.
  for (uint32_t n = 0; n < 28; ++n) EXPECT_EQ(mp4_probe_size(kWideHeaders, n, &w, &h), 1u) << n;
  EXPECT_EQ(w, -5);
  EXPECT_EQ(mp4_probe_size(nullptr, 10, &w, &h), 1u);
  EXPECT_EQ(mp4_probe_size(fixture.data(), fixture.size(), nullptr, &h), 1u);
  // Any garbage ends without reading past the buffer (the sanitizer build watches).
  std::vector<uint8_t> junk(fixture.begin(), fixture.begin() + 64);
  for (int i = 0; i < 2000; ++i) {
    junk[(i * 7) % junk.size()] ^= static_cast<uint8_t>(i * 31 + 1);
    std::vector<uint8_t> exact(junk.begin(), junk.begin() + 20 + i % 44);
    mp4_probe_size(exact.data(), exact.size(), &w, &h);
  }
}

}  // namespace
}  // namespace vesmira
