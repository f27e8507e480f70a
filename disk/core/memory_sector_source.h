// SectorSource over sparse in-memory drive images: absent sectors read as zeros up to the
// drive's size. Used by tests and the fuzzer.
#pragma once

#include <array>
#include <map>

#include "disk/core/disk_format.h"
#include "disk/core/sector_source.h"

namespace vesmira::disk {

using Sector = std::array<uint8_t, kSectorBytes>;
using SparseImage = std::map<uint64_t, Sector>;

class MemorySectorSource : public SectorSource {
 public:
  MemorySectorSource();
  void Attach(uint32_t n, SparseImage image, uint64_t total_sectors, const DriveRecord& record);
  SparseImage* Image(uint32_t n);
  const DriveRecord* GetDriveRecord(uint32_t n) const override;
  uint32_t ReadSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                       uint32_t count) override;
  uint64_t ReadCalls() const { return read_calls_; }

 private:
  SparseImage images_[kMaxDrives];
  uint64_t totals_[kMaxDrives];
  DriveRecord records_[kMaxDrives];
  uint64_t read_calls_ = 0;
};

}  // namespace vesmira::disk
