/*
 * Keeps frames as header-plus-data entries packed back to back in one linear buffer, between a
 * read and a write offset. Pushing appends at the write offset and popping advances the read
 * offset, all under lock_. A frame lost on the way can leave its channel's key_frame_wait_ flag
 * set, and popping then holds back that channel's frames until a key frame arrives. Allocate must
 * succeed before frames can pass.
 */
#include "media/core/frame_queue.h"

#include <cstring>

#include "control/core/aligned_alloc.h"
#include "control/core/stream_classify.h"

namespace vesmira {

namespace {

// A negative classification, meaning the start was not recognised, counts as no key frame.
bool IsKeyFrame(const uint8_t* data, uint32_t length) {
  int key = 0;
  return ClassifyStreamStart(data, length, &key) >= 0 && key == 1;
}

}  // namespace

CFrameQueue::CFrameQueue() = default;

CFrameQueue::~CFrameQueue() { Free(); }

bool CFrameQueue::Allocate() {
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr) buffer_ = static_cast<uint8_t*>(AlignedMalloc(kBufferBytes));
  read_offset_ = write_offset_ = 0;
  entries_ = 0;
  return buffer_ != nullptr;
}

void CFrameQueue::Free() {
  std::lock_guard<std::mutex> guard(lock_);
  AlignedFree(buffer_);
  buffer_ = nullptr;
  read_offset_ = write_offset_ = 0;
  entries_ = 0;
}

// The caller must hold lock_; std::mutex is not recursive, so calling Reset from inside the
// class's locked methods would deadlock.
void CFrameQueue::ResetLocked() {
  read_offset_ = write_offset_ = 0;
  entries_ = 0;
  for (uint32_t& w : key_frame_wait_) w = 1;
}

uint32_t CFrameQueue::PushFrame(const FrameRecordHeader& header, const uint8_t* data, bool live_pause) {
  if (data == nullptr || header.channel >= kChannels) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr) return 0;
  if (header.length > kMaxFrameBytes) {
    // The channel's following frames refer to this one: restart it at its next key frame.
    key_frame_wait_[header.channel] = 1;
    ++drops_->refused;
    return 0;
  }
  // Cannot wrap, because the length was bounded just above.
  const uint32_t entry = static_cast<uint32_t>(sizeof(FrameRecordHeader)) + header.length;
  const uint32_t fill = write_offset_ - read_offset_;
  // The fill test comes first so that the subtraction cannot wrap. With 1,000,000 bytes queued
  // 48,576 remain: 48,540 data bytes plus the 36-byte header just fit, and one more empties the
  // queue.
  if (live_pause || fill > kFillLimit || entry > kFillLimit - fill) {
    (live_pause ? drops_->filtered : drops_->overflow) += entries_ + 1;
    ResetLocked();
    return 0;
  }
  // Takes move only the read offset; the entries go back to the front when the tail is full.
  if (entry > kBufferBytes - write_offset_) {
    // The ranges may overlap, hence memmove. Afterwards the entry is sure to fit, since fill plus
    // entry is at most kFillLimit, which is below kBufferBytes.
    std::memmove(buffer_, buffer_ + read_offset_, fill);
    read_offset_ = 0;
    write_offset_ = fill;
  }
  // Entries have no padding, so a header can start at any address and is copied bytewise rather
  // than through a pointer.
  std::memcpy(buffer_ + write_offset_, &header, sizeof header);
  std::memcpy(buffer_ + write_offset_ + sizeof header, data, header.length);
  write_offset_ += entry;
  ++entries_;
  return 1;
}

// The entry is removed before the filters decide, so a result of 0 does not mean the queue is
// empty, and header and data may already have been overwritten.
uint32_t CFrameQueue::PopFrame(FrameRecordHeader* header, uint8_t* data, uint32_t capacity,
                               const FrameFilter& filter) {
  if (header == nullptr || data == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr || write_offset_ - read_offset_ < sizeof(FrameRecordHeader)) return 0;
  FrameRecordHeader h;
  std::memcpy(&h, buffer_ + read_offset_, sizeof h);
  // A corrupt length could wrap this sum, but the separate length test below rejects it.
  const uint32_t entry = static_cast<uint32_t>(sizeof h) + h.length;
  // Entries are checked at push; an inconsistent queue is thrown away rather than read past.
  if (h.channel >= kChannels || h.length > kMaxFrameBytes || entry > write_offset_ - read_offset_) {
    drops_->refused += entries_;
    ResetLocked();
    return 0;
  }
  const bool fits = h.length <= capacity;
  if (fits) {
    *header = h;
    std::memcpy(data, buffer_ + read_offset_ + sizeof h, h.length);
  }
  read_offset_ += entry;
  --entries_;
  // Rewinding an empty queue costs nothing and saves a later memmove.
  if (read_offset_ == write_offset_) read_offset_ = write_offset_ = 0;

  uint32_t& wait = key_frame_wait_[h.channel];
  if (!fits) {
    wait = 1;
    ++drops_->refused;
    return 0;
  }
  if (filter.split == 1 && static_cast<int32_t>(h.channel) != filter.selected_channel) {
    // Later frames may depend on the dropped one, so the channel resumes at a key frame once it is
    // selected again.
    wait = 1;
    ++drops_->filtered;
    return 0;
  }
  // Decided before the wait test: a key frame passes even while its channel waits, and the flag
  // keeps its value.
  if (filter.bandwidth_saving) {
    if (IsKeyFrame(data, h.length)) return 1;
    ++drops_->filtered;
    return 0;
  }
  if (wait != 0) {
    if (!IsKeyFrame(data, h.length)) {
      ++drops_->key_wait;
      return 0;
    }
    wait = 0;
  }
  return 1;
}

int32_t CFrameQueue::PendingFrameBytes() {
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<int32_t>(write_offset_ - read_offset_);
}

void CFrameQueue::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  // Counted first, because ResetLocked zeroes entries_.
  drops_->reset += entries_;
  ResetLocked();
}

void CFrameQueue::SetAllKeyFrameWait() {
  std::lock_guard<std::mutex> guard(lock_);
  for (uint32_t& w : key_frame_wait_) w = 1;
}

void CFrameQueue::SetKeyFrameWait(uint32_t channel) {
  if (channel >= kChannels) return;
  std::lock_guard<std::mutex> guard(lock_);
  key_frame_wait_[channel] = 1;
}

uint32_t CFrameQueue::KeyFrameWait(uint32_t channel) {
  std::lock_guard<std::mutex> guard(lock_);
  return channel < kChannels ? key_frame_wait_[channel] : 0;
}

}  // namespace vesmira
