/*
 * Pins down three small decisions about a media stream: what happens to a finished frame, which
 * on-screen text a channel shows, and whether audio reaches the player. The tests call plain
 * functions with values and check the results, so they need no connection, window or decoder.
 */
#include "net/core/media_stream_decisions.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>

namespace {

using namespace vesmira;
using A = FinishedFrameAction;

TEST(MediaStreamDecisions, FinishedFrame) {
  // Precedence shows in the rows: time_range wins whatever else is set, then mode must fit
  // playback (1 with 0, 2 with 1), and only then does match count. So {false, 1, 1, false} waits
  // for a key frame instead of resetting the stream.
  struct Case { bool time_range; uint32_t mode; int playback; bool match; A action; } cases[] = {
      {false, 1, 0, true, A::Deliver},          {false, 2, 1, true, A::Deliver},
      {false, 1, 1, true, A::WaitForKeyFrame},  // playback frame in live mode
      {false, 2, 0, true, A::WaitForKeyFrame},  {false, 0, 0, true, A::WaitForKeyFrame},
      {false, 3, 1, true, A::WaitForKeyFrame},  {false, 4, 0, true, A::WaitForKeyFrame},
      {false, 1, 0, false, A::ResetStream},     {false, 1, 1, false, A::WaitForKeyFrame},
      {true, 1, 0, true, A::HideForTimeRangeBackup}, {true, 1, 0, false, A::HideForTimeRangeBackup},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecideFinishedFrame(c.time_range, c.mode, c.playback, c.match), c.action)
        << c.time_range << c.mode << c.playback << c.match;
}

TEST(MediaStreamDecisions, ChannelTextsBoundedAndTerminated) {
  wchar_t text[kOsdChannelTextSize];
  EXPECT_EQ(FormatChannelOsdText(0, false, text, kOsdChannelTextSize), 4u);
  EXPECT_EQ(std::wstring(text), L"LIVE");
  EXPECT_EQ(FormatChannelOsdText(0, true, text, kOsdChannelTextSize), 16u);
  EXPECT_EQ(std::wstring(text), L"LIVE[AVI-backup]");
  EXPECT_EQ(FormatChannelOsdText(1, true, text, kOsdChannelTextSize), 6u);
  EXPECT_EQ(std::wstring(text), L"SEARCH");
  EXPECT_EQ(FormatBlankOsdText(text, kOsdChannelTextSize), kOsdBlankLength);
  EXPECT_EQ(std::wstring(text), std::wstring(16, L' '));

  wchar_t small[8];
  // The filler makes a missing terminator show up: 8 places hold 7 characters and the NUL.
  std::wmemset(small, L'#', 8);
  EXPECT_EQ(FormatChannelOsdText(0, true, small, 8), 7u);
  EXPECT_EQ(std::wstring(small), L"LIVE[AV");
  EXPECT_EQ(FormatChannelOsdText(0, true, small, 0), 0u);
  EXPECT_EQ(small[0], L'L');  // nothing written without room
  EXPECT_EQ(FormatChannelOsdText(0, false, nullptr, 30), 0u);
}

TEST(MediaStreamDecisions, AudioOnlyForTheSelectedChannel) {
  EXPECT_TRUE(AudioGoesToPlayer(3, 3));
  EXPECT_FALSE(AudioGoesToPlayer(2, 3));
}

}  // namespace
