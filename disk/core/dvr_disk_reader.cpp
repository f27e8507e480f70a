/*
 * Finds recorder disks behind a sector source and brings one session of one disk into memory for
 * the stream operations. The calls build on each other: a manager is created, a scan fills the
 * disk list, selecting a disk loads its session heads and geometry, and mounting reads one
 * session's whole table. Sector reads of the scan and of the selection share one scratch buffer,
 * which the reader lock protects. The lock is recursive because public methods call each other
 * while holding it.
 */
#include "disk/core/dvr_disk_reader.h"

#include <cstring>
#include <new>

namespace vesmira::disk {

using Guard = std::lock_guard<std::recursive_mutex>;

CDvrDiskReader::CDvrDiskReader(SectorSourceFactory factory) : factory_(std::move(factory)) {
  std::memset(sector_, 0, sizeof sector_);
}

CDvrDiskReader::~CDvrDiskReader() { Release(); }

// The disk list is left alone, so pointers from GetDiskInfo outlive this call, while those from
// GetSession do not.
void CDvrDiskReader::Release() {
  Guard guard(lock_);
  manager_.reset();
  header_.reset();
  table_.reset();
  sessions_.reset();
  // Handles point into the table that was just freed.
  for (BackupStream& h : handles_) h = BackupStream{};
  open_count_ = 0;
}

// Releasing first destroys the old manager before the factory makes the next one, so the two never
// exist together. It also closes the handles and drops the table that were read through the old
// manager.
uint32_t CDvrDiskReader::CreateDiskManager() {
  Guard guard(lock_);
  Release();
  if (factory_) manager_ = factory_();
  return manager_ ? 1 : 0;
}

// Reads from the selected disk only, with the 64-bit sector number split into its low and high
// halves. ScanDisks and SelectDisk call the manager directly because disk_drive_ does not yet name
// the drive they examine. The caller holds the lock.
bool CDvrDiskReader::ReadDisk(uint64_t lba, uint32_t count, uint8_t* buffer) {
  if (!manager_ || count == 0) return false;
  return manager_->ReadSectors(static_cast<int32_t>(disk_drive_), buffer, static_cast<uint32_t>(lba),
                               static_cast<uint32_t>(lba >> 32), count) == 1;
}

int32_t CDvrDiskReader::ScanDisks() {
  Guard guard(lock_);
  if (!manager_) return static_cast<int32_t>(disks_.size());
  for (uint32_t n = 0; n < kMaxDrives; ++n) {
    DvrDiskInfo info;
    std::memset(&info, 0, sizeof info);
    // A drive number that cannot be read is skipped rather than ending the scan, since later
    // numbers may still answer. The same buffer takes the boot record and then the header, so b
    // must be taken out before the second read.
    if (manager_->ReadSectors(static_cast<int32_t>(n), sector_, 0, 0, 1) != 1) continue;
    uint32_t b = 0;
    if (!ParseMasterBootRecord(sector_, &b)) continue;
    if (manager_->ReadSectors(static_cast<int32_t>(n), sector_, b, 0, 1) != 1) continue;
    if (!IsRecorderHeader(sector_)) continue;
    info.drive = n;
    info.headerSector = b;
    const DriveRecord* record = manager_->GetDriveRecord(n);
    if (record) {
      // One byte more than the field, so the text is terminated even when all 50 bytes are in use.
      char vendor[sizeof record->vendorId + 1];
      char model[sizeof record->model + 1];
      std::memcpy(vendor, record->vendorId, sizeof record->vendorId);
      std::memcpy(model, record->model, sizeof record->model);
      vendor[sizeof record->vendorId] = 0;
      model[sizeof record->model] = 0;
      StoreRecordText(info.name, sizeof info.name, vendor[0] ? vendor : model);
    }
    disks_.push_back(info);
  }
  return static_cast<int32_t>(disks_.size());
}

int32_t CDvrDiskReader::GetDiskCount() {
  Guard guard(lock_);
  return static_cast<int32_t>(disks_.size());
}

const DvrDiskInfo* CDvrDiskReader::GetDiskInfo(int32_t idx) {
  Guard guard(lock_);
  if (idx < 0 || static_cast<size_t>(idx) >= disks_.size()) return nullptr;
  return &disks_[static_cast<size_t>(idx)];
}

int32_t CDvrDiskReader::SelectDisk(int32_t idx) {
  Guard guard(lock_);
  header_.reset(new (std::nothrow) DvrDiskHeader());
  if (!header_) return kDiskNoRecords;
  const DvrDiskInfo* info = GetDiskInfo(idx);
  if (!info || !manager_) return kDiskNoSuch;
  const uint32_t drive = info->drive;
  const uint64_t b = info->headerSector;
  if (manager_->ReadSectors(static_cast<int32_t>(drive), sector_, static_cast<uint32_t>(b),
                            static_cast<uint32_t>(b >> 32), 1) != 1)
    return kDiskNoRecords;
  *header_ = ParseDiskHeader(sector_);
  const DvrDiskHeader head = *header_;
  if (head.sessionCount == 0) return kDiskOk;
  // Byte offsets within a cluster must stay inside the cluster's 32 MiB on the disk.
  if (head.clusterSize == 0 || head.clusterSize > kClusterSpanBytes) return kDiskCorrupt;

  sessions_.reset(new (std::nothrow) DvrSession[kMaxSessions]);
  if (!sessions_) return kDiskNoRecords;
  std::memset(sessions_.get(), 0, sizeof(DvrSession) * kMaxSessions);
  uint32_t found = 0;
  // Stops as soon as the promised number of sessions is found: with 2 sessions in slots 0 and 3,
  // slots 4 and up are not read. The kMaxSessions test keeps found inside the array.
  for (uint32_t i = 0; i < head.tableCount && found < head.sessionCount && found < kMaxSessions; ++i) {
    const uint64_t lba = TableSector(b, i);
    if (manager_->ReadSectors(static_cast<int32_t>(drive), sector_, static_cast<uint32_t>(lba),
                              static_cast<uint32_t>(lba >> 32), 1) != 1)
      return kDiskNoRecords;
    if (LoadU32(sector_ + 132) != 0) sessions_[found++] = ParseSessionHead(sector_);
  }
  // A header that promises more than kMaxSessions also ends here, because found cannot pass that
  // limit. GetSession and MountSession rely on this when they check an index against
  // session_count_ alone.
  if (found < head.sessionCount) return kDiskCorrupt;

  // The selected index and the geometry change together, only after every check has passed.
  session_count_ = static_cast<int32_t>(head.sessionCount);
  selected_ = idx;
  disk_drive_ = drive;
  disk_b_ = b;
  table_count_ = head.tableCount;
  cluster_size_ = head.clusterSize;
  cluster_count_ = head.clusterCount;
  return kDiskOk;
}

// The pointer leads into sessions_, so it must not be used after Release or another SelectDisk.
const DvrSession* CDvrDiskReader::GetSession(int32_t idx) {
  Guard guard(lock_);
  if (!sessions_ || idx < 0 || idx >= session_count_) return nullptr;
  return &sessions_[idx];
}

int32_t CDvrDiskReader::MountSession(int32_t idx) {
  Guard guard(lock_);
  if (!sessions_ || selected_ < 0) return kDiskNoRecords;
  if (idx < 0 || idx >= session_count_) return kDiskBadArgument;
  // Handles point into the table about to be replaced.
  for (BackupStream& h : handles_) h = BackupStream{};
  open_count_ = 0;
  stream_count_ = 0;
  std::memset(lengths_, 0, sizeof lengths_);
  table_.reset(new (std::nothrow) uint8_t[kTableBytes]);
  if (!table_) return kDiskNoRecords;
  std::memset(table_.get(), 0, kTableBytes);
  // The slot comes from the session head, not from idx: the list leaves out empty slots, so the
  // two can differ.
  const uint32_t slot = sessions_[idx].tableIndex;
  // A table index beyond the slots would read cluster data as a table.
  if (slot >= table_count_) {
    table_.reset();
    return kDiskCorrupt;
  }
  if (!ReadDisk(TableSector(disk_b_, slot), kTableSectors, table_.get())) {
    table_.reset();
    return kDiskReadFailed;
  }
  const DvrSession head = ParseSessionHead(table_.get());
  // The dwords of the table must sum to the checksum value 0. The limit on streamCount keeps the
  // stream numbers OpenStream accepts inside entries_.
  if (DwordChecksum(table_.get(), kTableChecksumBytes) != 0 || head.streamCount > kMaxStreams) {
    table_.reset();
    return kDiskCorrupt;
  }
  mounted_head_ = head;
  stream_count_ = static_cast<int32_t>(head.streamCount);
  for (uint32_t k = 0; k < kMaxStreams; ++k) {
    entries_[k] = ParseStreamEntry(table_.get() + kStreamEntriesOffset + k * kStreamEntryBytes);
    lengths_[k] = k < head.streamCount ? entries_[k].length : 0;
  }
  mounted_ = idx;
  return kDiskOk;
}

// Refuses while a handle is open, whereas MountSession closes the handles itself.
int32_t CDvrDiskReader::UnmountSession() {
  Guard guard(lock_);
  if (open_count_ != 0) return kDiskStreamsOpen;
  table_.reset();
  std::memset(lengths_, 0, sizeof lengths_);
  stream_count_ = 0;
  // 0 is also the index of the first session, so HasMountedTable, not this value, tells whether
  // something is mounted.
  mounted_ = 0;
  return kDiskOk;
}

int32_t CDvrDiskReader::SelectedDisk() {
  Guard guard(lock_);
  return selected_;
}

int32_t CDvrDiskReader::MountedSession() {
  Guard guard(lock_);
  return mounted_;
}

int32_t CDvrDiskReader::SessionCount() {
  Guard guard(lock_);
  return session_count_;
}

int32_t CDvrDiskReader::StreamCount() {
  Guard guard(lock_);
  return stream_count_;
}

uint64_t CDvrDiskReader::StreamLength(int32_t stream) {
  Guard guard(lock_);
  return stream >= 0 && stream < static_cast<int32_t>(kMaxStreams) ? lengths_[stream] : 0;
}

int32_t CDvrDiskReader::OpenStreamCount() {
  Guard guard(lock_);
  return open_count_;
}

bool CDvrDiskReader::HasMountedTable() {
  Guard guard(lock_);
  return table_ != nullptr;
}

bool CDvrDiskReader::HasDiskManager() {
  Guard guard(lock_);
  return manager_ != nullptr;
}

const DvrSession* CDvrDiskReader::MountedHead() {
  Guard guard(lock_);
  return table_ ? &mounted_head_ : nullptr;
}

}  // namespace vesmira::disk
