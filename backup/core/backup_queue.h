// The queue buffer of a backup writer: the threads that receive media append entries, the
// writer thread takes them. One linear buffer, compacted when the write offset passes a mark.
// Every operation holds the queue's lock for one append, one take or one read of the offsets.
#pragma once

#include <cstdint>
#include <mutex>

#include "backup/core/backup_entry.h"

namespace vesmira {

class CBackupQueue {
 public:
  static constexpr uint32_t kBufferBytes = 2097152;
  static constexpr uint32_t kCompactAbove = 1398100;
  static constexpr uint32_t kHeadBytes = sizeof(BackupEntryHead);

  CBackupQueue();
  ~CBackupQueue();
  CBackupQueue(const CBackupQueue&) = delete;
  CBackupQueue& operator=(const CBackupQueue&) = delete;

  bool Allocated() const { return buffer_ != nullptr; }
  // Drops everything queued.
  void Reset();
  // Appends head and its head.length data bytes. False, with nothing queued, for an entry of
  // more than kBackupEntryMaxData bytes, null data with a length, or one that does not fit
  // beside what the writer thread has not taken yet.
  bool Append(const BackupEntryHead& head, const uint8_t* data);
  // Takes the oldest entry into slot (its buffer holds kBackupEntryMaxData bytes); false when
  // nothing is queued or the slot has no buffer.
  bool Pop(BackupSlot* slot);
  int32_t PendingBytes();

 private:
  void CompactLocked();

  std::mutex lock_;
  uint8_t* buffer_ = nullptr;
  uint32_t read_offset_ = 0;
  uint32_t write_offset_ = 0;
};

}  // namespace vesmira
