/*
 * Passes media entries between threads in order, as heads and data packed back to back in one
 * buffer. Append writes at write_offset_, Pop reads at read_offset_, and CompactLocked moves the
 * unread bytes to the front to regain the space already read.
 */
#include "backup/core/backup_queue.h"

#include <cstdlib>
#include <cstring>

namespace vesmira {

// A failed allocation leaves buffer_ null; Append and Pop then return false.
CBackupQueue::CBackupQueue() : buffer_(static_cast<uint8_t*>(std::malloc(kBufferBytes))) {}

CBackupQueue::~CBackupQueue() { std::free(buffer_); }

void CBackupQueue::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  read_offset_ = write_offset_ = 0;
}

// The caller must hold lock_. memmove is needed because the two ranges can overlap.
void CBackupQueue::CompactLocked() {
  const uint32_t unread = write_offset_ - read_offset_;
  if (read_offset_ > 0) std::memmove(buffer_, buffer_ + read_offset_, unread);
  read_offset_ = 0;
  write_offset_ = unread;
}

bool CBackupQueue::Append(const BackupEntryHead& head, const uint8_t* data) {
  // This bound lets Pop copy into a slot without checking the length again.
  if (head.length > kBackupEntryMaxData || (data == nullptr && head.length > 0)) return false;
  const uint32_t bytes = kHeadBytes + head.length;
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr) return false;
  if (write_offset_ + bytes > kBufferBytes) {
    CompactLocked();
    if (write_offset_ + bytes > kBufferBytes) return false;  // the writer thread fell behind
  }
  std::memcpy(buffer_ + write_offset_, &head, kHeadBytes);
  if (head.length > 0) std::memcpy(buffer_ + write_offset_ + kHeadBytes, data, head.length);
  write_offset_ += bytes;
  // Compacting early keeps room at the end for later entries; with nothing read yet it moves no
  // bytes.
  if (write_offset_ > kCompactAbove) CompactLocked();
  return true;
}

bool CBackupQueue::Pop(BackupSlot* slot) {
  if (slot == nullptr || slot->data == nullptr) return false;
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr || read_offset_ >= write_offset_) return false;
  std::memcpy(&slot->head, buffer_ + read_offset_, kHeadBytes);
  // Entries were checked on the way in.
  if (slot->head.length > 0)
    std::memcpy(slot->data, buffer_ + read_offset_ + kHeadBytes, slot->head.length);
  read_offset_ += kHeadBytes + slot->head.length;
  return true;
}

int32_t CBackupQueue::PendingBytes() {
  std::lock_guard<std::mutex> guard(lock_);
  // Heads count too: one entry with 100 data bytes gives 136.
  return static_cast<int32_t>(write_offset_ - read_offset_);
}

}  // namespace vesmira
