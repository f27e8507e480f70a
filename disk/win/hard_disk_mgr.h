// CHardDiskMgr: the PC's physical drives "\\.\PhysicalDrive0" to 15, identified once when the
// object is made (SMART IDENTIFY and the storage queries on NT-family systems, the disk-access
// driver on Windows 9x), and read as raw 512-byte sectors.
#pragma once

#include <cstdint>
#include <memory>

#include "disk/core/sector_source.h"
#include "disk/win/drive_devices.h"

namespace vesmira::disk {

class CHardDiskMgr : public SectorSource {
 public:
  CHardDiskMgr();
  // Identifies through devices, which it does not own and which must outlive it.
  explicit CHardDiskMgr(DriveDevices* devices);
  ~CHardDiskMgr() override;
  CHardDiskMgr(const CHardDiskMgr&) = delete;
  CHardDiskMgr& operator=(const CHardDiskMgr&) = delete;

  // Clears and fills the 16 records; 1 when drives were found (always on NT-family systems).
  uint32_t Enumerate();
  const DriveRecord* GetDriveRecord(uint32_t n) const override;
  uint32_t ReadSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                       uint32_t count) override;
  // Reads count sectors from sector (lba_high:lba_low) of drive n (0-15). 1 only when every byte
  // asked for was read.
  static uint32_t ReadDriveSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                                   uint32_t count);

 private:
  void ScanSmartDrives();
  void QueryStorageProperties();
  uint32_t ScanDriverDrives(bool* driver_missing);
  void FillRecordFromIdentify(uint32_t n, const uint32_t* words);
  bool SmartIdentify(HANDLE device, uint8_t command, uint8_t drive, uint8_t* identify);

  DriveDevices* devices_;
  std::unique_ptr<SystemDriveDevices> system_devices_;
  DriveRecord records_[kMaxDrives];
};

// A SectorSourceFactory for CDvrDiskReader: a new CHardDiskMgr over the system's drives.
std::unique_ptr<SectorSource> MakeHardDiskMgr();

}  // namespace vesmira::disk
