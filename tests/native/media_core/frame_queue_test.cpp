/*
 * Exercises a bounded first-in, first-out queue of video frames that up to 16 channels share,
 * through pushes, filtered pops and byte accounting. An entry costs a 36-byte header plus its
 * data. When a channel loses a frame to an overflow, a refused length, a view change or a short
 * buffer, it is marked as waiting, and an ordinary pop then discards its frames up to the next key
 * frame. PopFrame returns 0 both for an empty queue and for an entry it took and discarded, so the
 * tests also read the pending bytes, wait flags and drop counters.
 */
#include "media/core/frame_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace vesmira {
namespace {

// The queue has to recognise key frames from these leading bytes, since the headers built here
// leave the key field at 0.
const uint8_t kMpeg4Key[] = {0, 0, 1, 0xB0, 1, 2, 3, 4};
const uint8_t kMpeg4Vop[] = {0, 0, 1, 0xB6, 5, 6, 7, 8};
const uint8_t kH264Key[] = {0, 0, 0, 1, 0x67, 9, 9, 9};
const uint8_t kH264Slice[] = {0, 0, 0, 1, 0x41, 9, 9, 9};

// Split view of 16 cells: no channel is filtered out and delta frames pass.
constexpr FrameFilter kSplit16{16, 0, false};

// Zeroes the fields not given, so that a whole header can be compared with memcmp.
FrameRecordHeader Header(uint32_t channel, uint32_t length, uint32_t time = 0) {
  FrameRecordHeader h{};
  h.channel = channel;
  h.length = length;
  h.time = time;
  return h;
}

class FrameQueueTest : public ::testing::Test {
 protected:
  // A fresh queue has no channel waiting, so delta frames pass until something sets a flag.
  void SetUp() override { ASSERT_TRUE(q.Allocate()); }

  uint32_t Push(uint32_t channel, const uint8_t* data, uint32_t length, bool pause = false) {
    return q.PushFrame(Header(channel, length), data, pause);
  }
  // Pops one entry; returns the result and stores what came out.
  uint32_t Pop(const FrameFilter& f = kSplit16) { return q.PopFrame(&out, buf.data(), buf.size(), f); }

  CFrameQueue q;
  FrameRecordHeader out{};
  std::vector<uint8_t> buf = std::vector<uint8_t>(CFrameQueue::kMaxFrameBytes);
};

TEST_F(FrameQueueTest, FramesComeOutInOrderWithHeaderAndData) {
  FrameRecordHeader h = Header(3, sizeof kMpeg4Vop, 1700000000);
  h.key = 0;
  h.recording_time[0] = 2026;
  h.recording_time[7] = 999;
  ASSERT_EQ(q.PushFrame(h, kMpeg4Vop, false), 1u);
  ASSERT_EQ(Push(7, kH264Slice, sizeof kH264Slice), 1u);
  // Two headers of 36 bytes and two payloads of 8 make 88.
  EXPECT_EQ(q.PendingFrameBytes(), int32_t(2 * 36 + 16));

  ASSERT_EQ(Pop(), 1u);
  EXPECT_EQ(std::memcmp(&out, &h, sizeof h), 0);
  EXPECT_EQ(std::memcmp(buf.data(), kMpeg4Vop, sizeof kMpeg4Vop), 0);
  ASSERT_EQ(Pop(), 1u);
  EXPECT_EQ(out.channel, 7u);
  EXPECT_EQ(std::memcmp(buf.data(), kH264Slice, sizeof kH264Slice), 0);
  EXPECT_EQ(Pop(), 0u);
  EXPECT_EQ(q.PendingFrameBytes(), 0);
}

TEST_F(FrameQueueTest, RefusesNullChannelAboveFifteenAndWithoutBuffer) {
  EXPECT_EQ(q.PushFrame(Header(0, 4), nullptr, false), 0u);
  EXPECT_EQ(Push(16, kMpeg4Key, 8), 0u);
  EXPECT_EQ(Push(0xFFFFFFFF, kMpeg4Key, 8), 0u);
  EXPECT_EQ(q.PendingFrameBytes(), 0);
  EXPECT_EQ(q.PopFrame(nullptr, buf.data(), 100, kSplit16), 0u);
  ASSERT_EQ(Push(0, kMpeg4Key, 8), 1u);
  EXPECT_EQ(q.PopFrame(&out, nullptr, 100, kSplit16), 0u);
  // One entry is 36 + 8 = 44 bytes; a null output must not consume it.
  EXPECT_EQ(q.PendingFrameBytes(), 44);  // nothing was taken
  q.Free();
  EXPECT_EQ(Push(0, kMpeg4Key, 8), 0u);
  EXPECT_EQ(Pop(), 0u);
}

TEST_F(FrameQueueTest, LivePauseEmptiesQueueAndEveryChannelWaits) {
  ASSERT_EQ(Push(1, kMpeg4Vop, 8), 1u);
  // The paused push discards its own frame as well as the queued one, and flags even channels that
  // never sent anything.
  EXPECT_EQ(Push(2, kMpeg4Vop, 8, true), 0u);
  EXPECT_EQ(q.PendingFrameBytes(), 0);
  for (uint32_t ch = 0; ch < 16; ++ch) EXPECT_EQ(q.KeyFrameWait(ch), 1u);
}

TEST_F(FrameQueueTest, OverflowThrowsQueueAwayAndChannelsRestartAtKeyFrames) {
  std::vector<uint8_t> big(100000, 0);
  std::memcpy(big.data(), kMpeg4Vop, 4);
  // 100036 is the 36-byte header plus 100000 data bytes, so this many entries fit and one more
  // does not.
  const uint32_t fitting = CFrameQueue::kFillLimit / 100036;
  for (uint32_t i = 0; i < fitting; ++i) ASSERT_EQ(Push(i % 16, big.data(), big.size()), 1u);
  EXPECT_EQ(Push(5, big.data(), big.size()), 0u);  // would pass the limit
  EXPECT_EQ(q.PendingFrameBytes(), 0);
  // The frame that did not fit counts as dropped too, hence the extra one.
  EXPECT_EQ(q.Drops().overflow, fitting + 1);

  ASSERT_EQ(Push(0, kMpeg4Vop, 8), 1u);
  ASSERT_EQ(Push(0, kMpeg4Key, 8), 1u);
  ASSERT_EQ(Push(0, kMpeg4Vop, 8), 1u);
  ASSERT_EQ(Push(1, kH264Slice, 8), 1u);
  ASSERT_EQ(Push(1, kH264Key, 8), 1u);
  // One result per pushed entry: channel 0 loses its first delta frame, then its key frame clears
  // the wait and lets the next delta through. Channel 1 has a wait of its own, which channel 0's
  // key frame does not lift.
  const uint32_t expected[] = {0, 1, 1, 0, 1};
  for (uint32_t e : expected) EXPECT_EQ(Pop(), e);
  EXPECT_EQ(q.KeyFrameWait(0), 0u);
  EXPECT_EQ(q.KeyFrameWait(1), 0u);
  EXPECT_EQ(q.KeyFrameWait(2), 1u);
  EXPECT_EQ(q.Drops().key_wait, 2u);
}

// A consumer that keeps up with a producer never loses a frame, however often the tail of the
// buffer fills and the entries move back to the front.
TEST_F(FrameQueueTest, SteadyBacklogLosesNothing) {
  std::vector<uint8_t> frame(90000, 0x5A);
  std::memcpy(frame.data(), kH264Slice, sizeof kH264Slice);
  uint32_t popped = 0;
  for (uint32_t k = 0; k < 2000; ++k) {
    // Byte 8 is the first one after the copied start of the slice; it carries a counter modulo 256
    // that exposes lost, repeated or misplaced data.
    frame[8] = static_cast<uint8_t>(k);
    ASSERT_EQ(Push(k % 16, frame.data(), static_cast<uint32_t>(frame.size())), 1u) << k;
    // Ten frames stay queued (900 KB), so the tail fills again and again.
    if (k >= 10) {
      ASSERT_EQ(Pop(), 1u);
      EXPECT_EQ(out.channel, popped % 16);
      EXPECT_EQ(buf[8], static_cast<uint8_t>(popped));
      ++popped;
    }
  }
  const FrameQueueDrops& d = q.Drops();
  EXPECT_EQ(d.overflow + d.key_wait + d.filtered + d.reset + d.refused, 0u);
}

TEST_F(FrameQueueTest, EntryReachingExactlyTheLimitIsKept) {
  std::vector<uint8_t> data(CFrameQueue::kMaxFrameBytes, 0);
  const uint32_t entry = 36 + CFrameQueue::kMaxFrameBytes;
  // Setting aside 36 bytes for the last header keeps the subtraction below from wrapping; the
  // entries then add up to exactly kFillLimit.
  const uint32_t full = (CFrameQueue::kFillLimit - 36) / entry;
  for (uint32_t i = 0; i < full; ++i) ASSERT_EQ(Push(0, data.data(), data.size()), 1u);
  const uint32_t last = CFrameQueue::kFillLimit - full * entry - 36;
  EXPECT_EQ(Push(0, data.data(), last), 1u);
  EXPECT_EQ(q.PendingFrameBytes(), int32_t(CFrameQueue::kFillLimit));
  EXPECT_EQ(Push(0, data.data(), 0), 0u);  // 36 more bytes pass the limit
}

TEST_F(FrameQueueTest, OversizedAndNegativeLengthsAreRefusedWithoutWrapping) {
  std::vector<uint8_t> data(CFrameQueue::kMaxFrameBytes + 1, 0);
  ASSERT_EQ(Push(4, kMpeg4Key, 8), 1u);
  // Adding the 36-byte header in 32 bits would wrap some of these: 0xFFFFFFDC + 36 is 0 and
  // 0xFFFFFFFF + 36 is 35, both of which would seem to fit. 0x80000000 is negative when read as
  // signed.
  const uint32_t lengths[] = {CFrameQueue::kMaxFrameBytes + 1, 200000, 0xFFFFFFFFu, 0xFFFFFFDCu, 0x80000000u};
  for (uint32_t len : lengths) {
    EXPECT_EQ(q.PushFrame(Header(4, len), data.data(), false), 0u) << len;
    EXPECT_EQ(q.PendingFrameBytes(), 44) << len;  // the queue keeps what it had
  }
  EXPECT_EQ(q.KeyFrameWait(4), 1u);  // the channel restarts at its next key frame
  EXPECT_EQ(q.KeyFrameWait(5), 0u);
  EXPECT_EQ(Pop(), 1u);  // the queued key frame clears the wait
}

TEST_F(FrameQueueTest, SingleViewDropsOtherChannelsAndTheyWaitForKeyFrames) {
  const FrameFilter single{1, 2, false};
  ASSERT_EQ(Push(5, kMpeg4Key, 8), 1u);
  ASSERT_EQ(Push(2, kMpeg4Vop, 8), 1u);
  // This 0 means channel 5's entry was taken and discarded, not that the queue was empty; the next
  // call reaches channel 2.
  EXPECT_EQ(Pop(single), 0u);
  EXPECT_EQ(q.KeyFrameWait(5), 1u);
  EXPECT_EQ(Pop(single), 1u);
  EXPECT_EQ(out.channel, 2u);
  // Back in a split view channel 5 resumes only from its next key frame.
  ASSERT_EQ(Push(5, kMpeg4Vop, 8), 1u);
  ASSERT_EQ(Push(5, kMpeg4Key, 8), 1u);
  EXPECT_EQ(Pop(), 0u);
  EXPECT_EQ(Pop(), 1u);
}

TEST_F(FrameQueueTest, OneChannelCanBeMadeToWait) {
  q.SetKeyFrameWait(7);
  q.SetKeyFrameWait(16);  // no such channel: nothing happens
  EXPECT_EQ(q.KeyFrameWait(7), 1u);
  EXPECT_EQ(q.KeyFrameWait(6), 0u);
  ASSERT_EQ(Push(7, kH264Slice, 8), 1u);
  ASSERT_EQ(Push(6, kH264Slice, 8), 1u);
  EXPECT_EQ(Pop(), 0u);
  EXPECT_EQ(Pop(), 1u);
}

TEST_F(FrameQueueTest, BandwidthSavingPassesOnlyKeyFramesAndLeavesWaitFlags) {
  const FrameFilter saving{16, 0, true};
  q.SetAllKeyFrameWait();
  ASSERT_EQ(Push(3, kMpeg4Vop, 8), 1u);
  ASSERT_EQ(Push(3, kMpeg4Key, 8), 1u);
  ASSERT_EQ(Push(3, kH264Slice, 8), 1u);
  ASSERT_EQ(Push(3, kH264Key, 8), 1u);
  // Delta frames are dropped even right after a key frame. Key frames passed in this mode do not
  // clear the wait, so the channel still needs one once saving ends.
  const uint32_t expected[] = {0, 1, 0, 1};
  for (uint32_t e : expected) EXPECT_EQ(Pop(saving), e);
  EXPECT_EQ(q.KeyFrameWait(3), 1u);
}

TEST_F(FrameQueueTest, FrameLargerThanCallersBufferIsDroppedNotOverrun) {
  ASSERT_EQ(Push(6, kMpeg4Key, 8), 1u);
  ASSERT_EQ(Push(6, kMpeg4Key, 8), 1u);
  // Only 4 bytes are offered to the pop; the other 8 are a guard. All 12 must keep 0xEE, so not
  // even a partial copy is allowed.
  std::vector<uint8_t> small(4 + 8, 0xEE);
  EXPECT_EQ(q.PopFrame(&out, small.data(), 4, kSplit16), 0u);
  for (size_t i = 0; i < small.size(); ++i) EXPECT_EQ(small[i], 0xEE);
  EXPECT_EQ(q.PendingFrameBytes(), 44);
  EXPECT_EQ(q.KeyFrameWait(6), 1u);
  EXPECT_EQ(Pop(), 1u);
}

// One producer, two consumers: every frame arrives once, whole, and in order per consumer.
TEST_F(FrameQueueTest, ConcurrentProducerAndConsumersKeepFramesWhole) {
  constexpr uint32_t kFrames = 20000;
  std::atomic<uint32_t> received{0};
  std::atomic<bool> bad{false};
  std::atomic<bool> done{false};
  auto consume = [&] {
    std::vector<uint8_t> data(CFrameQueue::kMaxFrameBytes);
    FrameRecordHeader h{};
    uint32_t last = 0;
    while (!done.load()) {
      if (q.PopFrame(&h, data.data(), data.size(), kSplit16) == 0) {
        std::this_thread::yield();
        continue;
      }
      // The first four bytes hold the key-frame start; the rest follow from the frame number
      // carried in time, so mixed or torn frames show up.
      for (uint32_t i = 4; i < h.length; ++i)
        if (data[i] != static_cast<uint8_t>(h.time + i)) bad = true;
      // Each consumer sees only part of the frames, so its numbers may skip but must rise.
      // Numbering starts at 1, which leaves 0 to mean none received yet.
      if (h.time <= last && last != 0) bad = true;
      last = h.time;
      received++;
    }
  };
  std::thread c1(consume), c2(consume);
  uint32_t pushed = 0;
  std::vector<uint8_t> frame(3000);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (uint32_t n = 1; n <= kFrames && std::chrono::steady_clock::now() < deadline; ++n) {
    // Lengths run from 8 to 2907, within the 3000-byte source, and vary so that entries start at
    // changing offsets.
    const uint32_t len = 8 + n % 2900;
    std::memcpy(frame.data(), kMpeg4Key, 4);
    for (uint32_t i = 4; i < len; ++i) frame[i] = static_cast<uint8_t>(n + i);
    // Every frame is a key frame, so no wait flag can discard one. Holding the backlog near 400000
    // bytes keeps overflow from doing so.
    FrameRecordHeader h = Header(n % 16, len, n);
    while (q.PendingFrameBytes() > 400000) std::this_thread::yield();
    pushed += q.PushFrame(h, frame.data(), false);
  }
  while (q.PendingFrameBytes() > 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // Set only after the drain loop. A consumer that has just taken the last frame still checks and
  // counts it before it reads this flag, so the total is final after both joins.
  done = true;
  c1.join();
  c2.join();
  EXPECT_FALSE(bad.load());
  EXPECT_EQ(received.load(), pushed);
  EXPECT_EQ(pushed, kFrames);
}

}  // namespace
}  // namespace vesmira
