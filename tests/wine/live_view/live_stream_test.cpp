// What the media-stream thread reports besides pictures, and how the presentation threads follow
// the operation mode and the connection: the stream time about once a second, the host's
// per-frame and audio events on the window thread, pictures that stop in mode 3 and move again
// in mode 1, and a window that goes back to its idle picture on disconnect.
#include "live_fixture.h"

namespace live_test {
namespace {

using vesmira_test::TestContainer;

int Count(const TestContainer& c, DISPID id) {
  int n = 0;
  for (const auto& e : c.Events()) n += e.dispid == id;
  return n;
}

TEST_F(LiveTest, StreamTimeAboutOnceASecondAndTheHostsEventsOnTheWindowThread) {
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_H264, "--video-channels", "4", "--audio-channels", "4"}));
  if (IsSkipped()) return;
  ASSERT_EQ(x_->SetLiveCallback(reinterpret_cast<LONG>(c_.HostWindow()), 0x8000), S_OK);
  ASSERT_NO_FATAL_FAILURE(GoLive(0xF));
  TestContainer::Pump(1000);
  c_.ClearEvents();
  TestContainer::Pump(3000);
  const int times = c_.CountNotify(9);
  EXPECT_GE(times, 2);
  EXPECT_LE(times, 4);
  // Four channels at 25 frames a second; audio of the selected channel only.
  EXPECT_GE(Count(c_, 4), 150);
  EXPECT_GE(Count(c_, 7), 10);
  for (const auto& e : c_.Events()) {
    EXPECT_EQ(e.threadId, GetCurrentThreadId());
    if (e.dispid == 7) {
      ASSERT_EQ(e.args.size(), 3u);
      EXPECT_EQ(e.args[0], 0);  // the selected channel
      EXPECT_GT(e.args[1], 0);
    }
  }
}

TEST_F(LiveTest, ModeThreeStopsThePicturesAndModeOneBringsThemBack) {
  Reference ref;
  ASSERT_TRUE(ref.Load(LIVE_H264_REF));
  ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_H264, "--video-channels", "16", "--audio-channels", "4"}));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  RECT cell;
  CellOf(16, 0, 5, &cell);
  Shot s = CaptureUntil([&](const Shot& s) { return MatchShare(s, cell, ref) >= 0.8; }, 15000);
  ASSERT_GE(MatchShare(s, cell, ref), 0.8);

  ASSERT_EQ(x_->SetOperationMode(3, 0), S_OK);
  TestContainer::Pump(500);
  const Shot stopped = Capture(Window());
  TestContainer::Pump(1000);
  const Shot still = Capture(Window());
  EXPECT_LT(still.ChangedShare(stopped, cell), 0.005);

  c_.ClearEvents();
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  // The window keeps showing the stopped picture until the next one is drawn: wait for a new one.
  s = CaptureUntil([&](const Shot& s) { return s.ChangedShare(still, cell) > 0.01 && MatchShare(s, cell, ref) >= 0.8; },
                   10000);
  TestContainer::Pump(1000);
  const Shot moving = Capture(Window());
  EXPECT_GE(MatchShare(moving, cell, ref), 0.8);
  EXPECT_GT(moving.ChangedShare(s, cell), 0.01);

  ASSERT_EQ(x_->DisconnectToDvr(), S_OK);
  ASSERT_TRUE(TestContainer::PumpUntil([&] { return c_.CountNotify(2) >= 1; }, 5000));
  TestContainer::Pump(500);
  InvalidateRect(Window(), nullptr, TRUE);
  s = CaptureUntil([&](const Shot& s) { return MatchShare(s, cell, ref) < 0.2; }, 3000);
  EXPECT_LT(MatchShare(s, cell, ref), 0.2);
  KeepOnFailure(s, "disconnected");
}

}  // namespace
}  // namespace live_test
