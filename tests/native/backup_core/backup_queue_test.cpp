/*
 * Checks a first-in, first-out byte buffer for backup entries: Append stores a head and its data,
 * Pop moves the oldest into a caller's slot, and PendingBytes counts 36 bytes per head plus the
 * data. A refused Append must leave what is queued untouched. The last test passes far more
 * through the buffer than it holds, so that compaction happens with entries still waiting.
 */
#include "backup/core/backup_queue.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesmira {
namespace {

// time doubles as a serial number, with key and milliseconds derived from it: 11 gives key 1 and
// 11 ms.
BackupEntryHead Head(uint32_t type, uint32_t time, uint32_t length) {
  BackupEntryHead h{};
  h.type = type;
  h.channel = 3;
  h.time = time;
  h.key = time & 1;
  h.length = length;
  h.when.milliseconds = static_cast<uint16_t>(time % 1000);
  return h;
}

class BackupQueueTest : public ::testing::Test {
 protected:
  // The slot needs room for the largest entry, and buffer must keep its size, as slot.data points
  // into it.
  BackupQueueTest() : buffer(kBackupEntryMaxData) { slot.data = buffer.data(); }
  CBackupQueue queue;
  std::vector<uint8_t> buffer;
  BackupSlot slot{};
};

TEST_F(BackupQueueTest, EntriesComeOutAsTheyWentIn) {
  ASSERT_TRUE(queue.Allocated());
  std::vector<uint8_t> data(1000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  ASSERT_TRUE(queue.Append(Head(0, 11, 1000), data.data()));
  ASSERT_TRUE(queue.Append(Head(1, 0, 0), nullptr));
  EXPECT_EQ(queue.PendingBytes(), 36 + 1000 + 36);
  ASSERT_TRUE(queue.Pop(&slot));
  EXPECT_EQ(slot.head.time, 11u);
  EXPECT_EQ(slot.head.key, 1u);
  EXPECT_EQ(slot.head.channel, 3u);
  EXPECT_EQ(slot.head.when.milliseconds, 11);
  ASSERT_EQ(slot.head.length, 1000u);
  EXPECT_EQ(0, memcmp(slot.data, data.data(), 1000));
  ASSERT_TRUE(queue.Pop(&slot));
  EXPECT_EQ(slot.head.type, 1u);
  EXPECT_FALSE(queue.Pop(&slot));
  EXPECT_EQ(queue.PendingBytes(), 0);
}

TEST_F(BackupQueueTest, RefusesWhatNoSlotCouldHold) {
  std::vector<uint8_t> big(kBackupEntryMaxData + 1);
  EXPECT_TRUE(queue.Append(Head(0, 1, kBackupEntryMaxData), big.data()));
  EXPECT_FALSE(queue.Append(Head(0, 1, kBackupEntryMaxData + 1), big.data()));
  EXPECT_FALSE(queue.Append(Head(0, 1, 5), nullptr));
  EXPECT_EQ(queue.PendingBytes(), static_cast<int32_t>(36 + kBackupEntryMaxData));
  queue.Reset();
  EXPECT_EQ(queue.PendingBytes(), 0);
  EXPECT_FALSE(queue.Pop(&slot));
}

TEST_F(BackupQueueTest, CompactsAndRefusesWhenTheWriterFallsBehind) {
  std::vector<uint8_t> data(100000);
  uint32_t pushed = 0, popped = 0;
  // Fill without taking: entries are accepted until the 2 MB buffer is full.
  while (queue.Append(Head(0, pushed, 100000), data.data())) ++pushed;
  EXPECT_EQ(pushed, CBackupQueue::kBufferBytes / 100036);
  // Taking makes room again, and the order survives every compaction.
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(queue.Pop(&slot));
    ASSERT_EQ(slot.head.time, popped++);
    // Up to two are offered for each one taken, so the buffer stays nearly full; lengths of
    // 100000, 99999 and 99998 shift where entries fall.
    for (int k = 0; k < 2 && pushed - popped < 20; ++k) {
      data[0] = static_cast<uint8_t>(pushed);
      if (queue.Append(Head(0, pushed, 100000 - (pushed % 3)), data.data())) ++pushed;
    }
  }
  // The 200 rounds have taken all of the first fill, whose lengths were a plain 100000, so the
  // formula holds for what remains.
  while (queue.Pop(&slot)) {
    ASSERT_EQ(slot.head.time, popped);
    ASSERT_EQ(slot.head.length, 100000 - (popped % 3)) << popped;
    ++popped;
  }
  EXPECT_EQ(popped, pushed);
}

}  // namespace
}  // namespace vesmira
