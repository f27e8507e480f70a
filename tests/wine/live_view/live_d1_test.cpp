// Sixteen channels of a noisy D1 H.264 stream at 3 Mbit/s, written as x264 writes it: once the
// first key frames are in, every frame of every channel is decoded and shown, and every cell
// changes from one screenshot to the next, 100 ms later.
#include "live_fixture.h"

namespace live_test {
namespace {

struct Lost {
  uint32_t frames, shown;
};

Lost Read(const vesmira::PresentationProbe& p) {
  const uint32_t lost = p.drops.overflow + p.drops.key_wait + p.drops.reset + p.drops.refused + p.no_picture +
                        p.no_decoder + p.show_failures;
  return {lost, p.pictures_shown};
}

TEST_F(LiveTest, SixteenD1ChannelsShowEveryFrame) {
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_D1_H264, "--keep-start-codes", "--video-channels", "16",
                                   "--audio-channels", "4"}));
  if (IsSkipped()) return;
  vesmira::PresentationProbe* probe = Probe();
  ASSERT_NE(probe, nullptr);
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  ASSERT_TRUE(WaitUntilAllCellsMove(15000));
  // The first key frames are in: from here on nothing is lost.
  vesmira_test::TestContainer::Pump(1000);
  const Lost before = Read(*probe);
  Shot prev = Capture(Window());
  for (int shot = 1; shot <= 10; ++shot) {
    vesmira_test::TestContainer::Pump(100);
    const Shot now = Capture(Window());
    for (int ch = 0; ch < 16; ++ch) {
      SCOPED_TRACE(testing::Message() << "shot " << shot << ", channel " << ch);
      RECT cell;
      CellOf(16, 0, ch, &cell);
      EXPECT_GT(now.Brightness(cell), 60.0);
      EXPECT_GT(now.ChangedShare(prev, cell), 0.01);
    }
    prev = now;
  }
  vesmira_test::TestContainer::Pump(1000);
  const Lost after = Read(*probe);
  EXPECT_EQ(after.frames - before.frames, 0u) << "overflow " << probe->drops.overflow << ", key wait "
                                               << probe->drops.key_wait << ", no picture " << probe->no_picture;
  // A picture that could not be drawn counts as lost above.
  EXPECT_GT(after.shown, before.shown);
  KeepOnFailure(prev, "d1");
}

}  // namespace
}  // namespace live_test
