/*
 * Forwards drive queries to Win32 calls, adding the device name and the choice of access rights. A
 * handle from OpenDrive goes to Control for each query and must be given back through CloseDrive.
 */
#include "disk/win/drive_devices.h"

#include <cstdio>
#include <cwchar>

namespace vesmira::disk {

bool SystemDriveDevices::IsNtFamily() {
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExW(&info)) return true;  // the Windows 9x path would need a driver we lack anyway
  return info.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

HANDLE SystemDriveDevices::OpenDrive(uint32_t n, bool query_only) {
  // Windows lets a handle with zero access query device properties, so this open can succeed where
  // the read and write one below is denied.
  if (query_only) {
    wchar_t name[32];
    std::swprintf(name, 32, L"\\\\.\\PhysicalDrive%u", n);
    return CreateFileW(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%u", n);
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

bool SystemDriveDevices::Control(HANDLE device, DWORD code, const void* in, DWORD in_size, void* out,
                                 DWORD out_size, DWORD* returned) {
  *returned = 0;
  // The handles are opened without FILE_FLAG_OVERLAPPED, so a null OVERLAPPED makes the call wait
  // for its answer.
  return DeviceIoControl(device, code, const_cast<void*>(in), in_size, out, out_size, returned, nullptr) != 0;
}

void SystemDriveDevices::CloseDrive(HANDLE device) { CloseHandle(device); }

bool SystemDriveDevices::QueryLegacyDriver(uint8_t*, uint32_t) { return false; }

void SystemDriveDevices::ReportMissingLegacyDriver() {
  MessageBoxA(nullptr, "ERROR: Could not open HDA73915.VXD file", "Error", MB_OK | MB_ICONERROR);
}

}  // namespace vesmira::disk
