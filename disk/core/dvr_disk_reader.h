// CDvrDiskReader: finds recorder disks, lists and mounts their sessions and reads the session's
// streams across the clusters of its cluster map. Every operation runs under the reader lock.
// Everything read from a disk is checked before it indexes anything.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <deque>

#include "disk/core/disk_format.h"
#include "disk/core/sector_source.h"

namespace vesmira::disk {

constexpr int32_t kMaxStreamHandles = 16;

// BackupStream: one of the 16 handle slots; entry null means the slot is free.
struct BackupStream {
  uint32_t stream;
  uint32_t cluster;
  uint32_t offset;
  uint32_t mapIndex;
  const DvrStreamEntry* entry;
};

class CDvrDiskReader {
 public:
  explicit CDvrDiskReader(SectorSourceFactory factory);
  ~CDvrDiskReader();
  CDvrDiskReader(const CDvrDiskReader&) = delete;
  CDvrDiskReader& operator=(const CDvrDiskReader&) = delete;

  void Release();
  uint32_t CreateDiskManager();
  int32_t ScanDisks();
  int32_t GetDiskCount();
  const DvrDiskInfo* GetDiskInfo(int32_t idx);
  int32_t SelectDisk(int32_t idx);
  const DvrSession* GetSession(int32_t idx);
  int32_t MountSession(int32_t idx);
  int32_t UnmountSession();

  int32_t OpenStream(int32_t stream);
  int32_t CloseStream(int32_t handle);
  int32_t TellStream(int32_t handle, StreamPosition* out);
  int32_t SeekStream(int32_t handle, int64_t distance, int32_t whence);
  int32_t SetStreamPosition(int32_t handle, const StreamPosition* p);
  int32_t SeekStreamToPosition(int32_t handle, const StreamPosition* p);
  int32_t ReadStream(int32_t handle, uint8_t* buffer, int32_t size);
  int32_t ReadStreamLocked(int32_t handle, uint8_t* buffer, int32_t size);
  int32_t SeekStreamByTime(int32_t handle, uint32_t t, StreamPosition* out);
  int32_t SeekToTime(int32_t handle, int32_t t, StreamPosition* out);
  int32_t RewindStream(int32_t handle);

  // State for callers and tests.
  int32_t SelectedDisk();
  int32_t MountedSession();
  int32_t SessionCount();
  int32_t StreamCount();
  uint64_t StreamLength(int32_t stream);
  int32_t OpenStreamCount();
  bool HasMountedTable();
  bool HasDiskManager();
  // The mounted table's session head; null while nothing is mounted.
  const DvrSession* MountedHead();
  // Whether the handle is open and positioned at its stream's end.
  bool AtStreamEnd(int32_t handle);

 private:
  bool ReadDisk(uint64_t lba, uint32_t count, uint8_t* buffer);
  bool ValidSlot(int32_t handle) const;
  uint16_t MapValue(uint32_t index) const;
  int32_t SeekSlot(BackupStream& slot, int64_t distance, int32_t whence);
  int32_t SetSlotPosition(BackupStream& slot, const StreamPosition& p);
  int32_t ReadSlot(BackupStream& slot, uint8_t* buffer, int32_t size);
  int32_t RewindSlot(BackupStream& slot);
  void SeekSlotByTime(int32_t handle, uint32_t t, StreamPosition* out);

  std::recursive_mutex lock_;
  SectorSourceFactory factory_;
  std::unique_ptr<SectorSource> manager_;
  std::deque<DvrDiskInfo> disks_;  // pointers handed out stay valid as disks are appended
  uint8_t sector_[kSectorBytes];
  int32_t selected_ = -1;
  int32_t mounted_ = 0;
  std::unique_ptr<DvrDiskHeader> header_;
  std::unique_ptr<uint8_t[]> table_;
  std::unique_ptr<DvrSession[]> sessions_;
  int32_t session_count_ = 0;
  int32_t stream_count_ = 0;
  uint64_t lengths_[kMaxStreams] = {};
  DvrSession mounted_head_ = {};
  DvrStreamEntry entries_[kMaxStreams] = {};
  BackupStream handles_[kMaxStreamHandles] = {};
  int32_t open_count_ = 0;
  // Geometry of the selected disk, taken with its header.
  uint64_t disk_b_ = 0;
  uint32_t disk_drive_ = 0;
  uint32_t table_count_ = 0;
  uint32_t cluster_size_ = 0;
  uint32_t cluster_count_ = 0;
};

}  // namespace vesmira::disk
