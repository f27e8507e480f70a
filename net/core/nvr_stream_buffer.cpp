/*
 * Holds received bytes between two offsets, with consumed_ never above fill_ and fill_ never above
 * the buffer size; Commit and Consume refuse whatever would break that.
 */
#include "net/core/nvr_stream_buffer.h"

#include <cstring>
#include <new>

namespace vesmira {

bool NvrStreamBuffer::Allocate() {
  Free();
  data_ = new (std::nothrow) uint8_t[kNvrReceiveBufferSize];
  return data_ != nullptr;
}

void NvrStreamBuffer::Free() {
  delete[] data_;
  data_ = nullptr;
  fill_ = 0;
  consumed_ = 0;
}

bool NvrStreamBuffer::Commit(uint32_t received) {
  if (received > Space()) return false;
  fill_ += received;
  return true;
}

bool NvrStreamBuffer::Consume(uint32_t bytes) {
  if (bytes > fill_ - consumed_) return false;
  consumed_ += bytes;
  return true;
}

void NvrStreamBuffer::Compact() {
  // Everything consumed counts too: the buffer starts over instead of staying full.
  if (!data_ || consumed_ == 0 || fill_ <= kNvrCompactThreshold) return;
  // The two ranges may overlap, hence memmove: with fill 600000 and consumed 100000, 500000 bytes
  // move down and 500000 becomes the new fill.
  std::memmove(data_, data_ + consumed_, fill_ - consumed_);
  fill_ -= consumed_;
  consumed_ = 0;
}

}  // namespace vesmira
