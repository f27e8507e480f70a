/*
 * Pins down the recorder command protocol byte by byte: building and reading the 12-byte request
 * header, the login request, the expected reply sizes and the parsers for the replies. Expected
 * headers come from Wire(), which does not use the encoder under test. The later tests turn a
 * record map reply into one mask per entry and then into counts per channel, hour and tenth of an
 * hour. The final test runs the same parsers through CommandReplyStore, where the channel counts
 * kept from the info reply come before the record map that depends on them.
 */
#include "net/core/command_protocol.h"
#include "net/core/command_reply_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vesmira;
using Bytes = std::vector<uint8_t>;

// A failed expectation here does not stop the caller; it gets the buffer back anyway and its own
// comparison reports the wrong bytes.
Bytes Encode(const CommandHeader& h) {
  Bytes out(kCommandHeaderSize);
  EXPECT_EQ(EncodeCommandHeader(h, out.data(), out.size()), kCommandHeaderSize);
  return out;
}

// Header bytes written straight from the wire layout: P0 u32, P1 u16, command u16, P2 u32.
Bytes Wire(uint32_t p0, uint16_t p1, uint16_t cmd, uint32_t p2) {
  // Shifts put the low byte first whatever the host byte order: Wire(0x0102, 3, 31, 0) starts 02
  // 01 00 00, 03 00, 1F 00.
  return {uint8_t(p0), uint8_t(p0 >> 8), uint8_t(p0 >> 16), uint8_t(p0 >> 24),
          uint8_t(p1), uint8_t(p1 >> 8), uint8_t(cmd),      uint8_t(cmd >> 8),
          uint8_t(p2), uint8_t(p2 >> 8), uint8_t(p2 >> 16), uint8_t(p2 >> 24)};
}

struct RequestCase {
  const char* name;
  CommandHeader header;
  Bytes wire;
};

TEST(CommandProtocol, EveryRequestHeaderBytes) {
  // Some fields are derived from the arguments. Login puts 32 + account in P1, so account 2 gives
  // 34, but account 0 gives 0. The record map request puts 6000 bytes per channel in P2, so 4
  // channels give 24000. Playback control puts a channel mask in P1, where 4 + 4 channels give
  // 0x00FF.
  const RequestCase cases[] = {
      {"login no account", MakeLoginHeader(0), Wire(20, 0, 12, 0)},
      {"login account 2", MakeLoginHeader(2), Wire(20, 34, 12, 0)},
      {"backup open", MakeSearchBackupOpenRequest(), Wire(0, 0, 13, 0)},
      {"live", MakeLiveRequest(0x0000FFFF), Wire(0xFFFF, 0, 15, 0)},
      {"live stop", MakeLiveRequest(0), Wire(0, 0, 15, 0)},
      {"playback", MakePlaybackRequest(0xFFFFFFFF), Wire(0xFFFFFFFF, 0, 24, 0)},
      {"version", MakeVersionRequest(), Wire(20, 0, 25, 0)},
      {"info", MakeRecorderInfoRequest(), Wire(24, 0, 30, 0)},
      {"relay", MakeAlarmOrRelayRequest(0x0102), Wire(0x0102, 3, 31, 0)},
      {"pan/tilt", MakePanTiltRequest(7, 5), Wire(7, 5, 35, 0)},
      {"pan/tilt account", MakePanTiltWithAccountRequest(9, 15, 3), Wire(9, 15, 37, 3)},
      {"record date", MakeRecordDateRequest(0x07E70C1A), Wire(0x07E70C1A, 0, 40, 0)},
      {"record map 4 ch", MakeRecordMapRequest(0x1A, 4), Wire(0x1A, 1, 41, 24000)},
      {"record map 16 ch", MakeRecordMapRequest(3, 16), Wire(3, 1, 41, 96000)},
      {"playback time", MakePlaybackTimeRequest(1700000000u), Wire(1700000000u, 0, 42, 0)},
      {"playback control 4+4", MakePlaybackControlRequest(2, 4, 4), Wire(2, 0x00FF, 43, 0)},
      {"playback control 16+16", MakePlaybackControlRequest(8, 16, 16), Wire(8, 0xFFFF, 43, 0)},
      {"key frames on", MakeKeyFramesOnlyRequest(true), Wire(1, 0, 50, 0)},
      {"key frames off", MakeKeyFramesOnlyRequest(false), Wire(0, 0, 50, 0)},
      {"storage 1", MakeStorageValueRequest(kStorageLimitFirst), Wire(0, 1, 60, 0)},
      {"dls 4", MakeStorageValueRequest(kDaylightSavingSecond), Wire(0, 4, 60, 0)},
      {"backup channels", MakeSearchBackupChannelsRequest(0x3), Wire(3, 0, 61, 0)},
      {"backup start", MakeSearchBackupControlRequest(true), Wire(1, 0xFFFF, 62, 0)},
      {"backup stop", MakeSearchBackupControlRequest(false), Wire(0, 0xFFFF, 62, 0)},
      {"model", MakeModelNameRequest(), Wire(0, 0, 70, 0)},
      {"sensors", MakeSensorCountRequest(), Wire(0, 0, 71, 0)},
      {"relays", MakeRelayCountRequest(), Wire(0, 0, 72, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Encode(c.header), c.wire);
    CommandHeader back{};
    // Decodes the handwritten bytes, not the encoder's output, so matching mistakes in encoder and
    // decoder cannot cancel out.
    ASSERT_TRUE(DecodeCommandHeader(c.wire.data(), c.wire.size(), &back));
    EXPECT_EQ(back.p0, c.header.p0);
    EXPECT_EQ(back.p1, c.header.p1);
    EXPECT_EQ(back.command, c.header.command);
    EXPECT_EQ(back.p2, c.header.p2);
  }
}

TEST(CommandProtocol, HeaderEncoderRefusesSmallBuffer) {
  // One byte short of a header. Encoder and decoder both have to refuse it, and the encoder also
  // refuses a null buffer whatever size is claimed.
  uint8_t out[11] = {};
  EXPECT_EQ(EncodeCommandHeader(MakeLiveRequest(1), out, sizeof out), 0u);
  EXPECT_EQ(EncodeCommandHeader(MakeLiveRequest(1), nullptr, 64), 0u);
  CommandHeader h{};
  EXPECT_FALSE(DecodeCommandHeader(out, sizeof out, &h));
}

struct LoginCase {
  const char* password;
  uint32_t account;
  std::string field;  // expected password bytes before the zero padding
  // Expected P1: 32 + account, or 0 for account 0.
  uint16_t p1;
};

TEST(CommandProtocol, LoginRequest) {
  const LoginCase cases[] = {
      {"1234", 0, "1234", 0},
      {"", 2, "", 34},
      {nullptr, 1, "", 33},
      {"abcdefghijklmnopqrstuvwxy", 4, "abcdefghijklmnopqrs", 36},  // 25 chars -> 19
      {"abcdefghijklmnopqrs", 0, "abcdefghijklmnopqrs", 0},          // exactly 19
      {"abcdefghijklmnopqrst", 0, "abcdefghijklmnopqrs", 0},         // 20 -> 19
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password ? c.password : "(null)");
    uint8_t out[40];
    // The fill value proves two things: the zero padding is really written, and byte 32, just past
    // the request, stays untouched.
    std::memset(out, 0xCC, sizeof out);
    ASSERT_EQ(EncodeLogin(c.password, c.account, out, sizeof out), kLoginRequestSize);
    EXPECT_EQ(Bytes(out, out + 12), Wire(20, c.p1, 12, 0));
    // The password field has 20 bytes and takes at most 19 characters, so its last byte stays zero
    // even when a 25-character password is cut.
    Bytes field(20, 0);
    std::memcpy(field.data(), c.field.data(), c.field.size());
    EXPECT_EQ(Bytes(out + 12, out + 32), field);
    EXPECT_EQ(out[32], 0xCC) << "wrote past the 32-byte request";
  }
  // One byte less than the request needs, so nothing may be encoded even though the password is
  // short.
  uint8_t small[31];
  EXPECT_EQ(EncodeLogin("x", 0, small, sizeof small), 0u);
}

// The mask has one low bit for each channel of both counts together and stops at 16 bits: 8 + 7 =
// 15 channels give 0x7FFF, while 16 + 16 gives 0xFFFF.
TEST(CommandProtocol, PlaybackMaskNeverShiftsPast32Bits) {
  EXPECT_EQ(PlaybackChannelMask(0, 0), 0x0000);
  EXPECT_EQ(PlaybackChannelMask(1, 0), 0x0001);
  EXPECT_EQ(PlaybackChannelMask(4, 4), 0x00FF);
  EXPECT_EQ(PlaybackChannelMask(8, 7), 0x7FFF);
  EXPECT_EQ(PlaybackChannelMask(8, 8), 0xFFFF);
  EXPECT_EQ(PlaybackChannelMask(16, 16), 0xFFFF);
  EXPECT_EQ(PlaybackChannelMask(0xFFFFFFFF, 1), 0xFFFF);  // would wrap to 0 in 32 bits
}

TEST(CommandProtocol, ReplySizes) {
  EXPECT_EQ(CommandReplySize(DvrCommand::Login, 0), 4u);
  EXPECT_EQ(CommandReplySize(DvrCommand::PlaybackRequest, 0), 4u);
  EXPECT_EQ(CommandReplySize(DvrCommand::PanTiltWithAccount, 0), 4u);
  EXPECT_EQ(CommandReplySize(DvrCommand::RecordDate, 0), 4u);
  EXPECT_EQ(CommandReplySize(DvrCommand::StorageValue, 0), 4u);
  EXPECT_EQ(CommandReplySize(DvrCommand::SearchBackupChannels, 0), 4u);
  EXPECT_EQ(CommandReplySize(DvrCommand::Version, 0), 20u);
  EXPECT_EQ(CommandReplySize(DvrCommand::RecorderInfo, 0), 24u);
  EXPECT_EQ(CommandReplySize(DvrCommand::ModelName, 0), 20u);
  EXPECT_EQ(CommandReplySize(DvrCommand::SensorCount, 0), 1u);
  EXPECT_EQ(CommandReplySize(DvrCommand::RelayCount, 0), 1u);
  // 6000 entries with one byte per channel: 6000 * 4 = 24000. A count of 0 or 17 lies outside 1 to
  // 16 and yields 0.
  EXPECT_EQ(CommandReplySize(DvrCommand::RecordMap, 4), 24000u);
  EXPECT_EQ(CommandReplySize(DvrCommand::RecordMap, 0), 0u);
  EXPECT_EQ(CommandReplySize(DvrCommand::RecordMap, 17), 0u);
  // These commands report 0 even with a valid channel count, so the second argument must not
  // affect them.
  for (DvrCommand c : {DvrCommand::SearchBackupOpen, DvrCommand::LiveRequest,
                       DvrCommand::AlarmOrRelay, DvrCommand::PanTilt, DvrCommand::PlaybackTime,
                       DvrCommand::PlaybackControl, DvrCommand::KeyFramesOnly,
                       DvrCommand::SearchBackupControl})
    EXPECT_EQ(CommandReplySize(c, 16), 0u) << static_cast<int>(c);
}

TEST(CommandProtocol, ScalarReplies) {
  // Read low byte first, these bytes are 0xFFFFFFFE; a parser with the wrong byte order would
  // return 0xFEFFFFFF.
  const uint8_t r[] = {0xFE, 0xFF, 0xFF, 0xFF};
  uint32_t v = 7;
  ASSERT_TRUE(ParseResultReply(r, 4, &v));
  EXPECT_EQ(v, 0xFFFFFFFEu);
  // Set again so that the refused 3-byte reply can be seen to leave the output alone.
  v = 7;
  EXPECT_FALSE(ParseResultReply(r, 3, &v));
  EXPECT_EQ(v, 7u);
  uint8_t b = 9;
  ASSERT_TRUE(ParseCountReply(r, 1, &b));
  EXPECT_EQ(b, 0xFE);
  EXPECT_FALSE(ParseCountReply(r, 0, &b));
}

// Builds six little-endian 32-bit words: word 1 is the video count, word 2 the audio count, and
// words 0 and 5 hold markers that show whether the fields are read from the right offsets.
Bytes InfoReply(uint32_t video, uint32_t audio) {
  Bytes r(24, 0);
  r[0] = 0x11;
  r[4] = uint8_t(video); r[5] = uint8_t(video >> 8); r[6] = uint8_t(video >> 16); r[7] = uint8_t(video >> 24);
  r[8] = uint8_t(audio); r[9] = uint8_t(audio >> 8); r[10] = uint8_t(audio >> 16); r[11] = uint8_t(audio >> 24);
  r[20] = 0x55;
  return r;
}

TEST(CommandProtocol, DvrInfoChannelCountsOnlyUpTo16) {
  // 16 is the highest accepted count for either field. 0x80000000 is included because a signed
  // comparison would see a negative number and let it pass the upper limit.
  struct Case { uint32_t video, audio; DvrInfoResult result; } cases[] = {
      {4, 2, DvrInfoResult::Ok},      {0, 0, DvrInfoResult::Ok},
      {16, 16, DvrInfoResult::Ok},    {17, 0, DvrInfoResult::BadChannelCount},
      {0, 17, DvrInfoResult::BadChannelCount},
      {0x80000000u, 4, DvrInfoResult::BadChannelCount},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.video);
    // Distinct starting values make an untouched output recognisable: video_channels starts as 2,
    // and no refused reply carries that number in its video word.
    DvrInfo info{1, 2, 3, 4, 5, 6};
    const Bytes r = InfoReply(c.video, c.audio);
    EXPECT_EQ(ParseDvrInfo(r.data(), r.size(), &info), c.result);
    if (c.result == DvrInfoResult::Ok) {
      EXPECT_EQ(info.video_channels, c.video);
      EXPECT_EQ(info.audio_channels, c.audio);
      EXPECT_EQ(info.word0, 0x11u);
      EXPECT_EQ(info.word5, 0x55u);
    } else {
      EXPECT_EQ(info.video_channels, 2u) << "output touched on failure";
    }
  }
  DvrInfo info{};
  const Bytes r = InfoReply(4, 4);
  // One byte short of the 24-byte reply. A null pointer gives the same result even with the full
  // length.
  EXPECT_EQ(ParseDvrInfo(r.data(), 23, &info), DvrInfoResult::Short);
  EXPECT_EQ(ParseDvrInfo(nullptr, 24, &info), DvrInfoResult::Short);
}

TEST(CommandProtocol, VersionText) {
  // The replies are 20 bytes long. The last case passes an explicit length because its literal
  // contains a NUL, at which the plain constructor would stop; the z bytes behind that NUL must
  // not reach the text.
  struct Case { std::string reply; std::string text; } cases[] = {
      {std::string("v5.0") + std::string(16, '\0'), "v5.0"},
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRS"},  // no NUL: first 19
      {std::string(20, '\0'), ""},
      {std::string("v4.9\0xyz", 8) + std::string(12, 'z'), "v4.9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char text[kVersionTextSize];
    // Without this fill, a terminator the parser forgot to write could be hidden by a zero already
    // in memory.
    std::memset(text, 'Q', sizeof text);
    ASSERT_TRUE(ParseVersionReply(reinterpret_cast<const uint8_t*>(c.reply.data()), 20, text));
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(text[19], '\0');
  }
  char text[kVersionTextSize] = "keep";
  // A reply shorter than 20 bytes is refused and the previous text survives.
  EXPECT_FALSE(ParseVersionReply(reinterpret_cast<const uint8_t*>("v5.0"), 4, text));
  EXPECT_STREQ(text, "keep");
}

TEST(CommandProtocol, ModelNameAlwaysTerminated) {
  char field[kModelNameFieldSize];
  std::memset(field, 'X', sizeof field);
  // The length passed below is 20, so the literal's own terminator is not part of the reply and
  // the parser has to add one.
  const char reply[] = "MODEL-0123456789ABCD";  // 20 bytes without a NUL
  ASSERT_TRUE(ParseModelNameReply(reinterpret_cast<const uint8_t*>(reply), 20, field));
  EXPECT_EQ(std::string(field), "MODEL-0123456789ABCD");
  // The rest of the field must be zeroed, not just the byte after the name, since it was filled
  // with X.
  for (size_t i = 20; i < sizeof field; ++i) ASSERT_EQ(field[i], 0);
  EXPECT_FALSE(ParseModelNameReply(reinterpret_cast<const uint8_t*>(reply), 19, field));
}

TEST(CommandProtocol, VersionGates) {
  // The plain form accepts exactly v5.0. The account form accepts v5.0 and whatever sorts after it
  // as text, so v5.0a and w pass, while v10 fails because '1' sorts before '5'.
  struct Case { const wchar_t* text; bool plain; bool account; } cases[] = {
      {L"v5.0", true, true},   {L"v5.1", false, true}, {L"v4.9", false, false},
      {L"v5.0a", false, true}, {L"", false, false},    {L"v10", false, false},  // string order
      {L"w", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VersionWantsDetailsPlainLogin(c.text), c.plain);
    EXPECT_EQ(VersionWantsDetailsAccountLogin(c.text), c.account);
  }
  EXPECT_TRUE(VersionWantsDetailsPlainLogin("v5.0"));
  EXPECT_FALSE(VersionWantsDetailsAccountLogin("v4.9"));
  // Where char is signed, 0xE9 is negative, and a direct char comparison would place it before '5'
  // and answer false.
  EXPECT_TRUE(VersionWantsDetailsAccountLogin("v\xE9"));  // high bytes sort after ASCII
}

TEST(CommandProtocol, RecordMapEntryBits) {
  // A channel's bit is set when bit 0 or bit 1 of its byte is set: 0x01 for channel 0 and 0x82 for
  // channel 2 give 0x5. Bits 7 and 6, found in the last two bytes, add the two top bits of the
  // mask.
  const uint8_t entry[] = {0x01, 0x00, 0x82, 0x40};
  EXPECT_EQ(RecordMapEntryMask(entry, 4), 0xC0000005u);
  const uint8_t all[16] = {3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 2};
  EXPECT_EQ(RecordMapEntryMask(all, 16), 0x0000FFFFu);
  const uint8_t flags_only[2] = {0x3C, 0x00};  // bits 2..5 mean nothing
  EXPECT_EQ(RecordMapEntryMask(flags_only, 2), 0u);
}

TEST(CommandProtocol, RecordMapFromReply) {
  const uint32_t v = 4;
  Bytes reply(v * kRecordMapEntries, 0);
  const uint8_t e0[] = {0x01, 0x00, 0x82, 0x40};
  std::memcpy(reply.data(), e0, 4);
  // Offset 5999 * 4 + 3 = 23999 is the last byte of the reply, so this catches a loop that ends
  // one entry or one channel early. Channel 3 becomes mask 0x8.
  reply[5999 * v + 3] = 0x02;  // last entry, channel 3
  static uint32_t map[kRecordMapEntries];
  ASSERT_TRUE(BuildRecordMap(reply.data(), reply.size(), v, map));
  EXPECT_EQ(map[0], 0xC0000005u);
  EXPECT_EQ(map[1], 0u);
  EXPECT_EQ(map[5999], 0x8u);

  // A marker that both refused calls must leave in place; the reply length and channel count
  // therefore have to be checked before the map is cleared.
  map[0] = 0x1234;
  EXPECT_FALSE(BuildRecordMap(reply.data(), reply.size() - 1, v, map));
  EXPECT_FALSE(BuildRecordMap(reply.data(), reply.size(), 17, map));
  EXPECT_EQ(map[0], 0x1234u) << "map touched on failure";

  // Zero channels count as success, and the map must still be written, because the marker and the
  // earlier entries have to disappear.
  ASSERT_TRUE(BuildRecordMap(nullptr, 0, 0, map));  // no channels: an empty map, no reply bytes
  for (uint32_t m : map) ASSERT_EQ(m, 0u);
}

TEST(CommandProtocol, RecordCounts) {
  static uint32_t map[kRecordMapEntries];
  std::memset(map, 0, sizeof map);
  // Hour 1, tenth 2: every one of its 24 entries has channel 5.
  const size_t first = (1 * 10 + 2) * 24;
  // A tenth of an hour spans 24 entries and an hour 240, so hour 1, tenth 2 covers entries 288 to
  // 311.
  for (size_t e = first; e < first + 24; ++e) map[e] = 1u << 5;
  // Entries 0 and 23 are the two ends of the first tenth. Channel 0 appears in both and counts 2;
  // channel 15 appears once.
  map[0] = 1u << 15 | 1u;
  map[23] = 1u;
  // The 25th hour (entries 5760..5999) never counts.
  for (size_t e = 5760; e < 6000; ++e) map[e] = 0xFFFF;

  EXPECT_EQ(CountRecordBits(map, 5, 1, 2), 24u);
  EXPECT_EQ(CountRecordBits(map, 5, 1, 3), 0u);
  EXPECT_EQ(CountRecordBits(map, 0, 0, 0), 2u);
  EXPECT_EQ(CountRecordBits(map, 15, 0, 0), 1u);
  EXPECT_EQ(CountRecordBits(map, 16, 0, 0), 0u);
  // Hour 24 would start at entry 5760, where every channel bit is set, so a missing range check
  // would return 24 instead of 0.
  EXPECT_EQ(CountRecordBits(map, 0, 24, 0), 0u);
  EXPECT_EQ(CountRecordBits(map, 0, 0, 10), 0u);

  static uint32_t counts[kRecordCountValues];
  BuildRecordCounts(map, counts);
  uint64_t total = 0;
  for (uint32_t c : counts) total += c;
  // The total covers all cells, so a count put in a wrong cell or taken from the 25th hour changes
  // it.
  EXPECT_EQ(total, 24u + 2u + 1u);
  // The index is (5 * 24 + 1) * 10 + 2 = 1212, with the tenth varying fastest.
  EXPECT_EQ(counts[(5 * 24 + 1) * 10 + 2], 24u);  // [channel][hour][tenth]
  EXPECT_EQ(counts[(0 * 24 + 0) * 10 + 0], 2u);
  EXPECT_EQ(counts[(15 * 24 + 0) * 10 + 0], 1u);
}

TEST(CommandReplyStore, KeepsRepliesAndFailures) {
  static CommandReplyStore store;
  store.Clear();
  const Bytes info = InfoReply(4, 2);
  EXPECT_EQ(store.ApplyDvrInfo(info.data(), info.size()), DvrInfoResult::Ok);
  const Bytes bad = InfoReply(32, 2);
  EXPECT_EQ(store.ApplyDvrInfo(bad.data(), bad.size()), DvrInfoResult::BadChannelCount);
  // The refused reply with 32 channels must leave the counts of the earlier valid one.
  EXPECT_EQ(store.VideoChannels(), 4u);
  EXPECT_EQ(store.AudioChannels(), 2u);

  const uint8_t version[20] = {'v', '5', '.', '0'};
  EXPECT_TRUE(store.ApplyVersion(version, 20));
  EXPECT_STREQ(store.version_text, "v5.0");

  // Cleared first, so a refused short reply leaves an empty name.
  store.ClearModelName();
  EXPECT_FALSE(store.ApplyModelName(version, 3));
  EXPECT_STREQ(store.model_name, "");

  const uint8_t count = 8;
  EXPECT_EQ(store.ApplySensorCount(&count, 1), 8);
  // Failure is returned as -1 and also stored, which keeps it distinct from a genuine count of 0.
  EXPECT_EQ(store.ApplyRelayCount(nullptr, 0), -1);
  EXPECT_EQ(store.sensor_count, 8);
  EXPECT_EQ(store.relay_count, -1);

  Bytes map(4 * kRecordMapEntries, 0);
  // Four bytes per entry matches the video count kept from the info reply above; ApplyRecordMap
  // takes no channel count itself, so the order of the calls matters.
  map[4 * 10 + 1] = 0x01;  // entry 10, channel 1
  ASSERT_TRUE(store.ApplyRecordMap(map.data(), map.size()));
  EXPECT_EQ(store.record_map[10], 0x2u);
  static uint32_t counts[kRecordCountValues];
  store.RecordCounts(counts);
  // Entry 10 falls in the first 24 entries, that is hour 0, tenth 0, so channel 1 counts one at
  // index 240.
  EXPECT_EQ(counts[(1 * 24 + 0) * 10 + 0], 1u);
  EXPECT_FALSE(store.ApplyRecordMap(map.data(), 100));
}

}  // namespace
