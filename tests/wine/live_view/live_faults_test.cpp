// The simulator's malformed packets (a size below the extension, channel 65, a 200,000-byte frame,
// a truncated header) again and again: the control stays connected and the pictures go on.
#include "live_fixture.h"

namespace live_test {
namespace {

TEST_F(LiveTest, BadPacketsNeitherCrashNorStallThePictures) {
  Reference ref;
  ASSERT_TRUE(ref.Load(LIVE_H264_REF));
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_H264, "--video-channels", "16", "--audio-channels", "4", "--bad-packets",
           "--bad-first", "2", "--bad-every", "2"}));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  auto allMatch = [&](const Shot& s) { return CellsMatch(s, ref); };
  Shot s = CaptureUntil(allMatch, 15000);
  // Several bad sequences go by; after each the channels restart at their next key frame.
  vesmira_test::TestContainer::Pump(7000);
  s = CaptureUntil(allMatch, 5000);
  // A channel that a bad sequence sent back to its next key frame stands still until then.
  const Shot later = CaptureUntil([&](const Shot& l) { return CellsMoved(l, s); }, 5000);
  for (int ch = 0; ch < 16; ++ch) {
    SCOPED_TRACE(ch);
    RECT cell;
    CellOf(16, 0, ch, &cell);
    EXPECT_GE(MatchShare(s, cell, ref), 0.8);
    EXPECT_GT(later.ChangedShare(s, cell), 0.01);
  }
  LONG connected = 0;
  x_->IsConnected(&connected);
  EXPECT_EQ(connected, 1);
  EXPECT_NE(sim_.Log().find("bad"), std::string::npos) << sim_.Log();
  KeepOnFailure(later, "faults");
}

}  // namespace
}  // namespace live_test
