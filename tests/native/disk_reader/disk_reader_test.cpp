/*
 * Tests how the reader finds recorder disks, lists their sessions and mounts one session's table.
 * The tests build an image, change single fields in a copy of it and check the result code
 * together with the state left behind. The steps depend on each other: CreateDiskManager,
 * ScanDisks, SelectDisk, MountSession, and only then OpenStream. Scanned performs the first two,
 * so a test begins with a filled disk list. A damaged field is caught at the step that reads it,
 * which is why the same kind of change fails in different calls.
 */
#include <gtest/gtest.h>

#include "disk_test_image.h"

using namespace vesmira::disk;
using namespace vesmira::disk::testing;
using vesmira::diskimage::DiskGeometry;
using vesmira::diskimage::DiskImageBuilder;
using vesmira::diskimage::FixChecksum;
using vesmira::diskimage::PutBytes;
using vesmira::diskimage::SessionSpec;

namespace {

DiskGeometry SmallGeometry(uint32_t tables = 4) {
  DiskGeometry g;
  g.tableCount = tables;
  g.clusterSize = 4096;
  return g;
}

SessionSpec Named(const char* name) {
  SessionSpec s;
  s.name = name;
  s.granule = 1;
  s.firstTime = 1000;
  s.lastTime = 2000;
  return s;
}

// Leaves checksums as they were. A test that wants the changed header accepted must call
// FixChecksum afterwards.
void SetU32(TestDrive* d, uint64_t at, uint32_t v) {
  uint8_t b[4];
  StoreU32(b, v);
  PutBytes(&d->image, at, b, 4);
}

uint64_t HeaderAt(const DiskGeometry& g) { return uint64_t(g.headerSector) * 512; }
// With the header in sector 63, slot 0 starts at sector 63 + 129 = 192 and later slots follow 270
// sectors apart, so slot 2 is at sector 732, byte 374,784.
uint64_t TableAt(const DiskGeometry& g, uint32_t slot) { return TableSector(g.headerSector, slot) * 512; }

// The scan's result is not checked here, because the number of disks found differs between tests.
std::unique_ptr<CDvrDiskReader> Scanned(std::vector<TestDrive> drives) {
  auto r = ReaderOver(std::move(drives));
  EXPECT_EQ(r->CreateDiskManager(), 1u);
  r->ScanDisks();
  return r;
}

std::unique_ptr<CDvrDiskReader> Scanned(TestDrive drive) {
  std::vector<TestDrive> drives;
  drives.push_back(std::move(drive));
  return Scanned(std::move(drives));
}

}  // namespace

TEST(ScanDisks, ListsRecorderDisksInDriveOrderWithTheirNames) {
  DiskImageBuilder b(SmallGeometry());
  b.AddSession(0, Named("A"));
  std::vector<TestDrive> drives;
  // Drive 3 is added before drive 1, so the order of the list must come from the drive numbers.
  // The name is the record's second string, or the first when the second is empty.
  drives.push_back(DriveFrom(b, 3));
  drives.back().record = NamedRecord("MODEL-3", "VENDOR-3");
  drives.push_back(DriveFrom(b, 1));
  drives.back().record = NamedRecord("MODEL-1", "");
  // Not recorder disks: first entry of another type (second entry 0xF2), a bad header checksum,
  // format 255, and a drive with no boot signature.
  TestDrive other = DriveFrom(b, 5);
  other.image[0][450] = 0x83;
  other.image[0][466] = 0xF2;
  drives.push_back(other);
  TestDrive bad_sum = DriveFrom(b, 6);
  // Byte 40 lies within the 72 summed bytes, and the sum is left stale on purpose.
  SetU32(&bad_sum, HeaderAt(b.Geometry()) + 40, 1);
  drives.push_back(bad_sum);
  TestDrive format255 = DriveFrom(b, 7);
  SetU32(&format255, HeaderAt(b.Geometry()) + 4, 255);
  // With the checksum made good again, the format number is the only reason left to refuse this
  // drive.
  FixChecksum(&format255.image, HeaderAt(b.Geometry()), 72, HeaderAt(b.Geometry()) + 8);
  drives.push_back(format255);
  TestDrive unsigned_mbr = DriveFrom(b, 8);
  unsigned_mbr.image[0][510] = 0;
  drives.push_back(unsigned_mbr);

  auto r = Scanned(std::move(drives));
  ASSERT_EQ(r->GetDiskCount(), 2);
  EXPECT_EQ(r->GetDiskInfo(0)->drive, 1u);
  EXPECT_STREQ(r->GetDiskInfo(0)->name, "MODEL-1");
  EXPECT_EQ(r->GetDiskInfo(1)->drive, 3u);
  EXPECT_STREQ(r->GetDiskInfo(1)->name, "VENDOR-3");
  EXPECT_EQ(r->GetDiskInfo(1)->headerSector, 63u);
  EXPECT_EQ(r->GetDiskInfo(2), nullptr);
  EXPECT_EQ(r->GetDiskInfo(-1), nullptr);
  // The two disks are appended to the two already listed, so indexes 0 and 1 keep their meaning.
  EXPECT_EQ(r->ScanDisks(), 4);  // the list is not cleared by a second scan
}

// A factory that returns null leaves the reader without a source. Later calls still answer, with
// the code of the step that is missing.
TEST(ScanDisks, WithoutADiskManagerFindsNothing) {
  CDvrDiskReader r([]() { return std::unique_ptr<SectorSource>(); });
  EXPECT_EQ(r.CreateDiskManager(), 0u);
  EXPECT_EQ(r.ScanDisks(), 0);
  EXPECT_EQ(r.SelectDisk(0), kDiskNoSuch);
  EXPECT_EQ(r.MountSession(0), kDiskNoRecords);
  EXPECT_EQ(r.OpenStream(0), kDiskNotMounted);
}

// Sessions are numbered by their order among the slots in use, while tableIndex keeps the slot:
// session 1 is slot 4. Slot 9 is the last of ten, so the walk has to reach the end.
TEST(SelectDisk, WalksTheSlotsInUse) {
  DiskImageBuilder b(SmallGeometry(10));
  b.AddSession(0, Named("zero"));
  b.AddSession(4, Named("four"));
  b.AddSession(9, Named("nine"));
  auto r = Scanned(DriveFrom(b));
  EXPECT_EQ(r->GetSession(0), nullptr);
  ASSERT_EQ(r->SelectDisk(0), 0);
  EXPECT_EQ(r->SelectedDisk(), 0);
  ASSERT_EQ(r->SessionCount(), 3);
  EXPECT_STREQ(r->GetSession(0)->name, "zero");
  EXPECT_STREQ(r->GetSession(1)->name, "four");
  EXPECT_EQ(r->GetSession(1)->tableIndex, 4u);
  EXPECT_STREQ(r->GetSession(2)->name, "nine");
  EXPECT_EQ(r->GetSession(3), nullptr);
  EXPECT_EQ(r->SelectDisk(1), kDiskNoSuch);
}

TEST(SelectDisk, BadSessionCountsAndGeometry) {
  const DiskGeometry g = SmallGeometry(4);
  DiskImageBuilder b(g);
  b.AddSession(1, Named("one"));
  struct Case {
    const char* what;
    uint32_t offset, value;
    int32_t expected;
    int32_t selected;
  } cases[] = {
      {"session count 0", 28, 0, 0, -1},
      {"two claimed, one in use", 28, 2, kDiskCorrupt, -1},
      {"more than 32 claimed", 28, 40, kDiskCorrupt, -1},
      {"cluster size 0", 32, 0, kDiskCorrupt, -1},
      {"cluster size beyond 32 MiB", 32, (32u << 20) + 1, kDiskCorrupt, -1},
      {"as built", 28, 1, 0, 0},
  };
  for (const Case& c : cases) {
    TestDrive d = DriveFrom(b);
    SetU32(&d, HeaderAt(g) + c.offset, c.value);
    // Keeps the disk in the scan's list, so that the bad value is met by SelectDisk. A session
    // count of 0 gives result 0 and yet selects nothing.
    FixChecksum(&d.image, HeaderAt(g), 72, HeaderAt(g) + 8);
    auto r = Scanned(d);
    ASSERT_EQ(r->GetDiskCount(), 1) << c.what;
    EXPECT_EQ(r->SelectDisk(0), c.expected) << c.what;
    EXPECT_EQ(r->SelectedDisk(), c.selected) << c.what;
  }
}

TEST(SelectDisk, AFailedSlotReadGivesMinusOne) {
  const DiskGeometry g = SmallGeometry(4);
  DiskImageBuilder b(g);
  b.AddSession(0, Named("zero"));
  TestDrive d = DriveFrom(b);
  SetU32(&d, HeaderAt(g) + 28, 2);  // the second session would lie in slots the drive does not hold
  FixChecksum(&d.image, HeaderAt(g), 72, HeaderAt(g) + 8);
  // The drive ends after sector 63 + 129 + 270 = 462, the first sector of slot 1. Slot 1 reads as
  // unused and slot 2 cannot be read, so the walk fails on a read and not on a wrong count.
  d.sectors = TableSector(g.headerSector, 1) + 1;
  auto r = Scanned(d);
  EXPECT_EQ(r->SelectDisk(0), kDiskNoRecords);
}

TEST(MountSession, ChecksTheTable) {
  const DiskGeometry g = SmallGeometry(4);
  DiskImageBuilder b(g);
  b.AddSession(2, Named("two"));
  b.AddStream(2, Pattern(100));
  b.AddStream(2, Pattern(5000));
  struct Case {
    const char* what;
    uint32_t offset, value;
    bool fix;
    int32_t expected;
  } cases[] = {
      {"as built", 0, 0, false, 0},
      {"table checksum", 2000, 5, false, kDiskCorrupt},
      {"stream count 33", 148, 33, true, kDiskCorrupt},
      {"table index beyond the slots", 128, 4, true, kDiskCorrupt},
  };
  // The two changes marked fix keep the table's checksum good, so the field itself is refused.
  // Table index 4 is the first value beyond slots 0-3. SelectDisk succeeds in these cases because
  // it does not check the table sum.
  for (const Case& c : cases) {
    TestDrive d = DriveFrom(b);
    if (c.fix) {
      PatchTable(&d, 2, c.offset, c.value);
    } else if (c.offset) {
      SetU32(&d, TableAt(g, 2) + c.offset, c.value);
    }
    auto r = Scanned(d);
    ASSERT_EQ(r->SelectDisk(0), 0) << c.what;
    EXPECT_EQ(r->MountSession(0), c.expected) << c.what;
    EXPECT_EQ(r->HasMountedTable(), c.expected == 0) << c.what;
    if (c.expected == 0) {
      EXPECT_EQ(r->StreamCount(), 2);
      EXPECT_EQ(r->StreamLength(1), 5000u);
      EXPECT_STREQ(r->MountedHead()->name, "two");
    }
    // Unmounting gives 0 even when the mount before it failed.
    EXPECT_EQ(r->UnmountSession(), 0) << c.what;
    EXPECT_EQ(r->HasMountedTable(), false);
  }
}

TEST(MountSession, ArgumentsStateAndUnmount) {
  const DiskGeometry g = SmallGeometry(4);
  DiskImageBuilder b(g);
  b.AddSession(0, Named("zero"));
  b.AddStream(0, Pattern(10));
  auto r = Scanned(DriveFrom(b));
  EXPECT_EQ(r->MountSession(0), kDiskNoRecords);  // no disk selected
  ASSERT_EQ(r->SelectDisk(0), 0);
  EXPECT_EQ(r->MountSession(1), kDiskBadArgument);
  EXPECT_EQ(r->MountSession(-1), kDiskBadArgument);
  ASSERT_EQ(r->MountSession(0), 0);
  const int32_t h = r->OpenStream(0);
  ASSERT_GE(h, 0);
  // An open handle blocks unmounting but not mounting again, and a caller that mounts again must
  // drop its old handles.
  EXPECT_EQ(r->UnmountSession(), kDiskStreamsOpen);
  // Mounting again frees every handle.
  ASSERT_EQ(r->MountSession(0), 0);
  EXPECT_EQ(r->OpenStreamCount(), 0);
  EXPECT_EQ(r->CloseStream(h), kDiskBadHandle);
  EXPECT_EQ(r->UnmountSession(), 0);
  EXPECT_EQ(r->OpenStream(0), kDiskNotMounted);
}

TEST(MountSession, AFailedTableReadGivesMinus17) {
  const DiskGeometry g = SmallGeometry(4);
  DiskImageBuilder b(g);
  b.AddSession(0, Named("zero"));
  TestDrive d = DriveFrom(b);
  // The drive holds sectors 0 to 291, while slot 0 fills 192 to 461. SelectDisk needs only the
  // first of them and MountSession needs the lot.
  d.sectors = TableSector(g.headerSector, 0) + 100;  // the slot's first sector but not all 270
  auto r = Scanned(d);
  ASSERT_EQ(r->SelectDisk(0), 0);
  EXPECT_EQ(r->MountSession(0), kDiskReadFailed);
  EXPECT_FALSE(r->HasMountedTable());
}

TEST(SelectDisk, AnEmptyDiskDoesNotChangeTheMountedGeometry) {
  // Disk 0 mounted; selecting disk 1 whose header has no sessions must not redirect reads.
  const DiskGeometry g0 = SmallGeometry(4);
  DiskImageBuilder b0(g0);
  b0.AddSession(0, Named("zero"));
  const std::vector<uint8_t> data = Pattern(9000);
  b0.AddStream(0, data);
  DiskGeometry g1 = SmallGeometry(7);
  // Both the slot count and the cluster size differ from disk 0, so a read that took over this
  // geometry would land on other sectors.
  g1.clusterSize = 512;
  DiskImageBuilder b1(g1);
  std::vector<TestDrive> v;
  v.push_back(DriveFrom(b0, 0));
  v.push_back(DriveFrom(b1, 1));
  auto r = Scanned(std::move(v));
  ASSERT_EQ(r->GetDiskCount(), 2);
  ASSERT_EQ(r->SelectDisk(0), 0);
  ASSERT_EQ(r->MountSession(0), 0);
  const int32_t h = r->OpenStream(0);
  EXPECT_EQ(r->SelectDisk(1), 0);
  EXPECT_EQ(r->SelectedDisk(), 0);
  // 9000 bytes cover at least three clusters of 4096, so the read depends on the mounted cluster
  // size as well as on the start of the data.
  std::vector<uint8_t> got(9000);
  ASSERT_EQ(r->ReadStream(h, got.data(), 9000), 9000);
  EXPECT_EQ(got, data);
}
