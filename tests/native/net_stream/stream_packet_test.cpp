/*
 * Checks the byte layout of stream packets in both directions: the 20-byte header, the optional
 * extension of up to 12 bytes, the numbering that folds video, audio and playback into one stream
 * number, and the microphone packet. Expected bytes come from a small builder in the tests, so a
 * mistake shared by encoder and decoder would still show. Refused input must give an error or 0,
 * and the tests use marker values to see whether outputs were left alone.
 */
#include "net/core/stream_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace vesmira;
using Bytes = std::vector<uint8_t>;

// Writes five 32-bit words low byte first by shifting, so the result doesn't depend on the host's
// byte order. A size of 1012 (0x3F4) becomes F4 03 00 00.
Bytes Header(uint32_t channel, uint32_t seq, uint32_t size, uint32_t zero, uint32_t ext) {
  Bytes b(20);
  const uint32_t v[5] = {channel, seq, size, zero, ext};
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 4; ++j) b[i * 4 + j] = uint8_t(v[i] >> (8 * j));
  return b;
}

TEST(StreamPacketHeader, ChecksOnReceive) {
  // The limits sit on both sides of the rows: channel 64 passes and 65 fails, size 131072 passes
  // and 131073 fails. The extension must be 0, 4, 8 or 12 and is counted in size, so size 12 with
  // extension 12 is valid while 8 with 12 isn't.
  struct Case { Bytes bytes; PacketHeaderCheck result; } cases[] = {
      {Header(3, 9, 1012, 0, 12), PacketHeaderCheck::Ok},
      {Header(0, 0, 1, 0, 0), PacketHeaderCheck::Ok},
      {Header(64, 0, 131072, 7, 4), PacketHeaderCheck::Ok},
      {Header(0xFFFFFFFF, 0, 100, 0, 8), PacketHeaderCheck::Ok},  // negative: the mapping fails later
      {Header(0, 0, 12, 0, 12), PacketHeaderCheck::Ok},           // start packet with no payload
      {Header(65, 0, 100, 0, 0), PacketHeaderCheck::BadChannel},
      {Header(0x7FFFFFFF, 0, 100, 0, 0), PacketHeaderCheck::BadChannel},
      {Header(0, 0, 100, 0, 6), PacketHeaderCheck::BadExtension},
      {Header(0, 0, 100, 0, 16), PacketHeaderCheck::BadExtension},
      {Header(0, 0, 0, 0, 0), PacketHeaderCheck::BadSize},
      {Header(0, 0, 131073, 0, 0), PacketHeaderCheck::BadSize},
      {Header(0, 0, 200000, 0, 12), PacketHeaderCheck::BadSize},
      {Header(0, 0, 8, 0, 12), PacketHeaderCheck::BadSize},  // size below the extension
      {Header(0, 0, 3, 0, 4), PacketHeaderCheck::BadSize},
  };
  for (const auto& c : cases) {
    // Nonzero start values let the failure branch tell an untouched header from a cleared one.
    StreamPacketHeader h{1, 2, 3, 4, 5};
    EXPECT_EQ(DecodeStreamPacketHeader(c.bytes.data(), c.bytes.size(), &h), c.result);
    if (c.result == PacketHeaderCheck::Ok) {
      // Encoding the decoded header again must give the same 20 bytes, which covers all five
      // fields, even the nonzero fourth word in the channel 64 row.
      uint8_t back[20];
      ASSERT_EQ(EncodeStreamPacketHeader(h, back, sizeof back), 20u);
      EXPECT_EQ(Bytes(back, back + 20), c.bytes);
    } else {
      EXPECT_EQ(h.channel, 1) << "output touched on failure";
    }
  }
  const Bytes h = Header(0, 0, 10, 0, 0);
  StreamPacketHeader out{};
  EXPECT_EQ(DecodeStreamPacketHeader(h.data(), 19, &out), PacketHeaderCheck::Short);
  EXPECT_EQ(DecodeStreamPacketHeader(nullptr, 20, &out), PacketHeaderCheck::Short);
}

TEST(StreamPacketHeader, Extension) {
  // Milliseconds are bytes 4 and 5 only: E2 04 is 1250. The FF FF after them would spoil the value
  // if it were read as 32 bits, and 88 13 00 00 is 5000.
  const uint8_t ext[12] = {0x10, 0x32, 0x54, 0x76, 0xE2, 0x04, 0xFF, 0xFF, 0x88, 0x13, 0, 0};
  struct Case { uint32_t len, time, ms, total; } cases[] = {
      {0, 0, 0, 0}, {4, 0x76543210, 0, 0}, {8, 0x76543210, 1250, 0}, {12, 0x76543210, 1250, 5000}};
  for (const auto& c : cases) {
    const StreamPacketExtension e = DecodeStreamPacketExtension(ext, c.len);
    EXPECT_EQ(e.time, c.time);
    EXPECT_EQ(e.milliseconds, c.ms);
    EXPECT_EQ(e.total_length, c.total);
  }
  uint8_t out[12];
  EXPECT_EQ(EncodeStreamPacketExtension({0x76543210, 1250, 5000}, 12, out, sizeof out), 12u);
  // Only the time is compared, because bytes 6 and 7 of ext hold FF filler that the encoder isn't
  // expected to reproduce.
  EXPECT_EQ(Bytes(out, out + 4), Bytes(ext, ext + 4));
  EXPECT_EQ(EncodeStreamPacketExtension({1, 2, 3}, 12, out, 11), 0u);
  EXPECT_EQ(EncodeStreamPacketExtension({1, 2, 3}, 6, out, 12), 0u);
}

TEST(SplitStreamChannel, NumberingTables) {
  // With v=4 and a=2, streams 0-3 are live video, 4-5 live audio, and from 6 the same order
  // repeats for playback. Stream 11 is 11-6=5, then 5-4=1, so audio channel 1. Past both audio
  // ranges it counts as playback video: 12-6=6.
  struct Case { uint32_t v, a; int32_t stream; int result; int32_t channel; int audio, playback; };
  const Case cases[] = {
      {4, 2, 3, 0, 3, 0, 0},    {4, 2, 5, 0, 1, 1, 0},    {4, 2, 6, 0, 0, 0, 1},
      {4, 2, 11, 0, 1, 1, 1},   {4, 2, 12, 0, 6, 0, 1},   {4, 2, -1, -1, -1, 9, 9},
      {16, 16, 0, 0, 0, 0, 0},  {16, 16, 15, 0, 15, 0, 0}, {16, 16, 16, 0, 0, 1, 0},
      {16, 16, 31, 0, 15, 1, 0}, {16, 16, 32, 0, 0, 0, 1}, {16, 16, 47, 0, 15, 0, 1},
      {16, 16, 48, 0, 0, 1, 1}, {16, 16, 63, 0, 15, 1, 1}, {16, 16, 64, 0, 32, 0, 1},
      {0, 0, 0, 0, 0, 0, 1},    {0, 0, 40, 0, 40, 0, 1},  {0, 0, INT32_MIN, -1, INT32_MIN, 9, 9},
      {0xFFFFFFFFu, 0xFFFFFFFFu, INT32_MAX, 0, INT32_MAX, 0, 0},  // no overflow in the bounds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << "/" << c.a << " stream " << c.stream);
    int32_t ch = c.stream;
    // The 9s are markers: a negative stream returns -1 and must leave the channel and both flags
    // as they were.
    int audio = 9, playback = 9;
    EXPECT_EQ(SplitStreamChannel(c.v, c.a, &ch, &audio, &playback), c.result);
    EXPECT_EQ(ch, c.channel);
    EXPECT_EQ(audio, c.audio);
    EXPECT_EQ(playback, c.playback);
  }
}

TEST(MicrophonePacket, HeaderAndAudioInOneBuffer) {
  Bytes audio(1024);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = uint8_t(i * 7);
  // One spare byte filled with 0xCC sits behind the packet to catch a write past byte 1044.
  Bytes out(20 + 1024 + 1, 0xCC);
  ASSERT_EQ(BuildMicrophonePacket(0, audio.data(), audio.size(), out.data(), out.size()), 1044u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), Header(0, 0, 1024, 0, 0));
  EXPECT_EQ(Bytes(out.begin() + 20, out.begin() + 1044), audio);
  EXPECT_EQ(out[1044], 0xCC);

  ASSERT_EQ(BuildMicrophonePacket(41, audio.data(), 1, out.data(), 21), 21u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 20), Header(0, 41, 1, 0, 0));

  EXPECT_EQ(BuildMicrophonePacket(0, audio.data(), 1024, out.data(), 1043), 0u);  // too small
  EXPECT_EQ(BuildMicrophonePacket(0, audio.data(), 0, out.data(), out.size()), 0u);
  EXPECT_EQ(BuildMicrophonePacket(0, nullptr, 10, out.data(), out.size()), 0u);
  // The output has room for header and payload, so the refusal can only come from the payload
  // limit.
  Bytes big(kMaxMicrophonePayload + 1);
  Bytes big_out(big.size() + 20);
  EXPECT_EQ(BuildMicrophonePacket(0, big.data(), big.size(), big_out.data(), big_out.size()), 0u);
}

}  // namespace
