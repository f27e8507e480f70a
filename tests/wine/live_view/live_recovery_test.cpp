// Faults that a loaded machine brings, injected through the module's presentation probe: decoder
// opens that fail, a renderer whose surface is busy or lost, allocations that fail, and the host
// replacing a decoder under its thread. None is final: every channel comes back, at its next key
// frame at the latest.
#include <ddraw.h>

#include "live_fixture.h"

namespace live_test {
namespace {

using vesmira_test::TestContainer;

class Recovery : public LiveTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(Connect({"--h264", LIVE_X264, "--keep-start-codes", "--video-channels", "16",
                                     "--audio-channels", "4"}));
    if (IsSkipped()) return;
    probe_ = Probe();
    ASSERT_NE(probe_, nullptr);
    probe_->fail_decoder_opens = 0;
    probe_->fail_allocations = 0;
    probe_->fail_shows = 0;
  }
  void TearDown() override {
    if (probe_) probe_->fail_decoder_opens = probe_->fail_allocations = probe_->fail_shows = 0;
    LiveTest::TearDown();
  }
  vesmira::PresentationProbe* probe_ = nullptr;
};

TEST_F(Recovery, ChannelsWhoseDecoderDidNotOpenComeBackAtAKeyFrame) {
  if (IsSkipped()) return;
  // Every open while the decoders are made (three tries for each channel), then the first open of
  // eight channels at their first key frame: those come back at their second.
  probe_->fail_decoder_opens = 16 * 3 + 8;
  const uint32_t without = probe_->no_decoder;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  EXPECT_TRUE(WaitUntilAllCellsMove(8000));
  EXPECT_EQ(probe_->fail_decoder_opens, 0);
  EXPECT_GT(probe_->no_decoder, without);
  KeepOnFailure(Capture(Window()), "open");
}

TEST_F(Recovery, PicturesGoOnAfterTheSurfaceWasBusyOrLost) {
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  ASSERT_TRUE(WaitUntilAllCellsMove(15000));
  for (HRESULT failure : {DDERR_WASSTILLDRAWING, DDERR_SURFACELOST}) {
    SCOPED_TRACE(testing::Message() << std::hex << failure);
    const uint32_t failed = probe_->show_failures;
    probe_->show_failure = static_cast<int32_t>(failure);
    probe_->fail_shows = 300;  // most of a second of sixteen channels
    EXPECT_TRUE(TestContainer::PumpUntil([&] { return probe_->fail_shows == 0; }, 10000));
    EXPECT_EQ(probe_->show_failures - failed, 300u);
    EXPECT_TRUE(WaitUntilAllCellsMove(3000));
  }
  KeepOnFailure(Capture(Window()), "surface");
}

TEST_F(Recovery, DecodeThreadsStartOnceMemoryIsBack) {
  if (IsSkipped()) return;
  probe_->fail_allocations = 20;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  EXPECT_TRUE(WaitUntilAllCellsMove(8000));
  EXPECT_EQ(probe_->fail_allocations, 0);
  KeepOnFailure(Capture(Window()), "memory");
}

// The host replaces a codec's decoder wrapper again and again while its thread decodes through
// it: the thread never uses a wrapper that is gone, and the channels move again after a key frame.
struct HostDecoderCase {
  const char* name;
  std::vector<std::string> video;  // the simulator's video options
  INT codec;
};

class HostInitDecoder : public LiveTest, public testing::WithParamInterface<HostDecoderCase> {};

TEST_P(HostInitDecoder, WhileLivePicturesPlay) {
  std::vector<std::string> args = GetParam().video;
  args.insert(args.end(), {"--video-channels", "16", "--audio-channels", "4"});
  ASSERT_NO_FATAL_FAILURE(Connect(args));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  ASSERT_TRUE(WaitUntilAllCellsMove(15000));
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 3000) {
    ASSERT_EQ(x_->InitDecoder(16, GetParam().codec), S_OK);
    TestContainer::Pump(2);
  }
  EXPECT_TRUE(WaitUntilAllCellsMove(5000));
  KeepOnFailure(Capture(Window()), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Codecs, HostInitDecoder,
                         testing::Values(HostDecoderCase{"h264", {"--h264", LIVE_X264, "--keep-start-codes"}, 2},
                                         HostDecoderCase{"mpeg4", {"--mpeg4", LIVE_MPEG4}, 0}),
                         [](const testing::TestParamInfo<HostDecoderCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace live_test
