// Readers over images made by the disk-image builder, for the disk tests.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "disk/core/dvr_disk_reader.h"
#include "disk/core/memory_sector_source.h"
#include "tools/diskimage/disk_image_builder.h"

namespace vesmira::disk::testing {

struct TestDrive {
  uint32_t number;
  SparseImage image;
  uint64_t sectors;
  DriveRecord record;
};

// Clearing the record first and copying at most size - 1 characters leaves both strings ending in
// a NUL even when a name is cut.
inline DriveRecord NamedRecord(const char* model, const char* vendor) {
  DriveRecord r;
  std::memset(&r, 0, sizeof r);
  std::strncpy(r.model, model, sizeof r.model - 1);
  std::strncpy(r.vendorId, vendor, sizeof r.vendorId - 1);
  return r;
}

inline TestDrive DriveFrom(const diskimage::DiskImageBuilder& builder, uint32_t number = 0) {
  TestDrive d{number, {}, 0, NamedRecord("REC-DISK", "")};
  d.image = builder.Build(&d.sectors);
  return d;
}

// The last MemorySectorSource made by the reader's factory, to count reads.
struct SourceProbe {
  MemorySectorSource* last = nullptr;
};

inline std::unique_ptr<CDvrDiskReader> ReaderOver(std::vector<TestDrive> drives,
                                                  std::shared_ptr<SourceProbe> probe = nullptr) {
  // The factory lambda outlives this call, so it shares ownership of the drives; each source it
  // makes is attached from the same list.
  auto shared = std::make_shared<std::vector<TestDrive>>(std::move(drives));
  return std::make_unique<CDvrDiskReader>([shared, probe]() -> std::unique_ptr<SectorSource> {
    auto source = std::make_unique<MemorySectorSource>();
    for (const TestDrive& d : *shared) source->Attach(d.number, d.image, d.sectors, d.record);
    // A borrowed pointer: the factory's caller owns the source, so last is valid only while that
    // source lives, and another factory call replaces it.
    if (probe) probe->last = source.get();
    return source;
  });
}

// A reader over one drive that has scanned, selected disk 0 and mounted session 0.
inline std::unique_ptr<CDvrDiskReader> MountedDrive(TestDrive drive, std::shared_ptr<SourceProbe> probe = nullptr) {
  std::vector<TestDrive> drives;
  drives.push_back(std::move(drive));
  auto reader = ReaderOver(std::move(drives), probe);
  // The steps build on one another, and || stops at the first that fails. The first two must
  // return 1 and the last two 0; otherwise the caller gets a null reader.
  if (reader->CreateDiskManager() != 1 || reader->ScanDisks() != 1 || reader->SelectDisk(0) != 0 ||
      reader->MountSession(0) != 0)
    return nullptr;
  return reader;
}

inline std::unique_ptr<CDvrDiskReader> MountedReader(const diskimage::DiskImageBuilder& builder,
                                                     std::shared_ptr<SourceProbe> probe = nullptr) {
  return MountedDrive(DriveFrom(builder), probe);
}

// Sets a u32 of session-table slot `slot` (header sector 63) and restores the table's checksum.
inline void PatchTable(TestDrive* d, uint32_t slot, uint32_t offset, uint32_t value) {
  const uint64_t table = TableSector(63, slot) * kSectorBytes;
  uint8_t b[4];
  StoreU32(b, value);
  diskimage::PutBytes(&d->image, table + offset, b, 4);
  // Comes after the write, so that the sum is taken over the new value.
  diskimage::FixChecksum(&d->image, table, kTableChecksumBytes, table + 1712);
}

// Repeatable filler: the same n and seed give the same bytes. The generator wraps modulo 2^32, and
// its top byte is used because the low bits repeat after short periods.
inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

}  // namespace vesmira::disk::testing
