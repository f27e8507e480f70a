// On a busy machine (a spinning process on every processor beside the test), five connections in
// a row, with sixteen D1 H.264 channels and with eight H.264 beside eight MPEG-4 channels: every
// cell shows a moving picture within 3 s of its first key frame.
#include "live_fixture.h"

namespace live_test {
namespace {

struct LoadCase {
  const char* name;
  std::vector<std::string> video;
};

class UnderLoad : public LiveTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(UnderLoad, EveryCellMovesSoonAfterItsFirstKeyFrame) {
  std::vector<std::string> args = GetParam().video;
  args.insert(args.end(), {"--keep-start-codes", "--video-channels", "16", "--audio-channels", "4"});
  BusyLoad load;
  ASSERT_GT(load.size(), 0);
  for (int run = 1; run <= 5; ++run) {
    SCOPED_TRACE(testing::Message() << "run " << run);
    ASSERT_NO_FATAL_FAILURE(Connect(args));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
    // Every stream starts with a key frame once the live request is in.
    EXPECT_TRUE(WaitUntilAllCellsMove(3000 + 500));
    if (HasFailure()) KeepOnFailure(Capture(Window()), GetParam().name);
    TearDown();
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, UnderLoad,
                         testing::Values(LoadCase{"h264", {"--h264", LIVE_D1_H264}},
                                         LoadCase{"mixed",
                                                  {"--h264", LIVE_D1_H264, "--mpeg4", LIVE_D1_MPEG4,
                                                   "--mpeg4-mask", "0xAAAA"}}),
                         [](const testing::TestParamInfo<LoadCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace live_test
