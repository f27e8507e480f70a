// SectorSource over disk-image files, one per drive number.
#pragma once

#include <string>

#include "disk/core/sector_source.h"

namespace vesmira::disk {

class FileSectorSource : public SectorSource {
 public:
  FileSectorSource();
  // Drive n reads from path; record is its identification (model, vendor id, ...).
  void Attach(uint32_t n, const std::string& path, const DriveRecord& record);
  const DriveRecord* GetDriveRecord(uint32_t n) const override;
  uint32_t ReadSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                       uint32_t count) override;

 private:
  std::string paths_[kMaxDrives];
  DriveRecord records_[kMaxDrives];
};

}  // namespace vesmira::disk
