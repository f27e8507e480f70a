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

// Pixels outside pic that are not black.
long LitOutside(const Shot& s, const RECT& pic) {
  long lit = 0;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      const POINT p{x, y};
      if (!PtInRect(&pic, p) && !NearColour(s.At(x, y), 0, 16)) ++lit;
    }
  return lit;
}

// A zoomed picture after the fitted one leaves nothing of the larger picture around it.
TEST_F(LiveTest, SizeModesLeaveTheWindowBlackAroundThePicture) {
  Reference ref;
  ASSERT_TRUE(ref.Load(LIVE_H264_REF));
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_H264, "--video-channels", "4", "--audio-channels", "4"}));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(1 << 0));
  SetSelectChannel(0, 1);
  RECT whole;
  CellOf(1, 0, 0, &whole);
  Shot s = CaptureUntil([&](const Shot& s) { return Shows(s, whole, ref); }, 15000);
  ASSERT_TRUE(Shows(s, whole, ref));

  struct Case {
    const char* name;
    HRESULT (STDMETHODCALLTYPE IVesmira_Ctrl_Hdd::*method)();
    RECT picture;  // the 352 x 288 picture zoomed, centred in 800 x 640
  } cases[] = {
      {"double", &IVesmira_Ctrl_Hdd::VideoSizeDouble, {48, 32, 752, 608}},
      {"original", &IVesmira_Ctrl_Hdd::VideoSizeOriginal, {224, 176, 576, 464}},
      {"half", &IVesmira_Ctrl_Hdd::VideoSizeHalf, {312, 248, 488, 392}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The full picture once more, then straight to this mode.
    ASSERT_EQ(x_->VideoSizeFull(), S_OK);
    s = CaptureUntil([&](const Shot& s) { return LitOutside(s, c.picture) > 1000; }, 5000);
    ASSERT_GT(LitOutside(s, c.picture), 1000);
    ASSERT_EQ((x_->*c.method)(), S_OK);
    s = CaptureUntil([&](const Shot& s) { return Shows(s, c.picture, ref) && LitOutside(s, c.picture) == 0; }, 5000);
    EXPECT_TRUE(Shows(s, c.picture, ref));
    EXPECT_EQ(LitOutside(s, c.picture), 0);
    // Still nothing around it while the pictures go on.
    vesmira_test::TestContainer::Pump(600);
    const Shot later = Capture(Window());
    EXPECT_EQ(LitOutside(later, c.picture), 0);
    EXPECT_GT(later.ChangedShare(s, c.picture), 0.01);
    KeepOnFailure(later, c.name);
  }
}

}  // namespace
}  // namespace live_test
