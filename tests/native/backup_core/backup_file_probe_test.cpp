// Whole files from the committed fixtures, read back by ffprobe and by walking their index.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backup/core/avi_file.h"
#include "backup/core/backup_second_writer.h"
#include "backup/core/sami_text.h"
#include "tests/native/backup_core/backup_test_support.h"

namespace vesmira {
namespace {

using test::Id;
using test::MemoryFileSink;
using test::U32;

constexpr uint32_t kT = 1268558813;  // 2010-03-14 09:26:53

// Every idx1 entry names a chunk of that id and length at its offset, in file order.
void ExpectIndexMatchesChunks(const std::vector<uint8_t>& b, uint32_t* video, uint32_t* audio) {
  // The size at 2040 counts from byte 2044, so this sum is where the list ends: a size of 4 would
  // give 2048 and no chunks. The index must start right there.
  const uint32_t movi_end = 2044 + U32(b, 2040);
  ASSERT_EQ(Id(b, movi_end), "idx1");
  const uint32_t entries = U32(b, movi_end + 4) / 16;
  uint32_t expect_offset = 2048;
  *video = *audio = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    const size_t e = movi_end + 8 + 16 * i;
    const uint32_t offset = U32(b, e + 8), length = U32(b, e + 12);
    // Offsets count from the start of the file. Holding each one to the running sum rules out
    // gaps, overlaps and reordering between chunks, which the id and length checks alone would let
    // through.
    ASSERT_EQ(offset, expect_offset) << "entry " << i;
    ASSERT_EQ(Id(b, offset), Id(b, e)) << "entry " << i;
    ASSERT_EQ(U32(b, offset + 4), length) << "entry " << i;
    // A chunk is an 8-byte header, its data and a pad byte when the length is odd, which the
    // length itself leaves out: 5 bytes of data advance by 14.
    expect_offset += 8 + length + (length & 1);
    (Id(b, e) == "00db" ? *video : *audio) += 1;
  }
  EXPECT_EQ(expect_offset, movi_end);
}

// One codec to run the test with. h264 picks how SplitFrames cuts the fixture, while fourcc is
// stored in the AVI, expected back from ffprobe, and also names the file and the test.
struct StreamCase {
  const char* fixture;
  bool h264;
  const char* fourcc;
  const char* codec;
};

class ProbeTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ProbeTest, FixtureStreamWithAudio) {
  const StreamCase& c = GetParam();
  const std::vector<test::Frame> frames = test::SplitFrames(test::ReadFixture(c.fixture), c.h264);
  const std::vector<uint8_t> audio = test::ReadFixture("ulaw_8k_mono_tone.raw");
  // Both fixtures last two seconds: 50 frames at 25 per second, and 16000 one-byte samples at
  // 8000. The audio pointer below relies on that size, so a different fixture stops the test here.
  ASSERT_EQ(frames.size(), 50u);
  ASSERT_EQ(audio.size(), 16000u);

  MemoryFileSink sink;
  AviFileState* state = AviCreateState(&sink);
  uint8_t header[kAviHeaderBytes];
  ASSERT_EQ(AviWritePlaceholder(state, header), 0);
  AviSetVideo(state, 352, 288, 25.0, c.fourcc);
  // One channel, 8000 samples a second, 8 bits, format tag 7 (mu-law) and 64 kbit/s, since 8000 *
  // 8 = 64000; ffprobe must report the same values below.
  AviAddAudioTrack(state, 1, 8000, 8, 7, 64);
  uint32_t keys = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(AviWriteVideo(state, frames[i].data.data(), static_cast<uint32_t>(frames[i].data.size()),
                            frames[i].key, AVI_MAX_LEN), 1);
    keys += frames[i].key;
    // One second of audio follows each 25 frames: i = 24 writes bytes 0 to 7999 and i = 49 writes
    // 8000 to 15999.
    if (i % 25 == 24) {
      ASSERT_EQ(AviWriteAudio(state, audio.data() + (i / 25) * 8000, 8000, AVI_MAX_LEN), 1);
    }
  }
  ASSERT_EQ(AviFinishFile(state, header), 0);
  AviDeleteState(state);
  EXPECT_EQ(keys, 2u);

  uint32_t video = 0, sound = 0;
  ExpectIndexMatchesChunks(sink.bytes, &video, &sound);
  EXPECT_EQ(video, 50u);
  EXPECT_EQ(sound, 2u);

  const std::string path = test::TempPath(std::string(c.fourcc) + ".avi");
  ASSERT_TRUE(test::SaveFile(path, sink.bytes));
  auto p = test::Probe(path);
  std::remove(path.c_str());
  ASSERT_FALSE(p.empty()) << "ffprobe gave nothing";
  EXPECT_EQ(p["format.format_name"], "avi");
  EXPECT_EQ(p["format.nb_streams"], "2");
  EXPECT_EQ(p["streams.stream.0.codec_type"], "video");
  EXPECT_EQ(p["streams.stream.0.codec_name"], c.codec);
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], c.fourcc);
  EXPECT_EQ(p["streams.stream.0.width"], "352");
  EXPECT_EQ(p["streams.stream.0.height"], "288");
  EXPECT_EQ(p["streams.stream.0.r_frame_rate"], "25/1");
  // nb_frames is the count the file declares and nb_read_frames the count ffprobe gets by reading,
  // so equal values show that headers and content agree.
  EXPECT_EQ(p["streams.stream.0.nb_frames"], "50");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "50");
  EXPECT_EQ(p["streams.stream.0.duration"], "2.000000");
  EXPECT_EQ(p["streams.stream.1.codec_type"], "audio");
  EXPECT_EQ(p["streams.stream.1.codec_name"], "pcm_mulaw");
  EXPECT_EQ(p["streams.stream.1.codec_tag"], "0x0007");
  EXPECT_EQ(p["streams.stream.1.sample_rate"], "8000");
  EXPECT_EQ(p["streams.stream.1.channels"], "1");
  EXPECT_EQ(p["streams.stream.1.bits_per_sample"], "8");
  EXPECT_EQ(p["streams.stream.1.bit_rate"], "64000");
  EXPECT_EQ(p["streams.stream.1.nb_frames"], "16000");  // samples: two seconds
  EXPECT_EQ(p["streams.stream.1.nb_read_frames"], "2");
  EXPECT_EQ(p["format.duration"], "2.000000");
}

INSTANTIATE_TEST_SUITE_P(Codecs, ProbeTest,
                         ::testing::Values(StreamCase{"h264_baseline_352x288.264", true, "h264", "h264"},
                                           StreamCase{"mpeg4_xvid_352x288.m4v", false, "XVID", "mpeg4"}),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.fourcc);
                         });

// The writer thread's output into a real AVI file and SAMI text, as CAVIFile wires them.
class FileOutput : public BackupChunkOutput {
 public:
  // The state is borrowed: the test finishes and deletes it after the writer is gone.
  explicit FileOutput(AviFileState* state) : state_(state) {}
  bool WriteVideo(const uint8_t* data, uint32_t length, bool key) override {
    return AviWriteVideo(state_, data, length, key, AVI_MAX_LEN) == 1;
  }
  bool WriteAudio(const uint8_t* data, uint32_t length) override {
    return AviWriteAudio(state_, data, length, AVI_MAX_LEN) == 1;
  }
  void WriteCaption(const char* text, size_t length) override { sami.append(text, length); }
  bool Stopping() override { return false; }
  std::string sami;

 private:
  AviFileState* state_;
};

TEST(BackupFileProbe, WrittenSecondsPlayAtTheirFrameRate) {
  // The 50 fixture frames as two recorded seconds at 25 per second, with a gap of 2 seconds
  // after the first, and the tone as 1000-byte audio blocks.
  const std::vector<test::Frame> frames =
      test::SplitFrames(test::ReadFixture("mpeg4_xvid_352x288.m4v"), false);
  const std::vector<uint8_t> audio = test::ReadFixture("ulaw_8k_mono_tone.raw");
  ASSERT_EQ(frames.size(), 50u);
  MemoryFileSink sink;
  AviFileState* state = AviCreateState(&sink);
  uint8_t header[kAviHeaderBytes];
  ASSERT_EQ(AviWritePlaceholder(state, header), 0);
  AviSetVideo(state, 352, 288, 25.0, "XVID");
  AviAddAudioTrack(state, 1, 8000, 8, 7, 64);
  FileOutput out(state);
  std::string sami = SamiHead("D:\\rec\\20100314\\[CH01]09_26_53.");
  {
    CBackupSecondWriter writer(&out);
    ASSERT_TRUE(writer.Begin(1, 0));
    // These leave kT + 1 and kT + 2 without a recording, which become the two filler seconds.
    const uint32_t seconds[2] = {kT, kT + 3};
    for (int i = 0; i < 50; ++i) {
      BackupEntryHead h{};
      h.type = kBackupEntryVideo;
      h.time = seconds[i / 25];
      h.key = frames[i].key;
      h.length = static_cast<uint32_t>(frames[i].data.size());
      UnixToCivil(h.time, &h.when);
      // Steps of 40 ms run from 0 to 960, giving the 25 frames of a second 25 different positions,
      // so that none is dropped as a duplicate.
      h.when.milliseconds = static_cast<uint16_t>((i % 25) * 40);
      writer.Take(h, frames[i].data.data());
      // i = 0, 3, ... 45 gives 16 blocks, all 16000 bytes of the tone; i = 48 would read past it.
      // Audio follows its video frame because the writer drops audio while it holds no video.
      if (i % 3 == 0 && i / 3 < 16) {
        BackupEntryHead a{};
        a.type = kBackupEntryAudio;
        a.length = 1000;
        a.when = h.when;
        writer.Take(a, audio.data() + (i / 3) * 1000);
      }
    }
    BackupEntryHead last{};
    last.time = kT + 4;
    UnixToCivil(last.time, &last.when);
    writer.Take(last, nullptr);  // ends the second at kT + 3
  }
  ASSERT_EQ(AviFinishFile(state, header), 0);
  // The entry at kT + 4 adds nothing to this count, as no later one ends its second. The state has
  // to be read before it is deleted.
  EXPECT_EQ(state->video_chunks, 4u * 25);  // two recorded seconds and two filler seconds
  AviDeleteState(state);
  sami += out.sami;
  sami += kSamiTail;
  // The first second fills 0 to 1000 ms, so the gap caption starts at 1000; 3 is the distance from
  // kT to kT + 3.
  EXPECT_NE(sami.find("<SYNC Start=1000><P><FONT color=#FF66FF>No video data. Within 3 seconds."),
            std::string::npos);
  // The caption carries the new entry's time, 53 + 4 = 57, with the frame count and audio flag of
  // the second just ended.
  EXPECT_NE(sami.find("<SYNC Start=4000><P>2010/03/14 09:26:57<font color=#6699FF>  25FPS  Audio[Y]"),
            std::string::npos);

  uint32_t video = 0, sound = 0;
  ExpectIndexMatchesChunks(sink.bytes, &video, &sound);
  EXPECT_EQ(video, 100u);
  EXPECT_EQ(sound, 4u + 1);  // a second each, and a lead-in before the first with audio

  const std::string avi = test::TempPath("writer.avi"), smi = test::TempPath("writer.smi");
  ASSERT_TRUE(test::SaveFile(avi, sink.bytes));
  ASSERT_TRUE(test::SaveFile(smi, std::vector<uint8_t>(sami.begin(), sami.end())));
  auto p = test::Probe(avi);
  auto s = test::Probe(smi);
  std::remove(avi.c_str());
  std::remove(smi.c_str());
  ASSERT_FALSE(p.empty()) << "ffprobe gave nothing";
  EXPECT_EQ(p["streams.stream.0.codec_tag_string"], "XVID");
  EXPECT_EQ(p["streams.stream.0.nb_frames"], "100");
  EXPECT_EQ(p["streams.stream.0.duration"], "4.000000");
  EXPECT_EQ(p["streams.stream.0.nb_read_frames"], "50");  // empty chunks carry no picture
  EXPECT_EQ(p["streams.stream.1.nb_frames"], "33920");  // 4 s and one 1920-sample lead-in
  EXPECT_EQ(s["streams.stream.0.codec_name"], "sami");
}

}  // namespace
}  // namespace vesmira
