/*
 * Tests a byte queue that accepts audio in pieces of varying length and gives it back in blocks of
 * at most 1024 bytes. The fixture allocates the buffer before each test body, and Take() prefills
 * the output block so that written bytes can be told from untouched ones. Push and pop answer 1 or
 * 0, while Fill() shows how many bytes are still queued.
 */
#include "media/core/audio_jitter_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace vesmira {
namespace {

class AudioJitterBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(a.Allocate()); }
  // What the audio feeder does: a silent block, then the take.
  uint32_t Take() {
    // A short pop leaves the tail at 0x7F, so stale bytes from the previous block cannot hide a
    // missing write.
    block.assign(CAudioJitterBuffer::kBlockBytes, 0x7F);
    return a.PopAudio(block.data());
  }
  CAudioJitterBuffer a;
  std::vector<uint8_t> block;
};

TEST_F(AudioJitterBufferTest, TakesBlocksOfAtMost1024AndKeepsTheRestInOrder) {
  std::vector<uint8_t> in(1500);
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7);
  ASSERT_EQ(a.PushAudio(in.data(), in.size()), 1u);
  ASSERT_EQ(Take(), 1u);
  for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(block[i], in[i]) << i;
  // 1500 - 1024 = 476 bytes remain; the next take is partial but still returns 1.
  EXPECT_EQ(a.Fill(), 476u);
  ASSERT_EQ(Take(), 1u);
  for (size_t i = 0; i < 476; ++i) ASSERT_EQ(block[i], in[1024 + i]) << i;
  for (size_t i = 476; i < 1024; ++i) ASSERT_EQ(block[i], 0x7F) << i;
  EXPECT_EQ(Take(), 0u);
}

TEST_F(AudioJitterBufferTest, MoreThanOneSecondRestartsFromSilence) {
  std::vector<uint8_t> in(4000, 0x11);
  ASSERT_EQ(a.PushAudio(in.data(), 4000), 1u);
  ASSERT_EQ(a.PushAudio(in.data(), 4000), 1u);  // exactly 8000
  EXPECT_EQ(a.Fill(), 8000u);
  // Passing the limit discards the 8000 queued bytes as well as the new one.
  EXPECT_EQ(a.PushAudio(in.data(), 1), 0u);  // 8001
  EXPECT_EQ(a.Fill(), 0u);
  EXPECT_EQ(Take(), 0u);
  // A huge length from a caller cannot wrap the limit test.
  EXPECT_EQ(a.PushAudio(in.data(), 0xFFFFFFFFu), 0u);
  EXPECT_EQ(a.Fill(), 0u);
  const uint8_t two[] = {1, 2};
  ASSERT_EQ(a.PushAudio(two, 2), 1u);
  ASSERT_EQ(Take(), 1u);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 2);
  EXPECT_EQ(block[2], 0x7F);
}

TEST_F(AudioJitterBufferTest, NullArgumentsAndNoBuffer) {
  EXPECT_EQ(a.PushAudio(nullptr, 10), 0u);
  const uint8_t one[] = {5};
  ASSERT_EQ(a.PushAudio(one, 1), 1u);
  EXPECT_EQ(a.PopAudio(nullptr), 0u);
  // A null destination must not consume the queued byte.
  EXPECT_EQ(a.Fill(), 1u);
  a.Free();
  EXPECT_EQ(a.PushAudio(one, 1), 0u);
  EXPECT_EQ(Take(), 0u);
}

}  // namespace
}  // namespace vesmira
