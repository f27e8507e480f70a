/*
 * Follows recorded video from frame records back to single pictures, first on byte streams in
 * memory and then on whole disk images. The loop is the same in PlayBytes and PlaySession: Start
 * gives the window a read function and a request length, Next yields a record, its sub-frames are
 * copied out, and Consume releases it. RequestComplete after Consume marks a normal finish, while
 * an End step means that playback broke off. FixtureDisk writes real video into an image, and
 * ExpectFrames compares what comes back with the source pictures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "disk/core/disk_frame_record.h"
#include "disk/core/disk_frame_window.h"
#include "disk/core/file_sector_source.h"
#include "disk_test_image.h"
#include "tools/diskimage/media_split.h"
#include "tools/diskimage/recording.h"

using namespace vesmira::disk;
using namespace vesmira::disk::testing;
using namespace vesmira::diskimage;

namespace {

// The time is left at 0, as the tests that use this helper look only at payload, delay and key
// flag.
RecordedFrame Frame(uint32_t bytes, uint32_t delay, bool key, uint32_t seed) {
  return RecordedFrame{0, delay, key, Pattern(bytes, seed)};
}

// The pointers refer to the by-value parameter, which lives until MakeFrameRecord has returned.
std::vector<uint8_t> Record(std::vector<RecordedFrame> frames) {
  std::vector<const RecordedFrame*> p;
  for (const RecordedFrame& f : frames) p.push_back(&f);
  return MakeFrameRecord(p);
}

// Holds a copy of the payload, because a sub-frame only points at bytes held elsewhere and the
// results have to outlive the record.
struct Fed {
  std::vector<uint8_t> data;
  uint32_t delay;
  bool key;
};

// Plays a whole request through a window over bytes handed out `step` at a time.
// Reads that start at or after fail_at fail with -15.
std::vector<Fed> PlayBytes(const std::vector<uint8_t>& stream, size_t step, uint64_t length, bool* complete,
                           size_t capacity = DiskFrameWindow::kWindowBytes, size_t fail_at = SIZE_MAX) {
  size_t at = 0;
  DiskFrameWindow w(capacity);
  EXPECT_TRUE(w.Allocate());
  w.Start([&](uint8_t* buf, int32_t size) {
    if (at >= fail_at) return int32_t{-15};
    // A read hands out the smallest of the step, the room offered and the bytes left, so at the
    // end of the stream it returns 0.
    const size_t n = std::min<size_t>({step, static_cast<size_t>(size), stream.size() - at});
    std::copy(stream.begin() + at, stream.begin() + at + n, buf);
    at += n;
    return static_cast<int32_t>(n);
  }, length);
  std::vector<Fed> fed;
  *complete = false;
  // The bound turns a window that neither advances nor ends into a test failure instead of a hang.
  for (int guard = 0; guard < 100000; ++guard) {
    DiskFrameRecordView rec;
    // Leaves complete false, which is how callers tell a broken-off playback from a finished one.
    if (w.Next(&rec) == DiskFrameWindow::Step::End) return fed;
    for (uint32_t k = 0; k < rec.subFrameCount; ++k) {
      const DiskSubFrame& s = rec.subFrames[k];
      fed.push_back({std::vector<uint8_t>(s.data, s.data + s.length), s.delayMs, s.key});
    }
    // Comes after the payloads are copied, since it gives the record's bytes back to the window.
    // RequestComplete is asked only then, so that it takes this record into account.
    w.Consume(rec);
    if (w.RequestComplete()) {
      *complete = true;
      return fed;
    }
  }
  ADD_FAILURE() << "playback made no progress";
  return fed;
}

}  // namespace

TEST(DiskFrameDescriptor, FieldsAndKeyBits) {
  // The top two bits carry the key mark, the next 14 the delay and the low 16 the length in 4-byte
  // words. A count of 3 gives 12 bytes, and 0xFFFF gives 65535 * 4 = 0x3FFFC.
  struct { uint32_t d, length, delay; bool key; } cases[] = {
      {0x40000000u | (40u << 16) | 3u, 12, 40, true},    // 01: key
      {0x80000000u | (40u << 16) | 3u, 12, 40, false},   // 10: not a key frame
      {0xC0000000u | 0x3FFF0000u | 0xFFFFu, 0x3FFFCu, 16383, false},
      {0, 0, 0, false}};
  for (const auto& c : cases) {
    const DiskFrameDescriptor d = DecodeDiskFrameDescriptor(c.d);
    EXPECT_EQ(d.length, c.length);
    EXPECT_EQ(d.delayMs, c.delay);
    EXPECT_EQ(d.key, c.key);
  }
  // The encoder takes words, not bytes: 3 here stands for 12 bytes.
  EXPECT_EQ(EncodeDiskFrameDescriptor(3, 40, true), 0x40000000u | (40u << 16) | 3u);
}

TEST(DiskFrameRecord, SubFramesStayInsideTheRecord) {
  std::vector<uint8_t> r = Record({Frame(10, 0, true, 1), Frame(8, 40, false, 2), Frame(0, 40, false, 3)});
  DiskFrameRecordView v;
  ASSERT_TRUE(ParseDiskFrameRecord(r.data(), r.size(), &v));
  EXPECT_EQ(v.bytes, r.size());
  ASSERT_EQ(v.subFrameCount, 3u);
  EXPECT_EQ(v.subFrames[0].length, 12u);  // padded to whole words
  // Payloads begin at byte 96, after 28 bytes of fixed fields and 17 descriptors of 4 bytes. The
  // first payload takes 12 bytes with its padding, so the second starts at 108.
  EXPECT_EQ(v.subFrames[1].data, r.data() + 96 + 12);
  EXPECT_EQ(v.subFrames[2].length, 0u);
  EXPECT_FALSE(ParseDiskFrameRecord(r.data(), r.size() - 1, &v));  // not all held
  // The record's size is stored in bytes 16 to 19, so 19 bytes do not hold it whole.
  EXPECT_FALSE(ParseDiskFrameRecord(r.data(), 19, &v));

  // A descriptor whose payload runs past the record, and a count beyond the 17 that fit.
  std::vector<uint8_t> bad = r;
  // 1000 words are 4000 bytes, far past the end of a 116-byte record. The parse still succeeds and
  // keeps the sub-frame before the bad one.
  StoreU32(&bad[28 + 4], EncodeDiskFrameDescriptor(1000, 0, false));
  ASSERT_TRUE(ParseDiskFrameRecord(bad.data(), bad.size(), &v));
  EXPECT_EQ(v.subFrameCount, 1u);
  bad = r;
  StoreU32(&bad[24], 1000);
  ASSERT_TRUE(ParseDiskFrameRecord(bad.data(), bad.size(), &v));
  // The declared count is reported as stored, while subFrameCount is what a caller may loop over.
  EXPECT_EQ(v.declaredCount, 1000u);
  ASSERT_EQ(v.subFrameCount, kMaxSubFrames);  // the other descriptor places hold length 0
  EXPECT_EQ(v.subFrames[16].length, 0u);
  // A record shorter than its descriptors feeds nothing.
  std::vector<uint8_t> small(24, 0);
  StoreU32(&small[0], kFrameSyncWord);
  // A size of 20 ends the record before the sub-frame count at byte 24, which also lies past this
  // 24-byte buffer.
  StoreU32(&small[16], 20);
  ASSERT_TRUE(ParseDiskFrameRecord(small.data(), small.size(), &v));
  EXPECT_EQ(v.subFrameCount, 0u);
}

TEST(DiskPlayback, SubFrameDecisions) {
  struct { int32_t speed; bool stop; int32_t locate; DiskSubFrameAction action; } cases[] = {
      {1, false, 0, DiskSubFrameAction::Play},     {2, false, 0, DiskSubFrameAction::Play},
      {0, false, 0, DiskSubFrameAction::Stop},     {1, true, 0, DiskSubFrameAction::Stop},
      {0, false, 600, DiskSubFrameAction::Stop},   {1, false, 600, DiskSubFrameAction::Relocate}};
  // Speed 0 wins over a pending locate of 600: the action is Stop, not Relocate.
  for (const auto& c : cases) EXPECT_EQ(DecideSubFrame(c.speed, c.stop, c.locate), c.action);
  EXPECT_EQ(DiskPlaybackSeekTime(1000, 600), 1600);
  EXPECT_EQ(DiskPlaybackSeekTime(1000, 0), 1000);
}

TEST(DiskFrameWindow, CutsRecordsInOrderWhateverTheReadSizes) {
  std::vector<uint8_t> stream;
  std::vector<Fed> expected;
  for (uint32_t i = 0; i < 40; ++i) {
    std::vector<RecordedFrame> frames;
    // Each fourth record has no sub-frames. It adds nothing to the expected list but still has to
    // be consumed for the walk to go on.
    for (uint32_t k = 0; k < i % 4; ++k) frames.push_back(Frame(100 + 37 * i + k, 40 * k, k == 0, i * 10 + k));
    const std::vector<uint8_t> r = Record(frames);
    stream.insert(stream.end(), r.begin(), r.end());
    if (i % 7 == 3) stream.insert(stream.end(), 12, 0xAB);  // bytes between records are passed over
    for (const RecordedFrame& f : frames) {
      std::vector<uint8_t> padded = f.payload;
      // Payloads come back padded with zeros to whole words, so 137 bytes are expected as 140.
      padded.resize((padded.size() + 3) / 4 * 4, 0);
      expected.push_back({padded, f.delayMs, f.key});
    }
  }
  // Steps of 7 bytes split sync words and size fields across reads, and the last step offers the
  // whole stream at once.
  for (size_t step : {size_t(7), size_t(512), size_t(5000), stream.size()}) {
    bool complete = false;
    // The largest record, i = 39, takes 96 + 1544 + 1544 + 1548 = 4732 bytes. It fits the
    // 8192-byte window, but the whole stream does not, so room has to be made along the way.
    const std::vector<Fed> fed = PlayBytes(stream, step, stream.size(), &complete, 8192);
    ASSERT_EQ(fed.size(), expected.size()) << step;
    for (size_t i = 0; i < fed.size(); ++i) {
      EXPECT_EQ(fed[i].data, expected[i].data) << step << " " << i;
      EXPECT_EQ(fed[i].delay, expected[i].delay);
      EXPECT_EQ(fed[i].key, expected[i].key);
    }
    EXPECT_TRUE(complete) << step;  // to the exact end: back to waiting
  }
}

TEST(DiskFrameWindow, CompactsPastTheMiddleOfTheWindow) {
  std::vector<uint8_t> stream;
  size_t frames = 0;
  while (stream.size() < 5 * 1024 * 1024) {
    // Payload lengths vary from 60000 to 60196 bytes, so record ends do not fall at regular places
    // in the window.
    const std::vector<uint8_t> r = Record({Frame(60000 + 4 * (frames % 50), 0, true, static_cast<uint32_t>(frames))});
    stream.insert(stream.end(), r.begin(), r.end());
    ++frames;
  }
  bool complete = false;
  // A step of 1 << 30 lets every read fill all the room the window offers.
  const std::vector<Fed> fed = PlayBytes(stream, 1 << 30, stream.size(), &complete);
  EXPECT_EQ(fed.size(), frames);
  EXPECT_EQ(fed.back().data.size(), 60000 + 4 * ((frames - 1) % 50));
  EXPECT_TRUE(complete);
}

TEST(DiskFrameWindow, RecordsThatCannotBePlayedEndPlayback) {
  const std::vector<uint8_t> good = Record({Frame(100, 0, true, 1)});
  struct Case {
    const char* what;
    uint32_t size;
  } cases[] = {{"larger than the rest of the stream", 5000}, {"larger than the window", 0xFFFFFFF0u}};
  // With 0xFFFFFFF0 as the size, adding an offset of 16 or more in 32 bits would wrap to a small
  // number and make the record seem to fit.
  for (const Case& c : cases) {
    std::vector<uint8_t> stream = good;
    std::vector<uint8_t> big = good;
    StoreU32(&big[16], c.size);
    stream.insert(stream.end(), big.begin(), big.end());
    stream.insert(stream.end(), good.begin(), good.end());
    bool complete = true;
    const std::vector<Fed> fed = PlayBytes(stream, 100, stream.size(), &complete, 4096);
    // Only the first record is played. The good one behind the damaged one is not reached, so the
    // window does not search on for another sync word.
    EXPECT_EQ(fed.size(), 1u) << c.what;
    EXPECT_FALSE(complete) << c.what;
  }
  // A stream that stops in the middle of a record, whatever its length says.
  std::vector<uint8_t> cut = good;
  cut.insert(cut.end(), good.begin(), good.begin() + 50);
  bool complete = true;
  EXPECT_EQ(PlayBytes(cut, 64, cut.size() + 1000, &complete, 4096).size(), 1u);
  EXPECT_FALSE(complete);
  // A located start plays to the stream's end and returns to waiting although fewer bytes than the
  // stream's length were consumed.
  std::vector<uint8_t> tail = good;
  tail.insert(tail.end(), good.begin(), good.end());
  EXPECT_EQ(PlayBytes(tail, 64, tail.size() * 3, &complete, 4096).size(), 2u);
  EXPECT_TRUE(complete);
  // A read that fails (a hole in the cluster map) ends playback there, not the request.
  std::vector<uint8_t> three = tail;
  three.insert(three.end(), good.begin(), good.end());
  // Each read hands out exactly one record and the third read fails, so the two records already
  // delivered still play.
  EXPECT_EQ(PlayBytes(three, good.size(), three.size(), &complete, 4096, 2 * good.size()).size(), 2u);
  EXPECT_FALSE(complete);
  // No sync word at all.
  std::vector<uint8_t> noise(10000, 0x11);
  EXPECT_EQ(PlayBytes(noise, 333, noise.size(), &complete, 4096).size(), 0u);
}

namespace {

// A file that cannot be opened gives an empty vector, which the frame-count check in the fixture
// test catches.
std::vector<uint8_t> ReadFixture(const char* name) {
  std::ifstream in(std::string(VESMIRA_FIXTURES_DIR) + "/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct FixtureDisk {
  explicit FixtureDisk(const char* name, bool h264) : builder(DiskGeometry{}) {
    const std::vector<uint8_t> video = ReadFixture(name);
    media = h264 ? SplitH264AccessUnits(video) : SplitMpeg4Vops(video);
    // 25 pictures share a second and follow each other by 40 ms; the first has no delay. Picture
    // 24 therefore falls in second 0 and picture 25 in second 1.
    for (size_t i = 0; i < media.size(); ++i)
      frames.push_back({kStart + static_cast<uint32_t>(i / 25), i == 0 ? 0u : 40u, media[i].key, media[i].data});
    RecordingSpec spec;
    // 25 is not a multiple of 3, so one record spans the change of second, which the located
    // playback test relies on.
    spec.framesPerRecord = 3;
    spec.frameStreamStart = 1000;
    AddRecording(&builder, 0, frames, spec);
  }
  static constexpr uint32_t kStart = 1767225540;
  DiskImageBuilder builder;
  std::vector<MediaFrame> media;
  std::vector<RecordedFrame> frames;
};

// The disk playback loop over a reader: opens stream 3, seeks to the session's first time plus
// locate, plays every record of the request.
std::vector<Fed> PlaySession(CDvrDiskReader* r, int32_t locate, bool* complete) {
  const int32_t h = r->OpenStream(3);
  EXPECT_GE(h, 0);
  const DvrSession* head = r->MountedHead();
  // When no position is found for the time, as with a locate of 600, playback falls back to the
  // start of the stream.
  if (r->SeekToTime(h, DiskPlaybackSeekTime(head->firstTime, locate), nullptr) != 0) r->RewindStream(h);
  DiskFrameWindow w;
  EXPECT_TRUE(w.Allocate());
  // The request length is that of the whole stream even after a seek, so a located playback
  // consumes less than this and still has to complete.
  w.Start([r, h](uint8_t* b, int32_t n) { return r->ReadStreamLocked(h, b, n); }, r->StreamLength(3));
  std::vector<Fed> fed;
  *complete = false;
  DiskFrameRecordView rec;
  while (w.Next(&rec) == DiskFrameWindow::Step::Record) {
    for (uint32_t k = 0; k < rec.subFrameCount; ++k)
      fed.push_back({std::vector<uint8_t>(rec.subFrames[k].data, rec.subFrames[k].data + rec.subFrames[k].length),
                     rec.subFrames[k].delayMs, rec.subFrames[k].key});
    w.Consume(rec);
    if (w.RequestComplete()) {
      *complete = true;
      break;
    }
  }
  // Reached on both outcomes, so the same reader can play another request afterwards.
  r->CloseStream(h);
  return fed;
}

void ExpectFrames(const std::vector<Fed>& fed, const std::vector<MediaFrame>& media, size_t first) {
  ASSERT_EQ(fed.size(), media.size() - first);
  for (size_t i = 0; i < fed.size(); ++i) {
    const MediaFrame& m = media[first + i];
    // The disk gives back padded payloads, so they may be longer than the source picture. Only the
    // picture's own bytes are compared.
    ASSERT_GE(fed[i].data.size(), m.data.size());
    EXPECT_TRUE(std::equal(m.data.begin(), m.data.end(), fed[i].data.begin())) << i;
    EXPECT_EQ(fed[i].key, m.key) << i;
  }
}

}  // namespace

TEST(DiskPlayback, FixtureVideoPlaysBackFromTheDisk) {
  for (bool h264 : {true, false}) {
    FixtureDisk disk(h264 ? "h264_baseline_352x288.264" : "mpeg4_xvid_352x288.m4v", h264);
    // Two seconds of 25 pictures, with key frames at 0 and 25.
    ASSERT_EQ(disk.media.size(), 50u);
    EXPECT_TRUE(disk.media[0].key);
    EXPECT_TRUE(disk.media[25].key);
    EXPECT_FALSE(disk.media[1].key);
    auto r = MountedReader(disk.builder);
    ASSERT_TRUE(r);
    bool complete = false;
    std::vector<Fed> fed = PlaySession(r.get(), 0, &complete);
    ExpectFrames(fed, disk.media, 0);
    EXPECT_TRUE(complete);
    EXPECT_EQ(fed[0].delay, 0u);
    EXPECT_EQ(fed[1].delay, 40u);
    // A second request plays it again; one located at second 1 starts at the first record that
    // begins in that second (frames 27-29: the record of frames 24-26 begins in second 0).
    fed = PlaySession(r.get(), 0, &complete);
    EXPECT_EQ(fed.size(), 50u);
    fed = PlaySession(r.get(), 1, &complete);
    ExpectFrames(fed, disk.media, 27);
    EXPECT_TRUE(complete);
    // Past the session's last time: from the start of stream 3.
    fed = PlaySession(r.get(), 600, &complete);
    EXPECT_EQ(fed.size(), 50u);
  }
}

TEST(DiskPlayback, AHoleInTheFrameStreamEndsPlayback) {
  FixtureDisk disk("h264_baseline_352x288.264", true);
  const DvrStreamEntry e = disk.builder.Entry(0, 3);
  // The stream needs at least two map entries, so that the one zeroed below is not its first.
  ASSERT_GT(e.lastMapIndex, e.firstMapIndex);
  disk.builder.SetMapValue(0, e.firstMapIndex + 1, 0);
  auto r = MountedReader(disk.builder);
  ASSERT_TRUE(r);
  bool complete = true;
  // The exact number depends on where the hole falls among the records, so only a shortfall is
  // required.
  EXPECT_LT(PlaySession(r.get(), 0, &complete).size(), disk.media.size());
  EXPECT_FALSE(complete);
}

TEST(DiskPlayback, ImageFileThroughTheFileSource) {
  FixtureDisk disk("h264_baseline_352x288.264", true);
  const std::string path = ::testing::TempDir() + "/vesmira_disk_test.img";
  ASSERT_TRUE(disk.builder.WriteFile(path));
  // The reader gets its source from this factory. The path is captured by value, so the source
  // does not depend on the local variable.
  CDvrDiskReader r([path]() -> std::unique_ptr<SectorSource> {
    auto s = std::make_unique<FileSectorSource>();
    s->Attach(2, path, NamedRecord("IMAGE", "VZ"));
    return s;
  });
  // The order matters: the manager is created, the disks are scanned, one is selected and a
  // session is mounted before PlaySession can open a stream.
  ASSERT_EQ(r.CreateDiskManager(), 1u);
  ASSERT_EQ(r.ScanDisks(), 1);
  // The drive number is the one passed to Attach, while the disk's index in the scan is 0.
  EXPECT_EQ(r.GetDiskInfo(0)->drive, 2u);
  EXPECT_STREQ(r.GetDiskInfo(0)->name, "VZ");
  ASSERT_EQ(r.SelectDisk(0), 0);
  ASSERT_EQ(r.MountSession(0), 0);
  bool complete = false;
  ExpectFrames(PlaySession(&r, 0, &complete), disk.media, 0);
  EXPECT_TRUE(complete);

  FileSectorSource source;
  source.Attach(0, path, NamedRecord("IMAGE", ""));
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  const uint64_t sectors = static_cast<uint64_t>(in.tellg()) / 512;
  uint8_t buf[1024];
  // The last sector of the image can still be read; buf has room for two sectors.
  EXPECT_EQ(source.ReadSectors(0, buf, static_cast<uint32_t>(sectors - 1), 0, 1), 1u);
  // One of the two sectors exists, but the result is 0 and not 1: a partial read counts as a
  // failure.
  EXPECT_EQ(source.ReadSectors(0, buf, static_cast<uint32_t>(sectors - 1), 0, 2), 0u);  // short read
  EXPECT_EQ(source.ReadSectors(1, buf, 0, 0, 1), 0u);                                   // no drive
  // A 1 in the upper half of the sector number means sector 2^32, and 2^32 * 512 bytes is 2 TiB.
  EXPECT_EQ(source.ReadSectors(0, buf, 0, 1, 1), 0u);                                   // beyond 2 TiB
  std::remove(path.c_str());
}
