/*
 * Builds a table of drive records at construction and reads raw sectors on request. Both
 * constructors end in Enumerate, which on NT-family systems runs the SMART scan and then the
 * storage queries over the same records_, and otherwise asks the legacy driver. Identification
 * goes through devices_, but sector reads call Win32 directly and consult neither devices_ nor the
 * records, so a substituted DriveDevices does not affect them.
 */
#include "disk/win/hard_disk_mgr.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "disk/core/disk_format.h"

namespace vesmira::disk {

namespace {

constexpr DWORD kSmartGetVersion = 0x74080;
constexpr DWORD kSmartRcvDriveData = 0x7C088;
constexpr DWORD kStorageQueryProperty = 0x2D1400;
constexpr DWORD kStorageGetMediaSerialNumber = 0x2D0C10;
constexpr uint8_t kIdentifyDevice = 0xEC;
constexpr uint8_t kIdentifyPacketDevice = 0xA1;
constexpr DWORD kSendCmdInBytes = 32;
constexpr DWORD kSendCmdOutHead = 16;
constexpr DWORD kIdentifyBytes = kIdentifyWords * 2;
constexpr DWORD kQueryAnswerBytes = 10000;
constexpr uint32_t kMediaSerialOffset = 16;
constexpr int kLegacyAttempts = 10;

void WidenIdentify(const uint8_t* bytes, uint32_t* words) {
  // IDENTIFY words arrive low byte first: bytes 0x34 0x12 become 0x1234, each in its own 32-bit
  // slot.
  for (uint32_t i = 0; i < kIdentifyWords; ++i) words[i] = bytes[2 * i] | (bytes[2 * i + 1] << 8);
}

// The zero-terminated text at offset of an answer of size bytes; a text that runs to the end of
// the answer ends there. An offset of 0 or outside the answer gives an empty text.
void AnswerText(const uint8_t* answer, uint32_t size, uint32_t offset, char* out, size_t out_size) {
  size_t n = 0;
  if (offset != 0 && offset < size) {
    // One place in out is kept for the terminator, so longer text is cut to out_size - 1
    // characters. out_size must be at least 1, because the terminator is written even for an empty
    // text.
    while (offset + n < size && n + 1 < out_size && answer[offset + n] != 0) {
      out[n] = static_cast<char>(answer[offset + n]);
      ++n;
    }
  }
  out[n] = 0;
}

// Closes a drive handle through its DriveDevices when the scope ends.
class OpenedDrive {
 public:
  OpenedDrive(DriveDevices* devices, HANDLE handle) : devices_(devices), handle_(handle) {}
  // Also runs when a scan loop leaves a pass through continue, so a drive that fails a query does
  // not leak its handle.
  ~OpenedDrive() {
    if (valid()) devices_->CloseDrive(handle_);
  }
  // A copy would close the same handle a second time.
  OpenedDrive(const OpenedDrive&) = delete;
  OpenedDrive& operator=(const OpenedDrive&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  DriveDevices* devices_;
  HANDLE handle_;
};

}  // namespace

CHardDiskMgr::CHardDiskMgr() : system_devices_(new SystemDriveDevices) {
  // Set in the body because devices_ is declared before system_devices_: an initialiser for it
  // would run before the unique_ptr exists.
  devices_ = system_devices_.get();
  Enumerate();
}

CHardDiskMgr::CHardDiskMgr(DriveDevices* devices) : devices_(devices) { Enumerate(); }

CHardDiskMgr::~CHardDiskMgr() = default;

uint32_t CHardDiskMgr::Enumerate() {
  // Drives that give no answer keep this zeroed record, and a repeated call drops the earlier
  // results. Pointers from GetDriveRecord point into this array, so their contents change too.
  std::memset(records_, 0, sizeof records_);
  if (devices_->IsNtFamily()) {
    // The order matters: AcceptStorageSerial is handed the record as the SMART scan left it.
    ScanSmartDrives();
    QueryStorageProperties();
    return 1;
  }
  uint32_t found = 0;
  // Another attempt follows only when the driver answered but listed no drive.
  for (int attempt = 0; attempt < kLegacyAttempts; ++attempt) {
    bool driver_missing = false;
    found = ScanDriverDrives(&driver_missing);
    // A missing driver stays missing: asking again would only repeat the message.
    if (found || records_[0].serial[0] != 0 || driver_missing) break;
  }
  return found;
}

const DriveRecord* CHardDiskMgr::GetDriveRecord(uint32_t n) const {
  return n < kMaxDrives ? &records_[n] : nullptr;
}

uint32_t CHardDiskMgr::ReadSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                                   uint32_t count) {
  return ReadDriveSectors(n, buffer, lba_low, lba_high, count);
}

uint32_t CHardDiskMgr::ReadDriveSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                                        uint32_t count) {
  if (n < 0 || static_cast<uint32_t>(n) >= kMaxDrives || buffer == nullptr) return 0;
  // The byte position must fit a signed 64-bit file offset and the length one ReadFile call.
  const uint64_t lba = (static_cast<uint64_t>(lba_high) << 32) | lba_low;
  if (lba > (static_cast<uint64_t>(INT64_MAX) / kSectorBytes) || count > MAXDWORD / kSectorBytes)
    return 0;
  char name[32];
  std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", static_cast<int>(n));
  // Each call opens and closes its own handle, so the method needs no object and carries no file
  // position over.
  HANDLE device = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  if (device == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(lba * kSectorBytes);
  // Cannot wrap: the check above allows at most 8388607 sectors, which is 4294966784 bytes.
  const DWORD bytes = count * kSectorBytes;
  DWORD read = 0;
  // A failed seek stops the chain before anything is read from the wrong place. The byte count is
  // compared because ReadFile can succeed with fewer bytes than asked for.
  const bool ok = SetFilePointerEx(device, position, nullptr, FILE_BEGIN) &&
                  ReadFile(device, buffer, bytes, &read, nullptr) && read == bytes;
  CloseHandle(device);
  return ok ? 1 : 0;
}

void CHardDiskMgr::ScanSmartDrives() {
  for (uint32_t n = 0; n < kMaxDrives; ++n) {
    // A drive that refuses read and write access is skipped here, but QueryStorageProperties still
    // tries it with no access.
    OpenedDrive drive(devices_, devices_->OpenDrive(n, false));
    if (!drive.valid()) continue;
    uint8_t version[24] = {};
    DWORD returned = 0;
    if (!devices_->Control(drive.get(), kSmartGetVersion, nullptr, 0, version, sizeof version, &returned))
      continue;
    const uint8_t device_map = version[3];
    if (device_map == 0) continue;
    // Bits 4 to 7 of the map mark packet devices for drives 0 to 3: drive 1 with map 0x20 tests
    // bit 5 and gets the packet command. Drives from 4 up have no such bit and get the plain
    // IDENTIFY.
    const bool atapi = n + 4 < 8 && ((device_map >> (n + 4)) & 1) != 0;
    uint8_t identify[kIdentifyBytes];
    if (!SmartIdentify(drive.get(), atapi ? kIdentifyPacketDevice : kIdentifyDevice, static_cast<uint8_t>(n),
                       identify))
      continue;
    uint32_t words[kIdentifyWords];
    WidenIdentify(identify, words);
    FillRecordFromIdentify(n, words);
  }
}

// Sends one IDENTIFY command through the SMART interface. identify must hold kIdentifyBytes and is
// written only on success.
bool CHardDiskMgr::SmartIdentify(HANDLE device, uint8_t command, uint8_t drive, uint8_t* identify) {
  // SENDCMDINPARAMS without its one-byte data buffer.
  uint8_t in[kSendCmdInBytes] = {};
  // The buffer size is a little-endian 32-bit field; its upper two bytes stay zero from the
  // initialiser.
  in[0] = kIdentifyBytes & 0xFF;
  in[1] = kIdentifyBytes >> 8;
  in[5] = 1;                                               // sector count
  in[6] = 1;                                               // sector number
  // Bit 4 selects the second device of a pair, so drives 0 and 2 give 0xA0 and drive 1 gives 0xB0.
  // The full number goes in byte 12.
  in[9] = static_cast<uint8_t>(0xA0 | ((drive & 1) << 4));  // drive/head
  in[10] = command;
  in[12] = drive;
  // SENDCMDOUTPARAMS: 16 bytes of status, then the IDENTIFY data.
  uint8_t out[kSendCmdOutHead + kIdentifyBytes] = {};
  DWORD returned = 0;
  if (!devices_->Control(device, kSmartRcvDriveData, in, sizeof in, out, sizeof out, &returned)) return false;
  // A driver that answers without the whole block gives nothing to identify by.
  if (returned < sizeof out) return false;
  std::memcpy(identify, out + kSendCmdOutHead, kIdentifyBytes);
  return true;
}

void CHardDiskMgr::FillRecordFromIdentify(uint32_t n, const uint32_t* words) {
  // The qualified name is needed because this member hides the namespace function of the same
  // name.
  if (n < kMaxDrives) vesmira::disk::FillRecordFromIdentify(&records_[n], words);
}

void CHardDiskMgr::QueryStorageProperties() {
  // The answers and their texts are too large for the stack of every thread a host may call from.
  std::vector<uint8_t> answer_block(kQueryAnswerBytes);
  std::vector<char> text_block(kQueryAnswerBytes), serial_block(kQueryAnswerBytes / 2 + 1);
  uint8_t* answer = answer_block.data();
  char* text = text_block.data();
  char* serial = serial_block.data();
  for (uint32_t n = 0; n < kMaxDrives; ++n) {
    OpenedDrive drive(devices_, devices_->OpenDrive(n, true));
    if (!drive.valid()) continue;
    DriveRecord& record = records_[n];
    // STORAGE_PROPERTY_QUERY: StorageDeviceProperty, PropertyStandardQuery.
    const uint8_t query[12] = {};
    // The buffer is shared by both queries and all drives, so it is cleared to keep one answer
    // from showing through in the next.
    std::memset(answer, 0, kQueryAnswerBytes);
    DWORD returned = 0;
    if (devices_->Control(drive.get(), kStorageQueryProperty, query, sizeof query, answer, kQueryAnswerBytes,
                          &returned)) {
      // Capped at the buffer size, since AnswerText trusts size as its reading limit.
      const uint32_t size = returned < kQueryAnswerBytes ? returned : kQueryAnswerBytes;
      // STORAGE_DEVICE_DESCRIPTOR: the vendor, product, revision and serial offsets from byte 12.
      if (size >= 28) {
        // The serial offset fills bytes 24 to 27, hence the minimum of 28. The text buffer is
        // reused for each field, so every text has to be stored before the next one is extracted.
        AnswerText(answer, size, LoadU32(answer + 24), text, text_block.size());
        DecodeHexSerial(text, serial, serial_block.size());
        if (AcceptStorageSerial(record, serial)) StoreRecordText(record.serial, sizeof record.serial, serial);
        AnswerText(answer, size, LoadU32(answer + 12), text, text_block.size());
        // Vendor, product and revision are passed on even when empty; only serials go through
        // AcceptStorageSerial.
        StoreRecordText(record.vendorId, sizeof record.vendorId, text);
        AnswerText(answer, size, LoadU32(answer + 16), text, text_block.size());
        StoreRecordText(record.productId, sizeof record.productId, text);
        AnswerText(answer, size, LoadU32(answer + 20), text, text_block.size());
        StoreRecordText(record.productRevision, sizeof record.productRevision, text);
      }
    }
    std::memset(answer, 0, kQueryAnswerBytes);
    returned = 0;
    if (devices_->Control(drive.get(), kStorageGetMediaSerialNumber, nullptr, 0, answer, kQueryAnswerBytes,
                          &returned)) {
      const uint32_t size = returned < kQueryAnswerBytes ? returned : kQueryAnswerBytes;
      AnswerText(answer, size, kMediaSerialOffset, text, text_block.size());
      // This serial is used as it stands, without hex decoding, and is weighed against a record
      // that may already hold the descriptor's serial.
      if (AcceptStorageSerial(record, text)) StoreRecordText(record.serial, sizeof record.serial, text);
    }
  }
}

uint32_t CHardDiskMgr::ScanDriverDrives(bool* driver_missing) {
  HANDLE process = GetCurrentProcess();
  const DWORD priority = GetPriorityClass(process);
  SetPriorityClass(process, REALTIME_PRIORITY_CLASS);
  std::vector<uint8_t> answer(kLegacyAnswerBytes, 0);
  const bool answered = devices_->QueryLegacyDriver(answer.data(), kLegacyAnswerBytes);
  // Restored before the missing driver is reported, so a message box does not wait at real-time
  // priority. GetPriorityClass returns 0 on failure, and the normal class then stands in.
  SetPriorityClass(process, priority ? priority : NORMAL_PRIORITY_CLASS);
  if (!answered) {
    *driver_missing = true;
    devices_->ReportMissingLegacyDriver();
    return 0;
  }
  uint32_t found = 0;
  for (uint32_t i = 0; i < 8; ++i) {
    // Two drives share a controller flag. Drive 5 needs byte 9 and controller byte 2 to be
    // nonzero, and its block starts at 12 + 5 * 512 = 2572.
    if (answer[4 + i] == 0 || answer[i / 2] == 0) continue;
    uint32_t words[kIdentifyWords];
    WidenIdentify(answer.data() + 12 + i * kIdentifyBytes, words);
    FillRecordFromIdentify(i, words);
    // A flag rather than a count: several drives still give 1.
    found = 1;
  }
  return found;
}

// The constructor identifies the drives, so this call returns only after the device queries have
// finished.
std::unique_ptr<SectorSource> MakeHardDiskMgr() { return std::unique_ptr<SectorSource>(new CHardDiskMgr); }

}  // namespace vesmira::disk
