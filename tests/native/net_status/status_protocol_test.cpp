/*
 * Checks how the status parser cuts a byte stream into messages and which notices those messages
 * give. Cases() pairs hand-built streams with the expected code and value lists; ParseStream runs
 * a stream through a fresh parser and a fresh kept record, and Codes reduces the result to
 * comparable pairs. The same cases run in one piece and in many piece sizes, since read boundaries
 * must not matter. The other tests call Feed directly to check consumed byte counts, link loss and
 * empty input, and one checks the keep-alive encoder.
 */
#include "net/core/status_protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace vesmira;
using Bytes = std::vector<uint8_t>;

// ASSERT_EQ can be used only in a function returning void, so the bytes go out through a pointer.
void Append(Bytes* out, const StatusMessageHeader& h) {
  uint8_t b[kStatusHeaderSize];
  ASSERT_EQ(EncodeStatusHeader(h, b, sizeof b), kStatusHeaderSize);
  out->insert(out->end(), b, b + sizeof b);
}

// A type-9 message whose first part is the record (padded or cut to len1) plus len2 filler bytes.
void AppendRecord(Bytes* out, const DvrStatusRecord& r, uint32_t len1 = 24, uint32_t len2 = 0) {
  Append(out, {kStatusTypeRecord, len1, len2});
  uint8_t b[kStatusRecordSize];
  EncodeStatusRecord(r, b, sizeof b);
  // The filler bytes are not zero, so one that wrongly ended up in the record would show in a
  // comparison with zero.
  for (uint32_t i = 0; i < len1; ++i) out->push_back(i < sizeof b ? b[i] : 0xEE);
  for (uint32_t i = 0; i < len2; ++i) out->push_back(0xDD);
}

DvrStatusRecord Record(uint16_t sensor, uint16_t alarm, uint16_t video, uint16_t motion,
                       uint16_t recording, uint32_t value) {
  DvrStatusRecord r{};
  r.sensor_mask = sensor;
  r.alarm_mask = alarm;
  r.video_present_mask = video;
  r.motion_mask = motion;
  r.recording_mask = recording;
  r.status_value = value;
  return r;
}

// Everything one stream produced. records gets entries from type-9 messages only, while messages
// counts every type.
struct Parsed {
  std::vector<StatusNotice> notices;
  std::vector<DvrStatusRecord> records;
  size_t messages = 0;
  bool lost = false;
};

// Feeds the stream in pieces of `chunk` bytes (0: all at once), as reads would deliver it.
Parsed ParseStream(const Bytes& stream, size_t chunk) {
  Parsed p;
  StatusStreamParser parser;
  // Lives for the whole stream, because each record is compared with the one before it. A new one
  // per piece would repeat notices for unchanged fields.
  DvrStatusRecord kept{};
  size_t off = 0;
  while (off < stream.size() && !p.lost) {
    // With chunk 13, a 36-byte message arrives as pieces of 13, 13 and 10 bytes.
    const size_t piece = chunk == 0 ? stream.size() - off : std::min(chunk, stream.size() - off);
    size_t pos = 0;
    while (pos < piece) {
      size_t used = 0;
      StatusMessage m;
      const StatusParseResult r = parser.Feed(stream.data() + off + pos, piece - pos, &used, &m);
      pos += used;
      if (r == StatusParseResult::LinkLost) { p.lost = true; break; }
      // NeedMore must have taken the whole piece, because the outer loop moves on by a full piece
      // and never offers the same bytes again.
      if (r == StatusParseResult::NeedMore) { EXPECT_EQ(pos, piece); break; }
      ++p.messages;
      if (m.header.type == kStatusTypeRecord) p.records.push_back(m.record);
      StatusNotice out[kMaxStatusNotices];
      const size_t n = StatusMessageNotices(m, &kept, out);
      p.notices.insert(p.notices.end(), out, out + n);
    }
    off += piece;
  }
  return p;
}

std::vector<std::pair<uint32_t, uint32_t>> Codes(const Parsed& p) {
  std::vector<std::pair<uint32_t, uint32_t>> v;
  for (const auto& n : p.notices) v.push_back({n.code, n.value});
  return v;
}

using CodeList = std::vector<std::pair<uint32_t, uint32_t>>;

struct StreamCase {
  const char* name;
  Bytes stream;
  CodeList codes;
};

// The expected lists also fix the order of notices, which is not the order of Record's arguments:
// value 8, alarm 6, recording 7, sensor 5, motion 9, video 4, and last 12, which every record
// gives even when nothing changed.
std::vector<StreamCase> Cases() {
  std::vector<StreamCase> cases;
  {
    Bytes s;
    AppendRecord(&s, Record(0, 0, 0, 0, 0, 0));
    cases.push_back({"first record all zero: only 12", s, {{12, 0}}});
  }
  {
    Bytes s;
    AppendRecord(&s, Record(0, 0, 0x000F, 0, 0, 0));
    cases.push_back({"video present 0x000F", s, {{4, 15}, {12, 0}}});
  }
  {
    Bytes s;
    AppendRecord(&s, Record(0x1, 0x2, 0, 0x4, 0, 0));
    cases.push_back({"sensor, alarm, motion changed", s, {{6, 2}, {5, 1}, {9, 4}, {12, 0}}});
  }
  {
    Bytes s;
    AppendRecord(&s, Record(1, 2, 3, 4, 5, 0xDEADBEEF));
    AppendRecord(&s, Record(1, 2, 3, 4, 5, 0xDEADBEEF));
    // Only the video and recording masks differ from the record before, so only 7 and 4 come ahead
    // of the 12.
    AppendRecord(&s, Record(1, 2, 0xFFFF, 4, 0x8000, 0xDEADBEEF));
    cases.push_back({"all fields, then equal, then two",
                     s,
                     {{8, 0xDEADBEEF}, {6, 2}, {7, 5}, {5, 1}, {9, 4}, {4, 3}, {12, 0},
                      {12, 0},
                      {7, 0x8000}, {4, 0xFFFF}, {12, 0}}});
  }
  {
    Bytes s;
    Append(&s, {kStatusTypeLogo, 3, 0x77});  // no body read, len2 ignored
    Append(&s, {kStatusTypeEvent, 0, 0});
    Append(&s, {kStatusTypeClose, 0, 0});
    Append(&s, {1234, 0xFFFFFFFF, 0xFFFFFFFF});  // unknown: header consumed, lengths ignored
    AppendRecord(&s, Record(0, 0, 1, 0, 0, 0));
    cases.push_back({"header-only messages", s, {{14, 3}, {10, 0}, {11, 0}, {4, 1}, {12, 0}}});
  }
  {
    Bytes s;
    AppendRecord(&s, Record(0, 0, 0x0003, 0, 0, 7), 40, 8);
    // Repeats the fields of the long message. It gives a lone 12 only if all 48 body bytes before
    // it were consumed and the first record was kept.
    AppendRecord(&s, Record(0, 0, 0x0003, 0, 0, 7));
    cases.push_back({"long first part and second part", s, {{8, 7}, {4, 3}, {12, 0}, {12, 0}}});
  }
  {
    Bytes s;
    // Six bytes hold the first three 16-bit masks: sensor, alarm and video.
    AppendRecord(&s, Record(0x11, 0x22, 0x33, 0, 0, 0), 6, 0);  // motion..value missing -> 0
    cases.push_back({"short first part", s, {{6, 0x22}, {5, 0x11}, {4, 0x33}, {12, 0}}});
  }
  {
    Bytes s;
    AppendRecord(&s, Record(9, 9, 9, 9, 9, 9), 0, 0);  // empty body: an all-zero record
    cases.push_back({"empty body", s, {{12, 0}}});
  }
  return cases;
}

TEST(StatusProtocol, RecordsAndMessagesGiveNoticesInOrder) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    const Parsed p = ParseStream(c.stream, 0);
    EXPECT_FALSE(p.lost);
    EXPECT_EQ(Codes(p), c.codes);
  }
}

TEST(StatusProtocol, AnyReadBoundaryGivesTheSameNotices) {
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.name);
    // The header is 12 bytes and a plain record message 36, so 11, 12 and 13 cut just before, at
    // and just after the end of the header, and 37 takes one byte of the following message.
    for (size_t chunk : {1, 2, 5, 11, 12, 13, 23, 37}) {
      SCOPED_TRACE(chunk);
      EXPECT_EQ(Codes(ParseStream(c.stream, chunk)), c.codes);
    }
  }
}

TEST(StatusProtocol, LongFirstPartKeepsOnly24BytesAndConsumesEverything) {
  Bytes s;
  AppendRecord(&s, Record(0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6A7A8A9), 40, 8);
  ASSERT_EQ(s.size(), 12u + 40u + 8u);
  // Feed must stop at the end of the message, 12 + 40 + 8 = 60 bytes, and leave this byte for the
  // next call.
  s.push_back(0x42);  // first byte of the next message

  StatusStreamParser parser;
  size_t used = 0;
  StatusMessage m;
  ASSERT_EQ(parser.Feed(s.data(), s.size(), &used, &m), StatusParseResult::Message);
  EXPECT_EQ(used, 60u);
  EXPECT_EQ(m.record.sensor_mask, 0xA1);
  EXPECT_EQ(m.record.recording_mask, 0xA5);
  EXPECT_EQ(m.record.status_value, 0xA6A7A8A9u);
  for (uint8_t b : m.record.unused16) EXPECT_EQ(b, 0);  // bytes 24..39 (0xEE) dropped
  EXPECT_EQ(parser.Feed(s.data() + used, 1, &used, &m), StatusParseResult::NeedMore);
  EXPECT_EQ(used, 1u);
}

TEST(StatusProtocol, AbsurdBodyLengthLosesTheLinkUntilReset) {
  // One header is a single byte over the limit in its first part, one has a huge second part, and
  // in the last the two lengths add up to 2^32, which wraps to 0 in 32 bits. Checking a 32-bit sum
  // would let that one through.
  for (StatusMessageHeader h : {StatusMessageHeader{9, kStatusBodyPartLimit + 1, 0},
                                StatusMessageHeader{9, 24, 0xFFFFFFFF},
                                StatusMessageHeader{9, 0x80000000u, 0x80000000u}}) {
    Bytes s;
    Append(&s, h);
    StatusStreamParser parser;
    size_t used = 0;
    StatusMessage m;
    EXPECT_EQ(parser.Feed(s.data(), s.size(), &used, &m), StatusParseResult::LinkLost);
    Bytes good;
    Append(&good, {kStatusTypeLogo, 1, 0});
    // After a loss the position of the next header is unknown, so even a valid message is refused
    // and none of it consumed until Reset.
    EXPECT_EQ(parser.Feed(good.data(), good.size(), &used, &m), StatusParseResult::LinkLost);
    EXPECT_EQ(used, 0u);
    parser.Reset();
    EXPECT_EQ(parser.Feed(good.data(), good.size(), &used, &m), StatusParseResult::Message);
  }
  // The bound itself is accepted.
  Bytes s;
  Append(&s, {9, kStatusBodyPartLimit, kStatusBodyPartLimit});
  s.resize(s.size() + 2 * kStatusBodyPartLimit, 0);
  EXPECT_EQ(ParseStream(s, 4096).messages, 1u);
}

TEST(StatusProtocol, EmptyAndNullInput) {
  StatusStreamParser parser;
  size_t used = 99;
  StatusMessage m;
  // A null pointer counts as no input whatever the length says, and used is still written: it goes
  // from 99 to 0.
  EXPECT_EQ(parser.Feed(nullptr, 10, &used, &m), StatusParseResult::NeedMore);
  EXPECT_EQ(used, 0u);
  const uint8_t b = 0;
  EXPECT_EQ(parser.Feed(&b, 0, &used, &m), StatusParseResult::NeedMore);
}

TEST(StatusProtocol, KeepAliveIsTwelveZeroBytes) {
  // One byte longer than the message, so a write past the twelfth byte would change the 0xAB at
  // the end. With room for only 11 the encoder returns 0.
  uint8_t b[13];
  std::memset(b, 0xAB, sizeof b);
  EXPECT_EQ(EncodeKeepAlive(b, 11), 0u);
  ASSERT_EQ(EncodeKeepAlive(b, sizeof b), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(b[i], 0);
  EXPECT_EQ(b[12], 0xAB);
}

}  // namespace
