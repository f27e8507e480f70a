/*
 * Queues sound bytes between a pushing and a popping caller in one flat buffer. PushAudio appends
 * at fill_; PopAudio takes from the front and slides the rest down, so read_offset_ is 0 again
 * between calls. One mutex guards the buffer and both offsets, and push and pop return 0 until
 * Allocate has succeeded.
 */
#include "media/core/audio_jitter_buffer.h"

#include <cstring>

#include "control/core/aligned_alloc.h"

namespace vesmira {

CAudioJitterBuffer::CAudioJitterBuffer() = default;

CAudioJitterBuffer::~CAudioJitterBuffer() { Free(); }

bool CAudioJitterBuffer::Allocate() {
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr) buffer_ = static_cast<uint8_t*>(AlignedMalloc(kBufferBytes));
  if (buffer_ == nullptr) return false;
  ResetLocked();
  return true;
}

void CAudioJitterBuffer::Free() {
  std::lock_guard<std::mutex> guard(lock_);
  AlignedFree(buffer_);
  buffer_ = nullptr;
  read_offset_ = fill_ = 0;
}

// The caller must already hold lock_, because std::mutex is not recursive.
void CAudioJitterBuffer::ResetLocked() {
  read_offset_ = fill_ = 0;
  if (buffer_) std::memset(buffer_, kSilence, kBufferBytes);
}

uint32_t CAudioJitterBuffer::PushAudio(const uint8_t* data, uint32_t length) {
  if (data == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr) return 0;
  // fill_ never passes kFillLimit, so the subtraction cannot wrap. With 7500 bytes held, 500 more
  // still fit, while 501 empty the buffer.
  if (length > kFillLimit - fill_) {
    ResetLocked();
    return 0;
  }
  std::memcpy(buffer_ + fill_, data, length);
  fill_ += length;
  return 1;
}

uint32_t CAudioJitterBuffer::PopAudio(uint8_t* out) {
  if (out == nullptr) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  if (buffer_ == nullptr || fill_ <= read_offset_) return 0;
  const uint32_t available = fill_ - read_offset_;
  const uint32_t n = available < kBlockBytes ? available : kBlockBytes;
  std::memcpy(out, buffer_ + read_offset_, n);
  // The two ranges can overlap, hence memmove. From 1500 bytes one call takes 1024 and the next
  // the remaining 476.
  std::memmove(buffer_, buffer_ + read_offset_ + n, available - n);
  fill_ = available - n;
  read_offset_ = 0;
  return 1;
}

void CAudioJitterBuffer::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  ResetLocked();
}

uint32_t CAudioJitterBuffer::Fill() {
  std::lock_guard<std::mutex> guard(lock_);
  return fill_ - read_offset_;
}

}  // namespace vesmira
