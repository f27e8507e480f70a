// The simulator's own pieces: fixture splitting, µ-law, option and command parsing.
#include <gtest/gtest.h>

#include "tools/simulator/media_fixture.h"
#include "tools/simulator/sim_options.h"
#include "tools/simulator/status_messages.h"

using namespace vsim;

// A file that cannot be read marks the test as failed but does not stop it; the callers' ASSERT on
// the frame count ends the test before a frame is indexed.
static std::vector<uint8_t> fixture(const char* name) {
  std::vector<uint8_t> b;
  std::string error;
  EXPECT_TRUE(read_file(std::string(VESMIRA_FIXTURES_DIR) + "/" + name, b, error)) << error;
  return b;
}

TEST(SimulatorCore, H264FixtureSplitsIntoItsAccessUnits) {
  std::vector<VideoFrame> f = split_h264(fixture("h264_baseline_352x288.264"));
  ASSERT_EQ(f.size(), 50u);  // the fixture's .info: 50 frames, key every 25
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].key, i % 25 == 0) << i;
    // Index 4 is the first byte after the long start code 00 00 00 01. The low five bits of 0x67
    // are 7, the NAL type of an SPS.
    EXPECT_EQ(f[i].data[4] == 0x67, f[i].key) << "key access units start with an SPS";
  }
}

TEST(SimulatorCore, H264KeyFrameWithoutParameterSetsGetsThemInFront) {
  // Three access units: bytes 0 to 17 hold SPS, PPS and IDR, bytes 18 to 23 a non-key slice, bytes
  // 24 to 29 an IDR with no parameter sets of its own. The third must come out with the SPS and
  // PPS of the first.
  const std::vector<uint8_t> s = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88, 0x80,
                                  0, 0, 0, 1, 0x41, 0x9A, 0, 0, 1, 0x65, 0x88, 0x84};
  std::vector<VideoFrame> f = split_h264(s);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_TRUE(f[2].key);
  const std::vector<uint8_t> want = {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68, 0xCE, 0, 0, 0, 1, 0x65, 0x88, 0x84};
  EXPECT_EQ(f[2].data, want);
  EXPECT_EQ(f[1].data, (std::vector<uint8_t>{0, 0, 0, 1, 0x41, 0x9A}));
  // Kept as the stream has them: the short code before the first IDR stays, the one before the
  // IDR that starts a frame becomes long.
  const std::vector<VideoFrame> kept = split_h264(s, true);
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].data, std::vector<uint8_t>(s.begin(), s.begin() + 18));
  EXPECT_EQ(kept[2].data, want);
}

TEST(SimulatorCore, Mpeg4FixtureSplitsIntoVops) {
  std::vector<VideoFrame> f = split_mpeg4(fixture("mpeg4_xvid_352x288.m4v"));
  ASSERT_EQ(f.size(), 50u);
  for (size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(f[i].key, i % 25 == 0) << i;
    // The MPEG-4 start code has three bytes, 00 00 01, so the deciding byte is at index 3, not 4
    // as for H.264.
    EXPECT_EQ(f[i].data[3] == 0xB0, f[i].key) << i;
  }
}

TEST(SimulatorCore, MulawMatchesG711Points) {
  // The code is stored inverted, so silence is 0xFF and not 0. For 1000, adding the bias of 132
  // gives 1132: segment 3, step 1, hence 0x31, which inverts to 0xCE.
  EXPECT_EQ(mulaw_encode(0), 0xFF);
  EXPECT_EQ(mulaw_encode(-1), 0x7F);
  EXPECT_EQ(mulaw_encode(32767), 0x80);
  EXPECT_EQ(mulaw_encode(-32768), 0x00);
  EXPECT_EQ(mulaw_encode(1000), 0xCE);
}

TEST(SimulatorCore, OptionsAndTimes) {
  ScheduledCommand w;
  ASSERT_TRUE(parse_when("3s", w));
  EXPECT_EQ(w.at_ms, 3000u);
  EXPECT_FALSE(w.after_login);
  ASSERT_TRUE(parse_when("login+250ms", w));
  EXPECT_EQ(w.at_ms, 250u);
  EXPECT_TRUE(w.after_login);
  EXPECT_FALSE(parse_when("soon", w));
  uint32_t v;
  ASSERT_TRUE(parse_u32("-1", v));
  // A negative number wraps to 32 bits, but a value one past the 32-bit range is refused, not cut
  // down to 0.
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_FALSE(parse_u32("0x100000000", v));

  // The word after --refuse-login is itself an option, so it must not be taken as the code. The
  // --at value splits at its colon, and the command keeps its space.
  const char* argv[] = {"sim", "--refuse-login", "--video-channels", "8", "--at", "2s:msg79 1"};
  SimOptions o;
  std::string error;
  ASSERT_TRUE(parse_options(6, const_cast<char**>(argv), o, error)) << error;
  EXPECT_TRUE(o.refuse_login);
  EXPECT_EQ(o.refuse_login_code, 102u) << "the code is optional";
  EXPECT_EQ(o.video_channels, 8u);
  ASSERT_EQ(o.schedule.size(), 1u);
  EXPECT_EQ(o.schedule[0].command, "msg79 1");
  const char* bad[] = {"sim", "--audio-ext", "6"};
  EXPECT_FALSE(parse_options(3, const_cast<char**>(bad), o, error));
}

TEST(SimulatorCore, StatusCommandErrors) {
  std::vector<uint8_t> b;
  std::string error;
  EXPECT_FALSE(build_status_message("msg79", b, error));
  EXPECT_FALSE(build_status_message("status9 video", b, error));
  EXPECT_FALSE(build_status_message("msg 1 2", b, error));
  EXPECT_TRUE(build_status_message("status9 len1=40 len2=8", b, error));
  // 12 bytes come on top of the two requested lengths: 12 + 40 + 8 = 60.
  EXPECT_EQ(b.size(), 12u + 40 + 8);
}
