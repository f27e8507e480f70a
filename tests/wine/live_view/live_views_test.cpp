// Split 4 and single view show the channels of their cells: with only some channels live, the
// cells of those channels show the fixture and the others do not.
#include "live_fixture.h"

namespace live_test {
namespace {

bool Shows(const Shot& s, const RECT& cell, const Reference& ref) { return MatchShare(s, cell, ref) >= 0.8; }

TEST_F(LiveTest, SplitFourShowsChannelsZeroToThreeInTheirCells) {
  Reference ref;
  ASSERT_TRUE(ref.Load(LIVE_H264_REF));
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_H264, "--video-channels", "16", "--audio-channels", "4"}));
  if (IsSkipped()) return;
  SetSelectChannel(0, 4);
  // Channels 1, 2 and 9: 9 has no cell in split 4, but reaches the mosaic.
  ASSERT_NO_FATAL_FAILURE(GoLive((1 << 1) | (1 << 2) | (1 << 9)));
  RECT c1, c2, c0, c3;
  CellOf(4, 0, 1, &c1);
  CellOf(4, 0, 2, &c2);
  CellOf(4, 0, 0, &c0);
  CellOf(4, 0, 3, &c3);
  Shot s = CaptureUntil([&](const Shot& s) { return Shows(s, c1, ref) && Shows(s, c2, ref); }, 15000);
  EXPECT_TRUE(Shows(s, c1, ref));
  EXPECT_TRUE(Shows(s, c2, ref));
  EXPECT_FALSE(Shows(s, c0, ref));
  EXPECT_FALSE(Shows(s, c3, ref));
  KeepOnFailure(s, "split4");

  // Back to 16 cells: the mosaic has channel 9 in its cell too.
  SetSelectChannel(0, 16);
  RECT m1, m9, m0;
  CellOf(16, 0, 1, &m1);
  CellOf(16, 0, 9, &m9);
  CellOf(16, 0, 0, &m0);
  s = CaptureUntil([&](const Shot& s) { return Shows(s, m1, ref) && Shows(s, m9, ref); }, 10000);
  EXPECT_TRUE(Shows(s, m1, ref));
  EXPECT_TRUE(Shows(s, m9, ref));
  EXPECT_FALSE(Shows(s, m0, ref));
  KeepOnFailure(s, "split16");
}

TEST_F(LiveTest, SingleViewShowsTheSelectedChannelOverTheWholeWindow) {
  Reference ref;
  ASSERT_TRUE(ref.Load(LIVE_H264_REF));
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_H264, "--video-channels", "16", "--audio-channels", "4"}));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  SetSelectChannel(6, 1);
  RECT whole;
  CellOf(1, 6, 6, &whole);
  Shot s = CaptureUntil([&](const Shot& s) { return Shows(s, whole, ref); }, 15000);
  EXPECT_TRUE(Shows(s, whole, ref));
  vesmira_test::TestContainer::Pump(1000);
  const Shot later = Capture(Window());
  EXPECT_TRUE(Shows(later, whole, ref));
  EXPECT_GT(later.ChangedShare(s, whole), 0.01);
  KeepOnFailure(later, "split1");

  // A single view of a channel that is not live shows no picture of the others.
  ASSERT_NO_FATAL_FAILURE(GoLive(1 << 3));
  SetSelectChannel(7, 1);
  vesmira_test::TestContainer::Pump(1500);
  s = Capture(Window());
  EXPECT_FALSE(Shows(s, whole, ref));
  KeepOnFailure(s, "split1-dark");
}

}  // namespace
}  // namespace live_test
