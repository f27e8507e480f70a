/*
 * Tests the stream calls of CDvrDiskReader against disk images that the tests build themselves.
 * StreamDisk holds a short stream and a patterned one, so bytes read can be compared with the
 * source data at the same stream offset, and cluster positions with the builder's PositionOf.
 * TimedDisk holds a recording of four streams for the time seeks, which go through index streams.
 * Tests of damaged disks change the builder's map or the drive first and mount afterwards.
 */
#include <gtest/gtest.h>

#include "disk_test_image.h"
#include "tools/diskimage/recording.h"

using namespace vesmira::disk;
using namespace vesmira::disk::testing;
using vesmira::diskimage::AddRecording;
using vesmira::diskimage::DiskGeometry;
using vesmira::diskimage::DiskImageBuilder;
using vesmira::diskimage::RecordedFrame;
using vesmira::diskimage::RecordingSpec;
using vesmira::diskimage::SessionSpec;

namespace {

// Stream 0 gives the tested stream 1 a neighbour in the same session. By default 10000 bytes start
// at offset 1000 of a 4096-byte cluster and split into 3096, 4096 and 2808 bytes; many expected
// values below come from these numbers.
struct StreamDisk {
  explicit StreamDisk(uint32_t cluster_size, uint32_t start_offset = 1000, size_t bytes = 10000)
      : builder(Geometry(cluster_size)), data(Pattern(bytes, cluster_size)) {
    SessionSpec s;
    s.firstTime = 1000;
    s.lastTime = 2000;
    builder.AddSession(0, s);
    builder.AddStream(0, Pattern(64, 7));
    builder.AddStream(0, data, start_offset);
  }
  static DiskGeometry Geometry(uint32_t cluster_size) {
    DiskGeometry g;
    g.clusterSize = cluster_size;
    g.clusterCount = 64;
    return g;
  }
  std::unique_ptr<CDvrDiskReader> Mount(std::shared_ptr<SourceProbe> probe = nullptr) {
    return MountedReader(builder, probe);
  }
  DiskImageBuilder builder;
  std::vector<uint8_t> data;
};

// Stops at 0 or at an error alike, so callers must compare the whole result with the expected data
// to notice a read that failed halfway.
std::vector<uint8_t> ReadAll(CDvrDiskReader* r, int32_t h, int32_t chunk) {
  std::vector<uint8_t> out, buf(static_cast<size_t>(chunk));
  for (;;) {
    const int32_t n = r->ReadStream(h, buf.data(), chunk);
    if (n <= 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  }
  return out;
}

StreamPosition Tell(CDvrDiskReader* r, int32_t h) {
  StreamPosition p{0, 0};
  EXPECT_EQ(r->TellStream(h, &p), 0);
  return p;
}

}  // namespace

TEST(OpenStream, HandlesAndArguments) {
  StreamDisk disk(4096);
  auto r = disk.Mount();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->OpenStream(2), kDiskBadArgument);  // equal to the stream count
  EXPECT_EQ(r->OpenStream(-1), kDiskBadArgument);
  // Handles are slot numbers given out from 0 upwards, and one stream may be open in many slots:
  // even handles here are on stream 0, odd ones on stream 1.
  for (int32_t i = 0; i < kMaxStreamHandles; ++i) EXPECT_EQ(r->OpenStream(i % 2), i);
  EXPECT_EQ(r->OpenStream(0), kDiskNoSuch);
  EXPECT_EQ(r->CloseStream(5), 0);
  EXPECT_EQ(r->CloseStream(5), kDiskBadHandle);
  EXPECT_EQ(r->CloseStream(16), kDiskBadHandle);
  EXPECT_EQ(r->OpenStream(1), 5);  // the lowest free slot
  StreamPosition p;
  EXPECT_EQ(r->TellStream(-1, &p), kDiskBadHandle);
  EXPECT_EQ(r->SeekStream(17, 0, 0), kDiskBadHandle);
  EXPECT_EQ(r->ReadStreamLocked(0, nullptr, 10), kDiskBadArgument);
  EXPECT_EQ(r->ReadStreamLocked(0, nullptr, 0), 0);
  uint8_t b[4];
  EXPECT_EQ(r->ReadStreamLocked(0, b, -1), kDiskBadArgument);
  EXPECT_EQ(r->SeekStream(0, 1, 3), kDiskBadArgument);
}

TEST(ReadStream, UnalignedStartReadsTwoSectorsThenCrossesClusters) {
  auto probe = std::make_shared<SourceProbe>();
  StreamDisk disk(4096);
  auto r = disk.Mount(probe);
  ASSERT_TRUE(r);
  const int32_t h = r->OpenStream(1);
  const StreamPosition start = Tell(r.get(), h);
  EXPECT_EQ(start.offset, 1000u);
  const uint64_t before = probe->last->ReadCalls();
  std::vector<uint8_t> got(100);
  ASSERT_EQ(r->ReadStream(h, got.data(), 100), 100);
  EXPECT_EQ(probe->last->ReadCalls() - before, 2u);  // 24 bytes of sector 1, 76 of sector 2
  EXPECT_EQ(got, std::vector<uint8_t>(disk.data.begin(), disk.data.begin() + 100));
  // On across the end of the first cluster (3096 bytes of the stream lie in it).
  got.resize(4000);
  ASSERT_EQ(r->ReadStream(h, got.data(), 4000), 4000);
  EXPECT_EQ(got, std::vector<uint8_t>(disk.data.begin() + 100, disk.data.begin() + 4100));
  // Of the 4100 bytes read so far 3096 came from the first cluster, which leaves the position 1004
  // bytes into the second.
  const StreamPosition p = Tell(r.get(), h);
  EXPECT_EQ(p.cluster, start.cluster + 1);
  EXPECT_EQ(p.offset, 4100u - 3096u);
}

TEST(ReadStream, WholeStreamInAnyChunkSize) {
  // Cluster sizes that are and are not whole sectors, streams starting on and off a boundary.
  for (uint32_t cluster : {4096u, 3000u, 512u}) {
    for (uint32_t start : {0u, 1000u % cluster, cluster}) {
      StreamDisk disk(cluster, start, 9999);
      auto r = disk.Mount();
      ASSERT_TRUE(r);
      // The sizes from 511 to 5000 do not divide 9999, so their last read is short: 700 fits 14
      // times and leaves 199. 20000 asks for more than the whole stream at once.
      for (int32_t chunk : {1, 511, 512, 700, 5000, 20000}) {
        const int32_t h = r->OpenStream(1);
        EXPECT_EQ(ReadAll(r.get(), h, chunk), disk.data) << cluster << " " << start << " " << chunk;
        uint8_t b[8];
        EXPECT_EQ(r->ReadStream(h, b, 8), 0);  // at the end
        EXPECT_TRUE(r->AtStreamEnd(h));
        r->CloseStream(h);
      }
    }
  }
}

// Whence 0 counts from the start of the stream, 1 from the current position and 2 from the end. A
// target outside the stream is moved to the nearer end and still returns 0.
TEST(SeekStream, ClampsAndLandsOnClusterStarts) {
  StreamDisk disk(4096);
  auto r = disk.Mount();
  ASSERT_TRUE(r);
  const int32_t h = r->OpenStream(1);
  const StreamPosition start = Tell(r.get(), h);
  ASSERT_EQ(r->SeekStream(h, 0, 2), 0);
  const StreamPosition end = Tell(r.get(), h);
  EXPECT_EQ(r->SeekStream(h, 10, 1), 0);
  EXPECT_EQ(Tell(r.get(), h).offset, end.offset);
  EXPECT_EQ(Tell(r.get(), h).cluster, end.cluster);
  EXPECT_EQ(r->SeekStream(h, -10, 0), 0);
  EXPECT_EQ(Tell(r.get(), h).offset, start.offset);
  // A target on a cluster boundary becomes offset 0 of the next cluster, not offset 4096 of the
  // one before, so the later step back by 1 has to cross clusters.
  EXPECT_EQ(r->SeekStream(h, 3096, 0), 0);  // exactly the bytes left in the first cluster
  EXPECT_EQ(Tell(r.get(), h).cluster, start.cluster + 1);
  EXPECT_EQ(Tell(r.get(), h).offset, 0u);
  EXPECT_EQ(r->SeekStream(h, -1, 1), 0);
  EXPECT_EQ(Tell(r.get(), h).cluster, start.cluster);
  EXPECT_EQ(Tell(r.get(), h).offset, 4095u);
  // Seeks then reads agree with the data, in every whence.
  struct { int64_t d; int32_t whence; int64_t expected; } cases[] = {
      {5000, 0, 5000}, {-1, 1, 4999}, {-4000, 1, 999}, {-9999, 2, 1}, {-1, 2, 9999},
      {123456, 0, 10000}, {-123456, 1, 0}, {8192, 0, 8192}, {4096, 1, 10000}};
  // The order of the cases matters, because whence 1 starts where the case before ended: 5000 - 1
  // gives 4999, then 4999 - 4000 gives 999. The seek by -1 after each successful read undoes that
  // read to keep this true.
  for (const auto& c : cases) {
    ASSERT_EQ(r->SeekStream(h, c.d, c.whence), 0);
    uint8_t b = 0;
    const int32_t n = r->ReadStream(h, &b, 1);
    if (c.expected == 10000) {
      EXPECT_EQ(n, 0);
    } else {
      ASSERT_EQ(n, 1) << c.d;
      EXPECT_EQ(b, disk.data[c.expected]) << c.d;
      r->SeekStream(h, -1, 1);
    }
  }
}

// Valid positions run from the first byte to one past the last, inclusive. Byte 10000 is offset
// 2808 of the third cluster, so 2808 is accepted and 2809 refused, as is 999, one byte before the
// start. Offset 4096 of the first cluster is refused too, although offset 0 of the next cluster
// would be valid.
TEST(SetStreamPosition, OnlyPositionsOfTheStream) {
  StreamDisk disk(4096);
  auto r = disk.Mount();
  ASSERT_TRUE(r);
  const int32_t h = r->OpenStream(1);
  const StreamPosition first = disk.builder.PositionOf(0, 1, 0);
  const StreamPosition middle = disk.builder.PositionOf(0, 1, 5000);
  const StreamPosition end = disk.builder.PositionOf(0, 1, 10000);
  const StreamPosition other = disk.builder.PositionOf(0, 0, 0);
  struct { StreamPosition p; int32_t expected; } cases[] = {
      {middle, 0}, {end, 0}, {other, kDiskOutside}, {{first.cluster, 999}, kDiskOutside},
      {{end.cluster, end.offset + 1}, kDiskOutside}, {{64, 0}, kDiskOutside}, {{first.cluster, 4096}, kDiskOutside}};
  for (const auto& c : cases) {
    r->RewindStream(h);
    EXPECT_EQ(r->SetStreamPosition(h, &c.p), c.expected) << c.p.cluster << ":" << c.p.offset;
    if (c.expected != 0) {
      EXPECT_EQ(Tell(r.get(), h).offset, first.offset);  // unchanged
    }
  }
  ASSERT_EQ(r->SeekStreamToPosition(h, &middle), 0);
  uint8_t b;
  ASSERT_EQ(r->ReadStream(h, &b, 1), 1);
  EXPECT_EQ(b, disk.data[5000]);
  const StreamPosition zero{0, 0};
  EXPECT_EQ(r->SeekStreamToPosition(h, &zero), kDiskBadArgument);
  EXPECT_EQ(r->SeekStreamToPosition(h, nullptr), kDiskBadArgument);
}

// Map value 0 marks a missing cluster, here the stream's second. The 3096 bytes before it can be
// read by themselves, but a read that needs more fails as a whole and returns no partial count.
TEST(ReadStream, AHoleInTheMapFailsTheRead) {
  StreamDisk disk(4096);
  const DvrStreamEntry e = disk.builder.Entry(0, 1);
  disk.builder.SetMapValue(0, e.firstMapIndex + 1, 0);
  auto r = disk.Mount();
  ASSERT_TRUE(r);
  const int32_t h = r->OpenStream(1);
  std::vector<uint8_t> got(5000);
  EXPECT_EQ(r->ReadStream(h, got.data(), 3096), 3096);  // up to the hole
  EXPECT_EQ(r->ReadStream(h, got.data(), 1), kDiskCorrupt);
  ASSERT_EQ(r->RewindStream(h), 0);
  // Across it, also with bytes already read.
  EXPECT_EQ(r->ReadStream(h, got.data(), 5000), kDiskCorrupt);
  EXPECT_EQ(r->ReadStream(h, got.data(), 5000), kDiskCorrupt);
  const StreamPosition before = Tell(r.get(), h);
  EXPECT_EQ(r->SeekStream(h, 10, 1), kDiskCorrupt);
  EXPECT_EQ(Tell(r.get(), h).offset, before.offset);  // the handle keeps a usable position
  // Byte 9000 belongs to the stream, in its third cluster, but lies behind the hole, so the result
  // is kDiskCorrupt and not kDiskOutside.
  const StreamPosition beyond = disk.builder.PositionOf(0, 1, 9000);
  EXPECT_EQ(r->SetStreamPosition(h, &beyond), kDiskCorrupt);
  // A stream whose first cluster is missing does not open.
  disk.builder.SetMapValue(0, e.firstMapIndex, 0);
  auto r2 = disk.Mount();
  ASSERT_TRUE(r2);
  EXPECT_EQ(r2->OpenStream(1), kDiskCorrupt);
  EXPECT_EQ(r2->OpenStreamCount(), 0);
}

// Each case overwrites one number, at byte offset field, in the entry of stream 1. The mount still
// succeeds: a bad entry is refused when its stream is opened, and stream 0 stays usable.
TEST(OpenStream, EntriesThatLeaveTheMapAreRefused) {
  const uint32_t kEntry1 = kStreamEntriesOffset + kStreamEntryBytes;
  struct { uint32_t field, value; } cases[] = {
      {20, 65536},     // last map index beyond the map
      {12, 70000},     // first beyond last
      {16, 5000},      // start offset beyond the cluster size
      {24, 4097},      // end offset beyond the cluster size
  };
  for (const auto& c : cases) {
    StreamDisk disk(4096);
    TestDrive d = DriveFrom(disk.builder);
    PatchTable(&d, 0, kEntry1 + c.field, c.value);
    auto r = MountedDrive(d);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->OpenStream(1), kDiskCorrupt) << c.field;
    EXPECT_GE(r->OpenStream(0), 0);
  }
}

// Unlike a hole in the map, a failing drive read keeps the bytes that came before it: the first
// call returns the 3096 bytes of the first cluster, and the error appears in the next call, which
// has nothing to return.
TEST(ReadStream, AFailedDataReadGivesTheBytesReadOrMinus17) {
  StreamDisk disk(4096);
  TestDrive d = DriveFrom(disk.builder);
  const StreamPosition second = disk.builder.PositionOf(0, 1, 3096);
  d.sectors = ClusterByteSector(63, 4, second.cluster, 0);  // the drive ends before the second cluster
  auto r = MountedDrive(d);
  ASSERT_TRUE(r);
  const int32_t h = r->OpenStream(1);
  std::vector<uint8_t> got(5000);
  EXPECT_EQ(r->ReadStream(h, got.data(), 5000), 3096);
  EXPECT_EQ(r->ReadStream(h, got.data(), 5000), kDiskReadFailed);
}

namespace {

// A recording of 80 minutes from 09:59:00, one frame every 40 s, granules of 10 s, P = 2. The
// reader counts hours on the hour boundaries of the time asked: hour record 1 starts at 11:00.
struct TimedDisk {
  // 120 frames of 40 s make 4800 s, or 480 granules. Frame sizes grow from 200 to 319 bytes, so
  // record offsets follow no fixed step and are taken from layout.recordOffsets.
  TimedDisk() : builder(Geometry()) {
    for (uint32_t i = 0; i < 120; ++i)
      frames.push_back({kFirst + i * 40, 40, i % 10 == 0, Pattern(200 + i, i)});
    RecordingSpec spec;
    spec.session.granule = 10;
    spec.session.positionsPerEntry = 2;
    spec.timePlace = 1;
    spec.frameStreamStart = 700;
    layout = AddRecording(&builder, 0, frames, spec);
  }
  static DiskGeometry Geometry() {
    DiskGeometry g;
    g.clusterSize = 8192;
    return g;
  }
  static constexpr uint32_t kFirst = 1767261540;  // 09:59:00
  // 3660 s after 09:59:00 is 11:00:00, so hour record 0 covers 61 minutes, granules 0 to 365, and
  // granule 366 opens hour record 1.
  static constexpr uint32_t kHour1 = kFirst + 3660;
  DiskImageBuilder builder;
  std::vector<RecordedFrame> frames;
  vesmira::diskimage::RecordingLayout layout;
};

void ExpectAt(const StreamPosition& got, const StreamPosition& want, const char* what) {
  EXPECT_EQ(got.cluster, want.cluster) << what;
  EXPECT_EQ(got.offset, want.offset) << what;
}

}  // namespace

TEST(SeekToTime, PositionsEachStreamThroughTheIndexes) {
  TimedDisk disk;
  auto r = MountedReader(disk.builder);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->StreamCount(), 4);
  const int32_t h3 = r->OpenStream(3);
  StreamPosition out{0, 0};
  EXPECT_EQ(r->SeekToTime(h3, TimedDisk::kFirst - 1, &out), kDiskOutside);
  EXPECT_EQ(r->SeekToTime(h3, TimedDisk::kFirst + 4770, &out), kDiskOutside);
  EXPECT_EQ(r->SeekToTime(-1, TimedDisk::kFirst, &out), kDiskBadHandle);
  ASSERT_EQ(r->SeekToTime(h3, TimedDisk::kFirst, &out), 0);
  ExpectAt(out, disk.builder.PositionOf(0, 3, 0), "first time");
  // Through both hour records: stream 3 lands on the first record of the time's granule.
  for (uint32_t s = 0; s <= 4760; s += 97) {
    const uint32_t granule = s / 10 * 10;
    // Rounds up to the first frame starting at or after the granule: s = 97 gives granule 90, then
    // (90 + 39) / 40 = 3, the frame at 120 s. The landing point can be later than the time asked
    // for.
    const size_t record = (granule + 39) / 40;
    out = {0, 0};
    ASSERT_EQ(r->SeekToTime(h3, static_cast<int32_t>(TimedDisk::kFirst + s), &out), 0);
    ExpectAt(out, disk.builder.PositionOf(0, 3, disk.layout.recordOffsets[record]), "stream 3");
    uint8_t head[8];
    ASSERT_EQ(r->ReadStream(h3, head, 8), 8);
    EXPECT_EQ(LoadU32(head), 0xFF0FF0FFu);
  }
  const int32_t h0 = r->OpenStream(0), h1 = r->OpenStream(1), h2 = r->OpenStream(2);
  // Streams 1 and 2 are indexed by granule over the whole recording, not within the hour: entry
  // 368 is at byte 7360 in steps of 20 and at 5888 in steps of 16.
  const int32_t t = static_cast<int32_t>(TimedDisk::kHour1 + 25);  // granule 368, n = 2 in hour 1
  ASSERT_EQ(r->SeekToTime(h0, t, &out), 0);
  ExpectAt(out, disk.builder.PositionOf(0, 0, 24), "stream 0");
  ASSERT_EQ(r->SeekToTime(h1, t, &out), 0);
  ExpectAt(out, disk.builder.PositionOf(0, 1, 368 * 20), "stream 1");
  ASSERT_EQ(r->SeekToTime(h2, t, &out), 0);
  ExpectAt(out, disk.builder.PositionOf(0, 2, 368 * 16), "stream 2");
  ASSERT_EQ(r->SeekToTime(h2, TimedDisk::kHour1 + 5, &out), 0);  // the hour record's own position
  ExpectAt(out, disk.builder.PositionOf(0, 2, 366 * 16), "stream 2, first granule");
  ASSERT_EQ(r->SeekToTime(h2, TimedDisk::kFirst + 3659, &out), 0);  // still hour record 0
  ExpectAt(out, disk.builder.PositionOf(0, 2, 365 * 16), "stream 2, end of hour 0");
  EXPECT_EQ(r->OpenStreamCount(), 4);  // the auxiliary handles are closed again
}

TEST(SeekToTime, WithoutFreeHandlesOutStaysUntouched) {
  TimedDisk disk;
  auto r = MountedReader(disk.builder);
  ASSERT_TRUE(r);
  const int32_t h3 = r->OpenStream(3);
  for (int i = 1; i < kMaxStreamHandles - 1; ++i) r->OpenStream(2);
  // 15 in use: stream 2 still has one auxiliary handle, stream 3 needs two.
  StreamPosition out{77, 77};
  EXPECT_EQ(r->SeekToTime(h3, static_cast<int32_t>(TimedDisk::kFirst + 30), &out), 0);
  EXPECT_EQ(out.cluster, 77u);
  EXPECT_EQ(r->SeekToTime(1, static_cast<int32_t>(TimedDisk::kFirst + 30), &out), 0);
  EXPECT_NE(out.cluster, 77u);
  EXPECT_EQ(r->OpenStreamCount(), 15);
}

// The zero passes the mount and matters only when seeking by time, where SeekToTime reports
// kDiskOutside but SeekStreamByTime returns 0 for the same time.
TEST(SeekToTime, AZeroGranuleIsRefused) {
  TimedDisk disk;
  TestDrive d = DriveFrom(disk.builder);
  PatchTable(&d, 0, 136, 0);
  auto r = MountedDrive(d);
  ASSERT_TRUE(r);
  const int32_t h = r->OpenStream(3);
  StreamPosition out{};
  EXPECT_EQ(r->SeekToTime(h, static_cast<int32_t>(TimedDisk::kFirst), &out), kDiskOutside);
  EXPECT_EQ(r->SeekStreamByTime(h, TimedDisk::kFirst, &out), 0);
}
