#include "backup/core/backup_second_writer.h"
#include "backup/core/backup_queue.h"
#include "backup/core/sami_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesmira {
namespace {

constexpr uint32_t kT = 1268558813;  // 2010-03-14 09:26:53

// What the writer wrote, as a string of chunk letters per event: 'F' a frame, 'e' an empty
// video chunk, 'A' an audio chunk; captions apart.
class Recorder : public BackupChunkOutput {
 public:
  bool WriteVideo(const uint8_t* data, uint32_t length, bool key) override {
    chunks += length > 0 ? 'F' : 'e';
    if (length > 0) frames.push_back(data[0]);
    keys += key ? 'k' : '.';
    return ++video_writes <= fail_after;
  }
  bool WriteAudio(const uint8_t* data, uint32_t length) override {
    chunks += 'A';
    audio.emplace_back(data, data + length);
    return true;
  }
  void WriteCaption(const char* text, size_t length) override { captions.emplace_back(text, length); }
  bool Stopping() override { return stop; }

  std::string chunks, keys;
  std::vector<uint8_t> frames;  // first byte of each frame written
  std::vector<std::vector<uint8_t>> audio;
  std::vector<std::string> captions;
  long video_writes = 0;
  long fail_after = 1L << 40;
  bool stop = false;
};

class SecondWriterTest : public ::testing::Test {
 protected:
  void Start(int standard) { ASSERT_TRUE(writer.Begin(standard, 0)); }
  void Video(uint32_t time, uint16_t ms, uint8_t tag, bool key = true) {
    BackupEntryHead h{};
    h.type = kBackupEntryVideo;
    h.time = time;
    h.key = key;
    h.length = 10;
    UnixToCivil(time, &h.when);
    h.when.milliseconds = ms;
    uint8_t data[10] = {tag};
    writer.Take(h, data);
  }
  void Audio(uint32_t length, uint8_t value, uint16_t ms = 0) {
    BackupEntryHead h{};
    h.type = kBackupEntryAudio;
    h.length = length;
    UnixToCivil(kT, &h.when);
    h.when.milliseconds = ms;
    std::vector<uint8_t> data(length, value);
    writer.Take(h, data.data());
  }
  static std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
  }

  Recorder out;
  CBackupSecondWriter writer{&out};
};

TEST_F(SecondWriterTest, NothingIsWrittenBeforeASecondEnds) {
  Start(1);
  Audio(800, 1);  // no video held: dropped
  Video(kT, 0, 1);
  Video(kT, 500, 2);
  EXPECT_EQ(out.chunks, "");
  EXPECT_TRUE(out.captions.empty());
}

TEST_F(SecondWriterTest, TimedFramesTakeTheirPositions) {
  Start(1);
  for (int i = 0; i < 25; ++i) Video(kT, static_cast<uint16_t>(i * 40), static_cast<uint8_t>(i), i == 0);
  Video(kT + 1, 0, 99);
  EXPECT_EQ(out.chunks, Repeat("F", 25) + "A");
  EXPECT_EQ(out.keys.substr(0, 2), "k.");
  EXPECT_EQ(out.frames[24], 24);
  ASSERT_EQ(out.captions.size(), 2u);
  EXPECT_EQ(out.captions[0], "<SYNC Start=0000><P>2010/03/14 09:26:53\r\n");
  EXPECT_EQ(out.captions[1],
            "<SYNC Start=1000><P>2010/03/14 09:26:54<font color=#6699FF>  25FPS  Audio[N]\r\n");
  EXPECT_EQ(out.audio[0], std::vector<uint8_t>(8000, 0x7F));
}

TEST_F(SecondWriterTest, PlacementRules) {
  struct Case {
    int standard;
    std::vector<uint16_t> ms;  // one frame each
    std::string chunks;        // the second's video chunks
  };
  const std::vector<uint16_t> none20(20, 0), none5(5, 0), none40(40, 0);
  const Case cases[] = {
      // A frame 20 ms after one at 0 ms has the same position: dropped.
      {1, {0, 20, 40, 120}, "FFeF" + Repeat("e", 21)},
      // At 30 per second 990 ms and later go to the last position.
      {0, {10, 995}, "F" + Repeat("e", 28) + "F"},
      // Many frames without times: an empty chunk after each of the first five.
      {1, none20, Repeat("Fe", 5) + Repeat("F", 15)},
      // Few frames: each followed by F / V - 1 empty chunks.
      {0, none5, Repeat("Feeeee", 5)},
      // More frames than the second has positions: the first 25 are kept.
      {1, none40, Repeat("F", 25)},
  };
  for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    Recorder rec;
    CBackupSecondWriter w(&rec);
    ASSERT_TRUE(w.Begin(cases[c].standard, 0));
    BackupEntryHead h{};
    h.length = 1;
    h.key = 1;
    uint8_t byte = 1;
    for (uint16_t ms : cases[c].ms) {
      h.time = kT;
      UnixToCivil(kT, &h.when);
      h.when.milliseconds = ms;
      w.Take(h, &byte);
    }
    h.time = kT + 1;
    UnixToCivil(kT + 1, &h.when);
    w.Take(h, &byte);
    EXPECT_EQ(rec.chunks, cases[c].chunks + "A") << "case " << c;
  }
}

TEST_F(SecondWriterTest, ManyFramesSpacingFollowsItsQuotient) {
  // V = 14 at 25: M = 11, Q = 14 / 3 = 4, so an empty chunk after every fourth chunk written
  // while empties are missing; then the second is padded to 25.
  Start(1);
  for (int i = 0; i < 14; ++i) Video(kT, 0, 1);
  Video(kT + 1, 0, 2);
  std::string expect;
  int w = 0, m = 11;
  for (int i = 0; i < 14; ++i) {
    expect += 'F';
    ++w;
    if (m > 0 && w % 4 == 0) {
      expect += 'e';
      ++w;
      --m;
    }
  }
  expect += std::string(25 - expect.size(), 'e');
  EXPECT_EQ(out.chunks, expect + "A");
}

TEST_F(SecondWriterTest, GapsGetACaptionAndFillerSecondsAfterTheSecondBeforeThem) {
  Start(1);
  Video(kT, 0, 1);
  Video(kT + 1, 0, 2);  // second kT written; kT + 1 starts at 1 s
  out.chunks.clear();
  Video(kT + 4, 0, 3);  // g = 3: kT + 2 and kT + 3 have no recording
  ASSERT_EQ(out.captions.size(), 4u);
  EXPECT_EQ(out.captions[2],
            "<SYNC Start=2000><P><FONT color=#FF66FF>No video data. Within 3 seconds.\r\n");
  EXPECT_EQ(out.captions[3],
            "<SYNC Start=4000><P>2010/03/14 09:26:57<font color=#6699FF>  01FPS  Audio[N]\r\n");
  // kT + 1 at 1 s, filler at 2 s and 3 s, so kT + 4 comes at 4 s as its caption says.
  const std::string filler = Repeat("e", 25) + "A";
  EXPECT_EQ(out.chunks, "F" + Repeat("e", 24) + "A" + Repeat(filler, 2));
}

TEST_F(SecondWriterTest, AJumpOfMoreThanAnHourIsOneMarkedSecondEitherWay) {
  Start(1);
  Video(kT, 0, 1);
  Video(kT + 1, 0, 2);
  out.chunks.clear();
  const uint32_t far = kT + 1 + 16173727;  // one entry stamped months ahead
  Video(far, 0, 3);
  Video(kT + 2, 0, 4);  // and the recording goes on
  Video(kT + 3, 0, 5);
  const std::string second = "F" + Repeat("e", 24) + "A";
  const std::string filler = Repeat("e", 25) + "A";
  EXPECT_EQ(out.chunks, second + filler + second + filler + second);
  ASSERT_EQ(out.captions.size(), 7u);
  EXPECT_EQ(out.captions[2],
            "<SYNC Start=2000><P><FONT color=#FF66FF>No video data. Within 16173727 seconds.\r\n");
  EXPECT_EQ(out.captions[3].substr(0, 39), "<SYNC Start=3000><P>2010/09/17 14:09:01");
  EXPECT_EQ(out.captions[4],
            "<SYNC Start=4000><P><FONT color=#FF66FF>No video data. Within 16173726 seconds.\r\n");
  EXPECT_EQ(out.captions[5],
            "<SYNC Start=5000><P>2010/03/14 09:26:55<font color=#6699FF>  01FPS  Audio[N]\r\n");
  EXPECT_EQ(out.captions[6],
            "<SYNC Start=6000><P>2010/03/14 09:26:56<font color=#6699FF>  01FPS  Audio[N]\r\n");
}

TEST_F(SecondWriterTest, AGapOfAnHourIsStillFilled) {
  Start(1);
  Video(kT, 0, 1);
  Video(kT + 3600, 0, 2);
  // The second, then 3599 seconds without recording.
  EXPECT_EQ(out.chunks.size(), 26u * 3600);
  EXPECT_EQ(out.captions.back(),
            "<SYNC Start=3600000><P>2010/03/14 10:26:53<font color=#6699FF>  01FPS  Audio[N]\r\n");
}

TEST_F(SecondWriterTest, TheFileStartsAtItsFirstKeyFrame) {
  Start(1);
  Video(kT, 0, 1, false);
  Audio(800, 0x10);
  Video(kT, 500, 2, false);
  Video(kT + 1, 0, 3, true);
  Audio(800, 0x20);
  Video(kT + 1, 500, 4, false);
  Video(kT + 2, 0, 5, false);
  Video(kT + 3, 0, 6, false);
  EXPECT_EQ(out.frames, (std::vector<uint8_t>{3, 4, 5}));
  EXPECT_EQ(out.keys.substr(0, 1), "k");
  // The first caption is the key frame's second; only audio from then on is written.
  EXPECT_EQ(out.captions[0], "<SYNC Start=0000><P>2010/03/14 09:26:54\r\n");
  ASSERT_GE(out.audio.size(), 2u);
  EXPECT_EQ(out.audio[1][0], 0x20);
}

TEST_F(SecondWriterTest, AudioGoesIntoTheSecondAndCarriesOver) {
  Start(1);
  Video(kT, 0, 1);
  Audio(6000, 0x10);
  Audio(4000, 0x20);
  Video(kT, 0, 2);
  Video(kT + 1, 0, 3);
  // First second with audio: a 1920-byte silence chunk before its video.
  ASSERT_EQ(out.audio.size(), 2u);
  EXPECT_EQ(out.audio[0], std::vector<uint8_t>(1920, 0x7F));
  std::vector<uint8_t> first(6000, 0x10);
  first.insert(first.end(), 2000, 0x20);
  EXPECT_EQ(out.audio[1], first);
  EXPECT_NE(out.captions.back().find("02FPS  Audio[Y]"), std::string::npos);
  EXPECT_EQ(out.chunks.substr(0, 1), "A");
  // The next second has no audio: the 2000 bytes held over, then silence; no new lead-in.
  Video(kT + 2, 0, 4);
  ASSERT_EQ(out.audio.size(), 3u);
  std::vector<uint8_t> second(2000, 0x20);
  second.insert(second.end(), 6000, 0x7F);
  EXPECT_EQ(out.audio[2], second);
  EXPECT_NE(out.captions.back().find("01FPS  Audio[N]"), std::string::npos);
  // Audio after a second without it starts with the lead-in again.
  Audio(100, 0x30);
  Video(kT + 3, 0, 5);
  ASSERT_EQ(out.audio.size(), 5u);
  EXPECT_EQ(out.audio[3].size(), 1920u);
}

TEST_F(SecondWriterTest, AudioBeyondTheAccumulatorIsDropped) {
  Start(1);
  Video(kT, 0, 1);
  for (int i = 0; i < 45; ++i) Audio(1000, static_cast<uint8_t>(i));
  Video(kT + 1, 0, 2);
  for (int s = 2; s < 8; ++s) Video(kT + s, 0, 3);
  // 40 of the 45 blocks were held: five seconds of 8000 bytes, then silence.
  ASSERT_EQ(out.audio.size(), 1u + 7);
  EXPECT_EQ(out.audio[5][7999], 39);
  EXPECT_EQ(out.audio[6], std::vector<uint8_t>(8000, 0x7F));
}

TEST_F(SecondWriterTest, FullSlotsEndTheSecondWhenTimeStandsStill) {
  Start(1);
  Video(kT, 0, 1);
  for (int i = 0; i < 48; ++i) Video(kT - 100, 0, 2);  // a jump back in playback time
  EXPECT_EQ(out.chunks, "");
  Audio(100, 1);  // the slots are full: dropped
  Video(kT - 100, 0, 3);  // the 50th entry ends the second
  EXPECT_EQ(out.chunks, Repeat("F", 25) + "A");
  out.chunks.clear();
  Video(kT - 99, 0, 4);
  EXPECT_EQ(out.chunks, "F" + Repeat("e", 24) + "A");
}

TEST_F(SecondWriterTest, FillerStopsWhenTheFileTakesNoMoreOrTheWriterCloses) {
  Start(1);
  Video(kT, 0, 1);
  out.fail_after = 100;
  Video(0xF0000000u, 0, 2);  // a time from a damaged stream: a gap of decades
  EXPECT_LT(out.chunks.size(), 200u);
  Recorder rec;
  CBackupSecondWriter w(&rec);
  ASSERT_TRUE(w.Begin(0, 0));
  BackupEntryHead h{};
  h.time = kT;
  h.key = 1;
  w.Take(h, nullptr);
  rec.stop = true;
  h.time = kT + 1000000;
  w.Take(h, nullptr);
  EXPECT_EQ(rec.chunks, Repeat("e", 30) + "A");
}

TEST_F(SecondWriterTest, TakesStraightFromTheQueue) {
  CBackupQueue queue;
  EXPECT_EQ(writer.NextSlot(), nullptr);  // before writing starts
  EXPECT_FALSE(queue.Pop(writer.NextSlot()));
  Start(1);
  uint8_t frame[3] = {7, 8, 9};
  for (uint32_t s = 0; s < 3; ++s) {
    BackupEntryHead h{};
    h.time = kT + s;
    h.length = 3;
    h.key = s == 0;
    UnixToCivil(h.time, &h.when);
    ASSERT_TRUE(queue.Append(h, frame));
  }
  while (queue.Pop(writer.NextSlot())) writer.Commit();
  const std::string second = "F" + Repeat("e", 24) + "A";
  EXPECT_EQ(out.chunks, second + second);
  EXPECT_EQ(out.keys[0], 'k');
  EXPECT_EQ(out.frames, (std::vector<uint8_t>{7, 7}));
}

TEST_F(SecondWriterTest, DstModeIsReadAtEachCaption) {
  ASSERT_TRUE(writer.Begin(1, kT + 10));
  writer.SetDstMode(2);
  Video(kT, 0, 1);
  Video(kT + 1, 0, 2);
  writer.SetDstMode(1);
  Video(kT + 2, 0, 3);
  ASSERT_EQ(out.captions.size(), 3u);
  EXPECT_NE(out.captions[0].find("09':26:53"), std::string::npos);
  EXPECT_NE(out.captions[1].find("09':26:54"), std::string::npos);
  EXPECT_NE(out.captions[2].find("10:26:55"), std::string::npos);
}

}  // namespace
}  // namespace vesmira

namespace vesmira {
namespace {

// Every written second holds exactly F video chunks and one 8000-byte audio chunk, whatever
// the entries: random times (jumps back, gaps, standstill), milliseconds past 999, sizes up
// to a slot, audio floods.
class SecondCounter : public BackupChunkOutput {
 public:
  bool WriteVideo(const uint8_t*, uint32_t length, bool) override {
    ++video;
    EXPECT_LE(length, kBackupEntryMaxData);
    return true;
  }
  bool WriteAudio(const uint8_t*, uint32_t length) override {
    if (length == CBackupSecondWriter::kSilenceBytes) return true;
    EXPECT_EQ(length, CBackupSecondWriter::kSecondAudioBytes);
    EXPECT_EQ(video, fps) << "second " << seconds;
    video = 0;
    ++seconds;
    return true;
  }
  void WriteCaption(const char* text, size_t length) override {
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, kSamiCaptionMax);
    EXPECT_EQ(text[length - 1], '\n');
  }
  bool Stopping() override { return false; }
  int video = 0, fps = 0;
  long seconds = 0;
};

TEST(SecondWriterRandom, EverySecondIsWhole) {
  std::vector<uint8_t> data(kBackupEntryMaxData, 0x42);
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  for (int standard = 0; standard < 2; ++standard) {
    SecondCounter out;
    CBackupSecondWriter w(&out);
    ASSERT_TRUE(w.Begin(standard, 1268558813));
    w.SetDstMode(3);
    out.fps = w.frames_per_second();
    uint32_t t = 1268558813;
    for (int i = 0; i < 20000; ++i) {
      const uint32_t r = next();
      if (r % 97 == 0) t -= r % 50;        // jump back
      else if (r % 89 == 0) t += r % 6;    // short gap
      else if (r % 13 == 0) t += 1;        // next second
      BackupEntryHead h{};
      h.type = (r >> 3) % 4 == 0 ? kBackupEntryAudio : kBackupEntryVideo;
      h.time = h.type == kBackupEntryAudio ? 0 : t;
      h.key = r & 1;
      h.length = (r >> 5) % 7 == 0 ? kBackupEntryMaxData : (r >> 5) % 3000;
      UnixToCivil(t, &h.when);
      h.when.milliseconds = static_cast<uint16_t>(r % 9 == 0 ? (r >> 4) : (r >> 4) % 1000);
      w.Take(h, data.data());
    }
    EXPECT_GT(out.seconds, 500);
  }
}

}  // namespace
}  // namespace vesmira
