/*
 * Tests the receive buffer for a recorder's video stream and the fixed request text. Bytes are
 * written at WriteAt() and counted with Commit(), Consume() marks them as used, and Compact()
 * moves the unused rest to the front. The checks centre on the limits: no memory, a full buffer,
 * the compaction threshold and consuming more than was received.
 */
#include "net/core/nvr_stream_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesmira {
namespace {

TEST(NvrRequest, IsTheExactBytesWithoutTerminator) {
  ASSERT_EQ(kNvrRequestLength, 23u);
  EXPECT_EQ(std::memcmp(kNvrRequest, "GET /video HTTP/1.0\r\n\r\n", 23), 0);
}

TEST(NvrStreamBuffer, WithoutMemoryTakesNothing) {
  NvrStreamBuffer b;
  EXPECT_EQ(b.Space(), 0u);
  EXPECT_EQ(b.ReceiveLimit(100), 0u);
  EXPECT_EQ(b.WriteAt(), nullptr);
  // Without memory even one byte is refused, but committing nothing succeeds.
  EXPECT_FALSE(b.Commit(1));
  EXPECT_TRUE(b.Commit(0));
  b.Compact();
  EXPECT_EQ(b.fill(), 0u);
}

TEST(NvrStreamBuffer, NeverTakesMoreThanItsSpace) {
  NvrStreamBuffer b;
  ASSERT_TRUE(b.Allocate());
  EXPECT_EQ(b.ReceiveLimit(4000), 4000u);
  ASSERT_TRUE(b.Commit(kNvrReceiveBufferSize - 10));
  EXPECT_EQ(b.ReceiveLimit(4000), 10u);
  // A refused commit must leave the fill unchanged; it may not take the 10 bytes that would fit.
  EXPECT_FALSE(b.Commit(11));
  EXPECT_EQ(b.fill(), kNvrReceiveBufferSize - 10);
  ASSERT_TRUE(b.Commit(10));
  EXPECT_EQ(b.Space(), 0u);
  EXPECT_EQ(b.ReceiveLimit(1), 0u);
  EXPECT_FALSE(b.Commit(1));
  EXPECT_EQ(b.WriteAt(), b.data() + kNvrReceiveBufferSize);
  // Nothing consumed: the full buffer stays as it is.
  b.Compact();
  EXPECT_EQ(b.fill(), kNvrReceiveBufferSize);
}

TEST(NvrStreamBuffer, CompactMovesTheUnconsumedBytesOnlyPastTheThreshold) {
  struct Case {
    uint32_t fill, consumed, fill_after, consumed_after;
  };
  const Case cases[] = {
      {kNvrCompactThreshold, 100, kNvrCompactThreshold, 100},       // not above the threshold
      {kNvrCompactThreshold + 1, 100, kNvrCompactThreshold + 1 - 100, 0},
      {kNvrReceiveBufferSize, kNvrReceiveBufferSize, 0, 0},            // all used: starts over
      {kNvrReceiveBufferSize, 0, kNvrReceiveBufferSize, 0},
  };
  for (const Case& c : cases) {
    NvrStreamBuffer b;
    ASSERT_TRUE(b.Allocate());
    // WriteAt() is asked again for each byte because Commit() moves it. Steps of 7 give
    // neighbouring bytes different values, so a shifted move is noticed.
    for (uint32_t i = 0; i < c.fill; ++i) b.WriteAt()[0] = static_cast<uint8_t>(i * 7), b.Commit(1);
    ASSERT_TRUE(b.Consume(c.consumed));
    b.Compact();
    EXPECT_EQ(b.fill(), c.fill_after) << c.fill << "/" << c.consumed;
    EXPECT_EQ(b.consumed(), c.consumed_after) << c.fill << "/" << c.consumed;
    if (c.fill_after && c.consumed_after == 0 && c.consumed) {
      // With 100 bytes consumed, the first byte kept is 100 * 7 = 700, stored as 188.
      EXPECT_EQ(b.data()[0], static_cast<uint8_t>(c.consumed * 7));
      EXPECT_EQ(b.data()[c.fill_after - 1], static_cast<uint8_t>((c.fill - 1) * 7));
    }
  }
}

TEST(NvrStreamBuffer, ConsumeBeyondTheFillIsRefused) {
  NvrStreamBuffer b;
  ASSERT_TRUE(b.Allocate());
  ASSERT_TRUE(b.Commit(50));
  EXPECT_FALSE(b.Consume(51));
  EXPECT_TRUE(b.Consume(30));
  // The limit applies to the running total: 30 + 21 = 51 exceeds the 50 received.
  EXPECT_FALSE(b.Consume(21));
  EXPECT_EQ(b.consumed(), 30u);
}

}  // namespace
}  // namespace vesmira
