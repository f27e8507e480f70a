// Without xvidcore.dll (this program runs with the library switched off) the MPEG-4 channels of
// a mixed recorder stay dark, and the H.264 channels beside them go on as before.
#include "live_fixture.h"

namespace live_test {
namespace {

TEST_F(LiveTest, MpegFourChannelsStayDarkWithoutTheLibrary) {
  Reference ref;
  ASSERT_TRUE(ref.Load(LIVE_H264_REF));
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_H264, "--mpeg4", LIVE_MPEG4, "--mpeg4-mask", "0xAAAA",
                                   "--video-channels", "16", "--audio-channels", "4"}));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  const Shot s = CaptureUntil([&](const Shot& s) { return CellsMatch(s, ref, 2); }, 15000);
  vesmira_test::TestContainer::Pump(1000);
  const Shot later =
      CaptureUntil([&](const Shot& l) { return CellsMoved(l, s, 2) && CellsMatch(l, ref, 2); }, 5000);
  for (int ch = 0; ch < 16; ++ch) {
    SCOPED_TRACE(ch);
    RECT cell;
    CellOf(16, 0, ch, &cell);
    if (ch % 2 == 0) {
      EXPECT_GE(MatchShare(later, cell, ref), 0.8);
      EXPECT_GT(later.ChangedShare(s, cell), 0.01);
    } else {
      EXPECT_LT(MatchShare(later, cell, ref), 0.2);
    }
  }
  LONG connected = 0;
  x_->IsConnected(&connected);
  EXPECT_EQ(connected, 1);
  KeepOnFailure(later, "noxvid");
}

}  // namespace
}  // namespace live_test
