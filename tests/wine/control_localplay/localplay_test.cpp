// SetLocalplaybackData: fixture frames fed by the host are decoded and drawn in the control's
// window; the first frame of a codec only starts its decode thread; switching codecs goes on.
#include "tests/wine/control_connect/connect_fixture.h"
#include "tests/wine/live_view/live_shot.h"
#include "tools/diskimage/media_split.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using vesmira::diskimage::MediaFrame;

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

LONG Addr(const void* p) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(p)); }

class LocalPlay : public conn_test::ConnectTest {
 protected:
  void Feed(const MediaFrame& f, LONG date = 1767225600) {
    EXPECT_EQ(x_->SetLocalplaybackData(Addr(f.data.data()), date, 0, 0, static_cast<LONG>(f.data.size()),
                                       f.key ? 1 : 0, 0),
              S_OK);
    vesmira_test::TestContainer::Pump(40);
  }
  // Channel 0's cell of the 16-cell view that host-fed video is shown in.
  RECT Cell0() const {
    RECT r;
    GetClientRect(c_.ControlWindow(), &r);
    return {r.left + 2, r.top + 2, r.right / 4 - 2, r.bottom / 4 - 2};
  }
  // Feeds the frames and checks that the window shows a picture that moves along with them.
  void PlaysInWindow(const std::vector<MediaFrame>& frames) {
    ASSERT_GE(frames.size(), 40u);
    // The first frame only starts the decode thread, which then waits for the next key frame (25).
    for (size_t i = 0; i < 30; ++i) Feed(frames[i]);
    vesmira_test::TestContainer::Pump(300);
    const live_test::Shot early = live_test::Capture(c_.ControlWindow());
    for (size_t i = 30; i < frames.size(); ++i) Feed(frames[i]);
    vesmira_test::TestContainer::Pump(300);
    const live_test::Shot late = live_test::Capture(c_.ControlWindow());
    EXPECT_GT(early.Brightness(Cell0()), 30.0);
    EXPECT_GT(late.Brightness(Cell0()), 30.0);
    EXPECT_GT(late.ChangedShare(early, Cell0()), 0.05);
  }
};

TEST_F(LocalPlay, BothCodecsAreShownAndSwitchingCodecsGoesOn) {
  CreateControl();
  ASSERT_FALSE(HasFatalFailure());
  const auto h264 = vesmira::diskimage::SplitH264AccessUnits(ReadFile(LOCALPLAY_H264));
  const auto mpeg4 = vesmira::diskimage::SplitMpeg4Vops(ReadFile(LOCALPLAY_MPEG4));
  const live_test::Shot idle = live_test::Capture(c_.ControlWindow());
  {
    SCOPED_TRACE("H.264");
    PlaysInWindow(h264);
  }
  {
    SCOPED_TRACE("MPEG-4 after H.264");
    PlaysInWindow(mpeg4);
  }
  {
    SCOPED_TRACE("H.264 again");
    PlaysInWindow(h264);
  }
  EXPECT_GT(live_test::Capture(c_.ControlWindow()).ChangedShare(idle, Cell0()), 0.05);
}

// The player exists while its volume can be read back.
TEST_F(LocalPlay, HostFedAudioOfAnyChannelStartsThePlayer) {
  CreateControl();
  ASSERT_FALSE(HasFatalFailure());
  constexpr uint32_t kUntouched = 0xDEADBEEF;
  auto volume = [&] {
    uint32_t v = kUntouched;
    EXPECT_EQ(x_->GetVolume(Addr(&v)), S_OK);
    return v;
  };
  EXPECT_EQ(x_->SetVolume(7), S_OK);
  EXPECT_EQ(volume(), kUntouched);
  uint8_t ulaw[160];
  for (size_t i = 0; i < sizeof ulaw; ++i) ulaw[i] = static_cast<uint8_t>(i * 37);
  // Channel 3 while channel 0 is shown: the feeder starts, the block is not played.
  EXPECT_EQ(x_->SetLocalplaybackData(Addr(ulaw), 0, 0, 1, sizeof ulaw, 0, 3), S_OK);
  vesmira_test::TestContainer::Pump(100);
  EXPECT_EQ(x_->SetVolume(9), S_OK);
  EXPECT_EQ(volume(), 9u);
  // Blocks of the shown channel go on through the running feeder.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(x_->SetLocalplaybackData(Addr(ulaw), 0, 0, 1, sizeof ulaw, 0, 0), S_OK);
    vesmira_test::TestContainer::Pump(20);
  }
  EXPECT_EQ(volume(), 9u);
}

TEST_F(LocalPlay, OddInputIsHarmless) {
  CreateControl();
  ASSERT_FALSE(HasFatalFailure());
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  const uint8_t ulaw[160] = {0xFF};
  // Unknown bytes, no bytes, a null address, a negative size, audio of another channel.
  EXPECT_EQ(x_->SetLocalplaybackData(Addr(junk), 0, 0, 0, sizeof junk, 1, 0), S_OK);
  EXPECT_EQ(x_->SetLocalplaybackData(Addr(junk), 0, 0, 0, 0, 0, 0), S_OK);
  EXPECT_EQ(x_->SetLocalplaybackData(0, 0, 0, 0, 100, 0, 0), S_OK);
  EXPECT_EQ(x_->SetLocalplaybackData(Addr(junk), 0, 0, 0, -5, 0, 0), S_OK);
  EXPECT_EQ(x_->SetLocalplaybackData(Addr(ulaw), 0, 0, 1, sizeof ulaw, 0, 3), S_OK);
  EXPECT_EQ(x_->SetLocalplaybackData(Addr(ulaw), 0, 0, 1, sizeof ulaw, 0, 0), S_OK);
  EXPECT_EQ(x_->SetLocalplaybackData(0, 0, 0, 1, 100, 0, 0), S_OK);
  vesmira_test::TestContainer::Pump(200);
}

}  // namespace
