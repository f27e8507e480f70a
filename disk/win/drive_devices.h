// DriveDevices: the system calls CHardDiskMgr identifies drives through. SystemDriveDevices is
// the real one; tests put a double in its place to answer the SMART, storage and Windows 9x
// driver queries that a Wine prefix cannot answer.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vesmira::disk {

// Answer of the Windows 9x disk-access driver to control code 1: 4 controller flags, 8 drive
// flags, 8 IDENTIFY blocks of 512 bytes.
constexpr uint32_t kLegacyAnswerBytes = 4 + 8 + 8 * 512;

class DriveDevices {
 public:
  virtual ~DriveDevices() = default;
  // Whether the system is of the NT family (platform id 2).
  virtual bool IsNtFamily() = 0;
  // Opens "\\.\PhysicalDrive<n>": with read and write access for the SMART queries, or with no
  // access (query_only) for the storage queries. INVALID_HANDLE_VALUE when it does not open.
  virtual HANDLE OpenDrive(uint32_t n, bool query_only) = 0;
  virtual bool Control(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out,
                       DWORD out_size, DWORD* returned) = 0;
  virtual void CloseDrive(HANDLE device) = 0;
  // Fills answer (kLegacyAnswerBytes) from the Windows 9x disk-access driver; false when there
  // is no driver.
  virtual bool QueryLegacyDriver(uint8_t* answer, uint32_t size) = 0;
  // Tells the user that the Windows 9x disk-access driver is missing.
  virtual void ReportMissingLegacyDriver() = 0;
};

// The system's own drives. The Windows 9x disk-access driver is not part of this control, so
// QueryLegacyDriver always reports that there is none.
class SystemDriveDevices : public DriveDevices {
 public:
  bool IsNtFamily() override;
  HANDLE OpenDrive(uint32_t n, bool query_only) override;
  bool Control(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out, DWORD out_size,
               DWORD* returned) override;
  void CloseDrive(HANDLE device) override;
  bool QueryLegacyDriver(uint8_t* answer, uint32_t size) override;
  void ReportMissingLegacyDriver() override;
};

}  // namespace vesmira::disk
