#include <gtest/gtest.h>

#include <cstring>

#include "disk/core/disk_format.h"
#include "disk/core/drive_record.h"

using namespace vesmira::disk;

TEST(DwordChecksum, NegatesTheSumOfWholeWords) {
  uint8_t b[10] = {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0xFF};
  EXPECT_EQ(DwordChecksum(b, 3), 0u);
  EXPECT_EQ(DwordChecksum(b, 10), 0u - 3u);  // the two trailing bytes are no whole word
  StoreU32(b + 4, 0xFFFFFFFFu);              // 1 + 0xFFFFFFFF wraps to 0
  EXPECT_EQ(DwordChecksum(b, 8), 0u);
}

TEST(DiskHeader, RecognitionNeedsMagicFormatTimeAndChecksum) {
  uint8_t s[512] = {};
  StoreU32(s, kHeaderMagic);
  StoreU32(s + 4, kHeaderFormat);
  StoreU32(s + 12, 1000);
  StoreU32(s + 8, DwordChecksum(s, kHeaderBytes));
  EXPECT_TRUE(IsRecorderHeader(s));
  StoreU32(s + 100, 7);  // beyond the 72 bytes: not summed
  EXPECT_TRUE(IsRecorderHeader(s));
  uint8_t t[512];
  std::memcpy(t, s, sizeof t);
  StoreU32(t + 4, 255);
  StoreU32(t + 8, 0);
  StoreU32(t + 8, DwordChecksum(t, kHeaderBytes));
  EXPECT_FALSE(IsRecorderHeader(t));  // format 255 even with a good checksum
  std::memcpy(t, s, sizeof t);
  t[40] ^= 1;
  EXPECT_FALSE(IsRecorderHeader(t));
}

TEST(MasterBootRecord, OnlyTheFirstEntryCounts) {
  uint8_t s[512] = {};
  StoreU16(s + 510, 0xAA55);
  s[450] = 0x83;
  s[466] = 0xF2;  // second entry
  uint32_t b = 0;
  EXPECT_FALSE(ParseMasterBootRecord(s, &b));
  s[450] = 0xF2;
  StoreU32(s + 454, 2048);
  ASSERT_TRUE(ParseMasterBootRecord(s, &b));
  EXPECT_EQ(b, 2048u);
  StoreU16(s + 510, 0x55AA);
  EXPECT_FALSE(ParseMasterBootRecord(s, &b));
}

TEST(DiskGeometry, ClusterBytesMapToSectors) {
  EXPECT_EQ(TableSector(63, 2), 63u + 129 + 540);
  // cluster 2, byte 1000: one cluster of 65,536 sectors past the tables, then sector 1
  EXPECT_EQ(ClusterByteSector(63, 4, 2, 1000), 63u + 129 + 4 * 270 + 65536 + 1);
}

static void PutString(uint32_t* words, int first, const char* text) {
  for (size_t i = 0; text[i]; i += 2) {
    const uint8_t hi = static_cast<uint8_t>(text[i]);
    const uint8_t lo = text[i + 1] ? static_cast<uint8_t>(text[i + 1]) : ' ';
    words[first + i / 2] = (hi << 8) | lo;
    if (!text[i + 1]) break;
  }
}

TEST(Identify, StringsComeHighByteFirstWithTrailingBlanksCut) {
  uint32_t words[256] = {};
  for (int w = 27; w <= 46; ++w) words[w] = 0x2020;
  PutString(words, 27, "WDC WD800BB-00");
  char out[64];
  IdentifyString(words, 27, 46, out, sizeof out);
  EXPECT_STREQ(out, "WDC WD800BB-00");
  for (int w = 10; w <= 19; ++w) words[w] = 0x2020;
  IdentifyString(words, 10, 19, out, sizeof out);
  EXPECT_STREQ(out, " ");  // the first character stays
  IdentifyString(words, 250, 260, out, sizeof out);
  EXPECT_STREQ(out, "");   // words beyond the block
  IdentifyString(words, 27, 46, out, 5);
  EXPECT_STREQ(out, "WDC");  // bounded by the output, trailing blank cut
}

TEST(Identify, RecordFieldsFromWords) {
  uint32_t words[256] = {};
  words[83] = 1u << 10;
  words[100] = 0x5000;
  words[101] = 0x0950;
  words[60] = 0x1234;
  words[21] = 16;
  struct { uint32_t word0; const char* kind; } kinds[] = {
      {0x0040, "Fixed"}, {0x0080, "Removable"}, {0x00C0, "Removable"}, {0x0000, "Unknown"}};
  for (const auto& k : kinds) {
    words[0] = k.word0;
    DriveRecord r;
    std::memset(&r, 0, sizeof r);
    FillRecordFromIdentify(&r, words);
    EXPECT_STREQ(r.kind, k.kind);
    EXPECT_EQ(r.sectors, 156258304u);
    EXPECT_EQ(r.capacity, 80004251648ull);
    EXPECT_EQ(r.bufferSize, 8192u);
  }
  words[83] = 0;
  words[61] = 0x0002;
  DriveRecord r;
  std::memset(&r, 0, sizeof r);
  FillRecordFromIdentify(&r, words);
  EXPECT_EQ(r.sectors, 0x21234u);  // 28-bit count from words 60 and 61
  // A 40-word model is cut to the field's 49 characters.
  for (int w = 27; w <= 46; ++w) words[w] = 0x4141;
  FillRecordFromIdentify(&r, words);
  EXPECT_EQ(std::strlen(r.model), 40u);
}

TEST(Identify, HexSerialDecodesPairsLastFirst) {
  char out[64];
  DecodeHexSerial("34333231", out, sizeof out);
  EXPECT_STREQ(out, "3412");
  DecodeHexSerial("0A0B3132", out, sizeof out);  // uppercase digits count as 0: the group gives nothing
  EXPECT_STREQ(out, "21");
  DecodeHexSerial("00413031", out, sizeof out);  // a value of 0 gives no character
  EXPECT_STREQ(out, "A10");
  DecodeHexSerial("414", out, sizeof out);       // an incomplete group is ignored
  EXPECT_STREQ(out, "");
}

TEST(Identify, StorageSerialOnlyFillsAnEmptySerial) {
  DriveRecord r;
  std::memset(&r, 0, sizeof r);
  EXPECT_TRUE(AcceptStorageSerial(r, "S1234"));
  EXPECT_FALSE(AcceptStorageSerial(r, " -"));
  EXPECT_TRUE(AcceptStorageSerial(r, "                   X"));  // twentieth character
  std::strcpy(r.serial, "FROM-IDENTIFY");
  EXPECT_FALSE(AcceptStorageSerial(r, "S1234"));
}
