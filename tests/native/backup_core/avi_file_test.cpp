/*
 * Checks the AVI writer byte by byte against files built in memory. The fixture opens a state over
 * a memory sink and writes the placeholder; a test then sets the formats, adds chunks and
 * finishes, which fills in the header and appends the index. Expected offsets are worked out from
 * the layout: a 2048-byte header, chunks of 8 bytes plus even-padded data, then an index of 16
 * bytes per chunk. The sink can be told to fail writes or seeks, which shows what the state keeps
 * after an error.
 */
#include "backup/core/avi_file.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/native/backup_core/backup_test_support.h"

namespace vesmira {
namespace {

using test::Id;
using test::MemoryFileSink;
using test::U16;
using test::U32;

// An open file as the backup flows set it up: placeholder, video format, one mu-law track.
class AviFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    state = AviCreateState(&sink);
    ASSERT_NE(state, nullptr);
    // Reserves the header's 2048 bytes, so the first chunk of every test starts at offset 2048.
    ASSERT_EQ(AviWritePlaceholder(state, header), 0);
  }
  void TearDown() override { AviDeleteState(state); }
  void Format(double fps = 25.0, const char* fourcc = "h264") {
    ASSERT_EQ(AviSetVideo(state, 704, 576, fps, fourcc), 1);
    // One channel, 8000 Hz, 8 bits, format tag 7 and 64 kbit/s, which gives the 8000 bytes per
    // second expected at offset 304.
    ASSERT_EQ(AviAddAudioTrack(state, 1, 8000, 8, 7, 64), 1);
  }
  int Finish() { return AviFinishFile(state, header); }

  MemoryFileSink sink;
  AviFileState* state = nullptr;
  uint8_t header[kAviHeaderBytes];
};

TEST_F(AviFileTest, FinishedHeaderMatchesTheLayout) {
  Format(25.0, "XVID");
  const uint8_t frame[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(AviWriteVideo(state, frame, 5, 1, AVI_MAX_LEN), 1);
  // A frame without data still counts: the expected frame totals at offsets 48 and 140 are 2.
  ASSERT_EQ(AviWriteVideo(state, nullptr, 0, 0, AVI_MAX_LEN), 1);
  std::vector<uint8_t> audio(8000, 0x7F);
  ASSERT_EQ(AviWriteAudio(state, audio.data(), 8000, AVI_MAX_LEN), 1);
  ASSERT_EQ(Finish(), 0);
  const std::vector<uint8_t>& b = sink.bytes;
  // 2048 + (8+6) + 8 + (8+8000) + idx1 of 3 entries
  const uint32_t movi_end = 2048 + 14 + 8 + 8008;
  ASSERT_EQ(b.size(), movi_end + 8 + 48u);

  // Sizes count from just after their own field. The RIFF size is the file less 8 bytes; the
  // header list runs from 20 to 314, so 294; the movi list starts at 2044 and holds 14 + 8 + 8008
  // bytes of chunks plus its 4-byte name, so 8034. The frame rate appears twice, as 40000 us per
  // frame and as 25000000 over 1000000. Flags 0x110 join the index bit 0x10 and the interleave bit
  // 0x100.
  struct Field { size_t at; uint32_t value; } u32[] = {
      {4, static_cast<uint32_t>(b.size() - 8)}, {16, 294}, {28, 56}, {32, 40000}, {36, 0},
      {40, 0}, {44, 0x110}, {48, 2}, {52, 0}, {56, 2}, {60, 0}, {64, 704}, {68, 576},
      {72, 0}, {84, 0}, {92, 116}, {104, 56}, {116, 0}, {124, 0}, {128, 1000000},
      {132, 25000000}, {136, 0}, {140, 2}, {152, 0}, {168, 40}, {172, 40}, {176, 704},
      {180, 576}, {192, 704 * 576 * 3}, {196, 0}, {208, 0}, {216, 94}, {228, 56}, {236, 0},
      {252, 1}, {256, 8000}, {260, 0}, {264, 8000}, {272, 0xFFFFFFFF}, {276, 1}, {292, 18},
      {300, 8000}, {304, 8000}, {318, 1714}, {2040, movi_end - 2044},
  };
  for (const Field& f : u32) EXPECT_EQ(U32(b, f.at), f.value) << "offset " << f.at;
  struct Text { size_t at; const char* id; } ids[] = {
      {0, "RIFF"}, {8, "AVI "}, {12, "LIST"}, {20, "hdrl"}, {24, "avih"}, {88, "LIST"},
      {96, "strl"}, {100, "strh"}, {108, "vids"}, {112, "XVID"}, {164, "strf"}, {188, "XVID"},
      {212, "LIST"}, {220, "strl"}, {224, "strh"}, {232, "auds"}, {288, "strf"},
      {314, "JUNK"}, {2036, "LIST"}, {2044, "movi"}, {movi_end, "idx1"},
  };
  for (const Text& t : ids) EXPECT_EQ(Id(b, t.at), t.id) << "offset " << t.at;
  EXPECT_EQ(U16(b, 184), 1);
  EXPECT_EQ(U16(b, 186), 24);
  EXPECT_EQ(U16(b, 296), 7);
  EXPECT_EQ(U16(b, 298), 1);
  EXPECT_EQ(U16(b, 308), 1);
  EXPECT_EQ(U16(b, 310), 8);
  EXPECT_EQ(U16(b, 312), 0);
  // The JUNK chunk's 1714 bytes fill the gap from 322 up to the movi list at 2036.
  for (size_t i = 322; i < 2036; ++i) ASSERT_EQ(b[i], 0) << "JUNK byte " << i;
  EXPECT_EQ(U32(b, movi_end + 4), 48u);
}

TEST_F(AviFileTest, ChunksSitAtEvenOffsetsAndTheIndexPointsAtThem) {
  Format();
  std::vector<uint8_t> odd(1001, 0xAB), key(10, 0x11);
  ASSERT_EQ(AviWriteVideo(state, nullptr, 0, 0, AVI_MAX_LEN), 1);  // an empty frame time
  ASSERT_EQ(AviWriteAudio(state, odd.data(), 1001, AVI_MAX_LEN), 1);
  ASSERT_EQ(AviWriteVideo(state, key.data(), 10, 1, AVI_MAX_LEN), 1);
  ASSERT_EQ(AviWriteVideo(state, key.data(), 3, 0, AVI_MAX_LEN), 1);
  ASSERT_EQ(Finish(), 0);
  const std::vector<uint8_t>& b = sink.bytes;

  EXPECT_EQ(Id(b, 2048), "00db");
  EXPECT_EQ(U32(b, 2048 + 4), 0u);
  EXPECT_EQ(Id(b, 2056), "01wb");
  EXPECT_EQ(U32(b, 2060), 1001u);
  EXPECT_EQ(b[2064 + 1001], 0);  // pad byte
  // 1001 bytes of audio take 8 + 1001 + 1 pad = 1010 bytes, which puts the third chunk at 3066.
  const size_t third = 2056 + 1010;
  EXPECT_EQ(Id(b, third), "00db");
  const size_t fourth = third + 18;
  EXPECT_EQ(U32(b, fourth + 4), 3u);
  // The last chunk holds 3 bytes and takes 8 + 3 + 1 = 12.
  const size_t idx = fourth + 12;
  ASSERT_EQ(Id(b, idx), "idx1");
  ASSERT_EQ(U32(b, idx + 4), 64u);
  // Offsets count from the start of the file, not from the movi list, and lengths leave out the
  // pad byte. Only the key frame carries flag 0x10.
  struct Entry { const char* id; uint32_t flags, offset, length; } expect[] = {
      {"00db", 0, 2048, 0}, {"01wb", 0, 2056, 1001}, {"00db", 0x10, static_cast<uint32_t>(third), 10},
      {"00db", 0, static_cast<uint32_t>(fourth), 3}};
  for (int i = 0; i < 4; ++i) {
    const size_t e = idx + 8 + 16 * i;
    EXPECT_EQ(Id(b, e), expect[i].id) << i;
    EXPECT_EQ(U32(b, e + 4), expect[i].flags) << i;
    EXPECT_EQ(U32(b, e + 8), expect[i].offset) << i;
    EXPECT_EQ(U32(b, e + 12), expect[i].length) << i;
    EXPECT_EQ(expect[i].offset % 2, 0u);
  }
  EXPECT_EQ(U32(b, 48), 3u);   // total frames
  EXPECT_EQ(U32(b, 264), 1001u);  // audio length
}

// With no chunks the movi list holds only its 4-byte name, and the index is a bare 8-byte header:
// 2048 + 8 = 2056.
TEST_F(AviFileTest, FileWithoutChunks) {
  Format();
  ASSERT_EQ(Finish(), 0);
  const std::vector<uint8_t>& b = sink.bytes;
  ASSERT_EQ(b.size(), 2056u);
  EXPECT_EQ(U32(b, 4), 2048u);
  EXPECT_EQ(U32(b, 2040), 4u);
  EXPECT_EQ(U32(b, 48), 0u);
  EXPECT_EQ(Id(b, 2048), "idx1");
  EXPECT_EQ(U32(b, 2052), 0u);
}

TEST_F(AviFileTest, FrameRateFields) {
  // Microseconds are rounded: 1000000 / 29.97 is 33366.7, so 33367. Zero, negative and tiny rates
  // give 0 in both fields, and a rate too large for 32 bits stops at the maximum instead of
  // wrapping.
  struct Case { double fps; uint32_t usec, rate; } cases[] = {
      {25.0, 40000, 25000000}, {30.0, 33333, 30000000}, {29.97, 33367, 29970000},
      {0.0, 0, 0}, {0.0009, 0, 0}, {-5.0, 0, 0}, {1e12, 0, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    MemoryFileSink s;
    AviFileState* st = AviCreateState(&s);
    uint8_t h[kAviHeaderBytes];
    ASSERT_EQ(AviWritePlaceholder(st, h), 0);
    AviSetVideo(st, 352, 288, c.fps, "XVID");
    AviAddAudioTrack(st, 1, 8000, 8, 7, 64);
    ASSERT_EQ(AviFinishFile(st, h), 0);
    EXPECT_EQ(U32(s.bytes, 32), c.usec) << c.fps;
    EXPECT_EQ(U32(s.bytes, 132), c.rate) << c.fps;
    AviDeleteState(st);
  }
}

TEST_F(AviFileTest, SizeLimitRefusesTheChunkThatWouldPassIt) {
  Format();
  const size_t before = sink.bytes.size();
  // The limit covers the index that will follow, not just the chunk: 2048 + 8 for the empty chunk
  // + 8 for the index header + 16 for its entry = 2080. One byte less is refused, and nothing may
  // have been written or counted by then.
  EXPECT_EQ(AviWriteVideo(state, nullptr, 0, 0, 2079), 0);
  EXPECT_EQ(sink.bytes.size(), before);
  EXPECT_EQ(state->video_chunks, 0u);
  EXPECT_EQ(state->index_used, 0);
  EXPECT_EQ(AviWriteVideo(state, nullptr, 0, 0, 2080), 1);
  EXPECT_EQ(state->file_position, 2056u);

  // Lengths near 4 GB must not wrap the test around.
  const uint8_t byte = 0;
  // Only one byte stands behind the pointer, so the refusal has to come before any data is read.
  EXPECT_EQ(avi_write_data(state, &byte, 0xFFFFF000u, 0, 0, AVI_MAX_LEN), -1);
  EXPECT_EQ(avi_write_data(state, &byte, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu), -1);
  // Nor may a file near 4 GB grow past what the 32-bit RIFF sizes can say, whatever the limit.
  state->file_position = 0xFFFFFFF0u;
  EXPECT_EQ(avi_write_data(state, nullptr, 0, 0, 0, 0xFFFFFFFFu), -1);
  EXPECT_EQ(state->index_used, 1);
}

TEST_F(AviFileTest, FailedWriteLeavesAConsistentFile) {
  Format();
  std::vector<uint8_t> data(100, 0x55);
  ASSERT_EQ(AviWriteVideo(state, data.data(), 100, 1, AVI_MAX_LEN), 1);
  // The next chunk needs 108 bytes, so it breaks off inside its data, after the chunk header.
  sink.fail_at = sink.position() + 50;  // the disk fills up inside the next chunk
  EXPECT_EQ(AviWriteVideo(state, data.data(), 100, 0, AVI_MAX_LEN), 0);
  EXPECT_EQ(AviWriteAudio(state, data.data(), 100, AVI_MAX_LEN), 0);
  // Counters and index move only for a complete chunk; otherwise the index would point at the
  // partial one.
  EXPECT_EQ(state->video_chunks, 1u);
  EXPECT_EQ(state->tracks[0].audio_bytes, 0u);
  EXPECT_EQ(state->index_used, 1);
  sink.fail_at = UINT64_MAX;  // space again: the next chunk overwrites the partial one
  ASSERT_EQ(AviWriteVideo(state, data.data(), 7, 0, AVI_MAX_LEN), 1);
  ASSERT_EQ(Finish(), 0);
  const std::vector<uint8_t>& b = sink.bytes;
  // The first chunk took 8 + 100 bytes, so the retry must start at 2156, where the failed one
  // began.
  const size_t second = 2048 + 108;
  EXPECT_EQ(U32(b, second + 4), 7u);
  const size_t idx = second + 16;
  ASSERT_EQ(Id(b, idx), "idx1");
  ASSERT_EQ(U32(b, idx + 4), 32u);
  // Skips the 8-byte index header and the first 16-byte entry, then 8 bytes of id and flags to
  // reach the second entry's offset.
  EXPECT_EQ(U32(b, idx + 8 + 16 + 8), second);
  EXPECT_EQ(U32(b, 4), idx + 8 + 32 - 8);
}

TEST_F(AviFileTest, FailedSeekBackIsRetriedBeforeTheNextChunk) {
  Format();
  std::vector<uint8_t> data(20, 1);
  // Four bytes into the chunk, so a fragment is left at 2048 and the seek back over it fails as
  // well.
  sink.fail_at = 2048 + 4;
  sink.fail_seek = true;
  EXPECT_EQ(AviWriteVideo(state, data.data(), 20, 0, AVI_MAX_LEN), 0);
  sink.fail_at = UINT64_MAX;
  // There is space again, but the write must still be refused: appending now would leave the
  // fragment in the middle of the movi list.
  EXPECT_EQ(AviWriteVideo(state, data.data(), 20, 0, AVI_MAX_LEN), 0);  // still cannot seek
  sink.fail_seek = false;
  ASSERT_EQ(AviWriteVideo(state, data.data(), 20, 0, AVI_MAX_LEN), 1);
  EXPECT_EQ(Id(sink.bytes, 2048), "00db");
  EXPECT_EQ(U32(sink.bytes, 2052), 20u);
  EXPECT_EQ(state->file_position, 2048u + 28);
}

TEST_F(AviFileTest, IndexThatCannotBeWrittenClearsTheIndexFlag) {
  Format();
  ASSERT_EQ(AviWriteVideo(state, nullptr, 0, 0, AVI_MAX_LEN), 1);
  // Room for the 8-byte index header but not for its one entry.
  sink.fail_at = sink.position() + 8;
  EXPECT_EQ(Finish(), -1);
  EXPECT_EQ(U32(sink.bytes, 44), 0x100u);  // header still written
  // The movi size stays right without an index: 4 bytes of name and one empty 8-byte chunk.
  EXPECT_EQ(U32(sink.bytes, 2040), 12u);
}

TEST_F(AviFileTest, IndexGrowsPastItsFirstBlock) {
  Format();
  // Ten entries more than the first block holds, so the index has to grow once while it is in use.
  const int n = kAviIndexGrowth + 10;
  for (int i = 0; i < n; ++i) ASSERT_EQ(AviWriteVideo(state, nullptr, 0, i == 0, AVI_MAX_LEN), 1);
  EXPECT_EQ(state->index_allocated, 2 * kAviIndexGrowth);
  ASSERT_EQ(Finish(), 0);
  const size_t idx = 2048 + 8u * n;
  ASSERT_EQ(U32(sink.bytes, idx + 4), 16u * n);
  // The last entry lies in the grown part. Empty chunks take 8 bytes each, so its offset is 2048 +
  // 8 * (n - 1).
  EXPECT_EQ(U32(sink.bytes, idx + 8 + 16 * (n - 1) + 8), 2048u + 8 * (n - 1));
}

TEST_F(AviFileTest, TracksAndStates) {
  EXPECT_EQ(AviSetVideo(nullptr, 1, 1, 25.0, "XVID"), 0);
  EXPECT_EQ(AviAddAudioTrack(nullptr, 1, 8000, 8, 7, 64), 0);
  EXPECT_EQ(AviWriteVideo(nullptr, nullptr, 0, 0, AVI_MAX_LEN), 0);
  Format();
  ASSERT_EQ(AviAddAudioTrack(state, 2, 22050, 16, 1, 705), 1);
  EXPECT_EQ(state->current_track, 1);
  // 16 bits on two channels make 4 bytes per sample. The 8-bit mono track also has to report 4,
  // not 1.
  EXPECT_EQ(AviSampleSize(state, 0), 4);
  EXPECT_EQ(AviSampleSize(state, 1), 4);
  const uint8_t a[4] = {};
  ASSERT_EQ(AviWriteAudio(state, a, 4, AVI_MAX_LEN), 1);
  // A track just added becomes the current one, and chunk ids count audio tracks from 01, so the
  // second track writes 02wb.
  EXPECT_EQ(Id(sink.bytes, 2048), "02wb");
  for (int i = 2; i < kAviMaxAudioTracks; ++i) ASSERT_EQ(AviAddAudioTrack(state, 1, 8000, 8, 7, 64), 1);
  EXPECT_EQ(AviAddAudioTrack(state, 1, 8000, 8, 7, 64), 0);
  EXPECT_EQ(state->track_count, kAviMaxAudioTracks);
  ASSERT_EQ(Finish(), 0);
  // Each audio track adds 102 bytes of header from offset 212 on. With one track that ends at 314,
  // as in the layout test; with the eight allowed here it ends at 1028, and JUNK shrinks to 1000
  // bytes.
  const uint32_t end = 212 + 102 * kAviMaxAudioTracks;
  EXPECT_EQ(U32(sink.bytes, 56), 9u);
  EXPECT_EQ(U32(sink.bytes, 16), end - 20);
  EXPECT_EQ(Id(sink.bytes, end), "JUNK");
  EXPECT_EQ(U32(sink.bytes, end + 4), 2028 - end);
  // The same field as offset 256 for the first track, 102 bytes further on: 705 kbit/s is 88125
  // bytes per second.
  EXPECT_EQ(U32(sink.bytes, 212 + 102 + 44), 705u * 1000 / 8);
}

}  // namespace
}  // namespace vesmira
