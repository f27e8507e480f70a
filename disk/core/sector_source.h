// The drives the recorder-disk reader reads from: the Windows CHardDiskMgr over
// "\\.\PhysicalDrive%d", or disk images in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "disk/core/drive_record.h"

namespace vesmira::disk {

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // The record of drive n (below kMaxDrives); a drive that gave no answer has an all-zero record.
  virtual const DriveRecord* GetDriveRecord(uint32_t n) const = 0;
  // Reads count 512-byte sectors from sector (lba_high:lba_low) of drive n. 1 only when every
  // byte asked for was read: a short read leaves stale bytes in the buffer and counts as failed.
  virtual uint32_t ReadSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                               uint32_t count) = 0;
};

// Makes the disk manager (which enumerates the drives); null when it cannot be made.
using SectorSourceFactory = std::function<std::unique_ptr<SectorSource>()>;

}  // namespace vesmira::disk
