#include "net/core/keep_alive_schedule.h"

#include <gtest/gtest.h>

namespace {

using namespace vesmira;

struct Step {
  uint32_t now;
  size_t expect_pending;   // what Pending returns at `now`
  KeepAliveSend outcome;   // result of sending it (ignored when nothing pending)
  size_t sent;
  bool expect_lost;
};

void RunSteps(uint32_t start, const std::vector<Step>& steps) {
  KeepAliveSchedule k;
  k.Start(start);
  for (size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE(testing::Message() << "step " << i << " at " << s.now);
    const uint8_t* bytes = nullptr;
    ASSERT_EQ(k.Pending(s.now, &bytes), s.expect_pending);
    if (s.expect_pending == 0) {
      EXPECT_EQ(bytes, nullptr);
      continue;
    }
    for (size_t j = 0; j < s.expect_pending; ++j) ASSERT_EQ(bytes[j], 0);
    EXPECT_EQ(k.OnSendResult(s.now, s.outcome, s.sent), s.expect_lost);
  }
}

const auto S = KeepAliveSend::Sent;
const auto W = KeepAliveSend::WouldBlock;
const auto F = KeepAliveSend::Failed;

TEST(KeepAliveSchedule, EveryFiveSecondsOnAnIdleLink) {
  // Wakes every 1000 ms: keep-alives at 5000 and 10000 after the start, none in between.
  RunSteps(100, {{1100, 0, S, 0, false},
                 {5099, 0, S, 0, false},
                 {5100, 12, S, 12, false},
                 {6100, 0, S, 0, false},
                 {10099, 0, S, 0, false},
                 {10100, 12, S, 12, false}});
}

TEST(KeepAliveSchedule, PartialSendHasItsRestSent) {
  RunSteps(0, {{5000, 12, S, 5, false},
               {5500, 7, S, 7, false},
               {6000, 0, S, 0, false},
               {10000, 12, S, 12, false}});
}

TEST(KeepAliveSchedule, WouldBlockIsNotALossUntilTheStallLimit) {
  RunSteps(0, {{5000, 12, W, 0, false},
               {6000, 12, W, 0, false},
               {10000, 12, S, 4, false},    // progress restarts the stall clock
               {14000, 8, W, 0, false},
               {19999, 8, W, 0, false},
               {20000, 8, W, 0, true},      // 10 s of would-blocks without progress
               {21000, 0, S, 0, false},     // schedule goes on: next due at 25000
               {25000, 12, F, 0, true},
               {26000, 0, S, 0, false},
               {30000, 12, S, 12, false}});
}

TEST(KeepAliveSchedule, HardErrorLosesAtOnceAndRepeatsEveryPeriod) {
  RunSteps(0, {{5000, 12, F, 0, true}, {6000, 0, S, 0, false}, {10000, 12, F, 0, true}});
}

TEST(KeepAliveSchedule, TickCounterWrap) {
  // 0x1000 + 0x388 = 5000 ms after the start.
  RunSteps(0xFFFFF000u, {{0xFFFFFFFFu, 0, S, 0, false},
                         {0x00000387u, 0, S, 0, false},
                         {0x00000388u, 12, S, 12, false}});
}

TEST(KeepAliveSchedule, SentCountAboveTheRestIsClamped) {
  RunSteps(0, {{5000, 12, S, 100, false}, {5001, 0, S, 0, false}});
}

TEST(KeepAliveSchedule, BeginNowRestartsThePeriodButNeverCutsAnUnfinishedOne) {
  KeepAliveSchedule k;
  k.Start(0);
  const uint8_t* b = nullptr;
  k.BeginNow(3000);
  ASSERT_EQ(k.Pending(3000, &b), 12u);
  EXPECT_FALSE(k.OnSendResult(3000, KeepAliveSend::Sent, 12));
  EXPECT_EQ(k.Pending(7999, &b), 0u);  // next one a period after the forced one
  EXPECT_EQ(k.Pending(8000, &b), 12u);
  EXPECT_FALSE(k.OnSendResult(8000, KeepAliveSend::Sent, 5));
  k.BeginNow(8100);  // the rest of the unfinished one comes first
  EXPECT_EQ(k.Pending(8100, &b), 7u);
}

}  // namespace
