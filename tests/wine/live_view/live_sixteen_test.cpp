// All 16 channels live in the 16-cell view, for each codec and for both at once (every other
// channel MPEG-4, so that both decode threads draw side by side): every cell shows a picture that
// is not black, moves, and has the fixture's colours where the fixture stands still.
#include "live_fixture.h"

namespace live_test {
namespace {

struct CodecCase {
  const char* name;
  std::vector<std::string> video;  // the simulator's video options
  const char* reference;
};

std::vector<std::string> WithCounts(std::vector<std::string> args) {
  args.insert(args.end(), {"--video-channels", "16", "--audio-channels", "4"});
  return args;
}

class SixteenCells : public LiveTest, public testing::WithParamInterface<CodecCase> {};

TEST_P(SixteenCells, EveryCellShowsTheMovingFixture) {
  const CodecCase& k = GetParam();
  Reference ref;
  ASSERT_TRUE(ref.Load(k.reference));
  ASSERT_NO_FATAL_FAILURE(Connect(WithCounts(k.video)));
  if (IsSkipped()) return;
  ASSERT_NO_FATAL_FAILURE(GoLive(0xFFFF));
  const Shot first = CaptureUntil([&](const Shot& s) { return CellsMatch(s, ref); }, 15000);
  // On a loaded machine a channel may wait up to a second for its next key frame.
  const Shot second =
      CaptureUntil([&](const Shot& s) { return CellsMoved(s, first) && CellsMatch(s, ref); }, 5000);
  for (int ch = 0; ch < 16; ++ch) {
    SCOPED_TRACE(ch);
    RECT cell;
    ASSERT_TRUE(CellOf(16, 0, ch, &cell));
    EXPECT_GT(first.Brightness(cell), 120.0);
    EXPECT_GT(second.Brightness(cell), 120.0);
    EXPECT_GE(MatchShare(first, cell, ref), 0.8);
    EXPECT_GE(MatchShare(second, cell, ref), 0.8);
    // The counter, the scrolling gradient and the moving squares.
    EXPECT_GT(second.ChangedShare(first, cell), 0.01);
  }
  LONG connected = 0;
  x_->IsConnected(&connected);
  EXPECT_EQ(connected, 1);
  KeepOnFailure(second, k.name);
}

INSTANTIATE_TEST_SUITE_P(Codecs, SixteenCells,
                         testing::Values(CodecCase{"h264", {"--h264", LIVE_H264}, LIVE_H264_REF},
                                         // SEI and slices behind 00 00 01, a long SEI before the first IDR.
                                         CodecCase{"x264", {"--h264", LIVE_X264, "--keep-start-codes"}, LIVE_X264_REF},
                                         CodecCase{"mpeg4", {"--mpeg4", LIVE_MPEG4}, LIVE_MPEG4_REF},
                                         CodecCase{"mixed",
                                                   {"--h264", LIVE_H264, "--mpeg4", LIVE_MPEG4, "--mpeg4-mask",
                                                    "0xAAAA"},
                                                   LIVE_H264_REF}),
                         [](const testing::TestParamInfo<CodecCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace live_test
