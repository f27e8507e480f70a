#include "media/core/mulaw_codec.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/core/mulaw_audio.h"

namespace vesmira {
namespace {

// G.711's expansion of a code back to the linear value at its interval's centre.
int16_t Expand(uint8_t code) {
  const uint8_t c = static_cast<uint8_t>(~code);
  const int32_t segment = (c >> 4) & 7, mantissa = c & 0x0F;
  const int32_t magnitude = (((mantissa << 3) + 0x84) << segment) - 0x84;
  return static_cast<int16_t>(c & 0x80 ? -magnitude : magnitude);
}

TEST(MuLawCodec, KnownCodes) {
  struct Case {
    int16_t sample;
    uint8_t code;
  } cases[] = {{0, 0xFF}, {-1, 0x7F}, {1000, 0xCE}, {-1000, 0x4E}, {32767, 0x80}, {-32768, 0x00}, {32635, 0x80}};
  for (const Case& c : cases) EXPECT_EQ(MuLawEncode(c.sample), c.code) << c.sample;
}

// Every code's own value encodes to that code again, and the codes fall as the samples rise
// (positive side from 0xFF down to 0x80, negative side from 0x7F down to 0x00).
TEST(MuLawCodec, EveryCodeRoundTripsAndTheScaleIsMonotonic) {
  for (int code = 0; code < 256; ++code) {
    if (code == 0x7F) continue;  // minus zero expands to 0, which is plus zero
    EXPECT_EQ(MuLawEncode(Expand(static_cast<uint8_t>(code))), code) << code;
  }
  uint8_t previous = MuLawEncode(0);
  for (int32_t s = 1; s <= 32767; ++s) {
    const uint8_t positive = MuLawEncode(static_cast<int16_t>(s));
    ASSERT_LE(positive, previous) << s;
    ASSERT_EQ(MuLawEncode(static_cast<int16_t>(-s)), positive & 0x7F) << s;
    previous = positive;
  }
}

TEST(MuLawCodec, CapturedBlocksInEachFormat) {
  const int16_t samples[] = {0, 1000, -1000, 32767, -32768};
  std::vector<uint8_t> pcm16, stereo16, pcm8, ulaw;
  for (int16_t s : samples) {
    const uint8_t lo = static_cast<uint8_t>(s & 0xFF), hi = static_cast<uint8_t>((s >> 8) & 0xFF);
    pcm16.insert(pcm16.end(), {lo, hi});
    stereo16.insert(stereo16.end(), {lo, hi, 0x55, 0x55});  // the second channel is not taken
    pcm8.push_back(static_cast<uint8_t>((s >> 8) + 128));
    ulaw.push_back(MuLawEncode(s));
  }
  const uint32_t n = 5;
  std::vector<uint8_t> out(n + 1, 0xAA);
  MuLawFromCapture(pcm16.data(), n, kPcmFormatTag, 16, 1, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), ulaw);
  EXPECT_EQ(out[n], 0xAA) << "nothing written past the block";
  MuLawFromCapture(stereo16.data(), n, kPcmFormatTag, 16, 2, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), ulaw);
  MuLawFromCapture(ulaw.data(), n, kMuLawFormatTag, 8, 1, out.data());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), ulaw);
  // 8-bit PCM keeps only the high byte: 1000 and -1000 come out as 768 and -1024.
  MuLawFromCapture(pcm8.data(), n, kPcmFormatTag, 8, 1, out.data());
  const std::vector<uint8_t> coarse = {MuLawEncode(0), MuLawEncode(768), MuLawEncode(-1024), MuLawEncode(32512),
                                       MuLawEncode(-32768)};
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + n), coarse);

  EXPECT_EQ(CaptureFrameBytes(16, 1), 2u);
  EXPECT_EQ(CaptureFrameBytes(8, 1), 1u);
  EXPECT_EQ(CaptureFrameBytes(16, 2), 4u);
}

}  // namespace
}  // namespace vesmira
