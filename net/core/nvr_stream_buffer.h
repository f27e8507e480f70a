// The NVR link's request and the reader's receive buffer.
//
// The NVR answers "GET /video HTTP/1.0" with a stream that the control only collects: the
// buffer takes what arrives up to its 1 MB and never writes beyond it; bytes are dropped from
// its start only when a consumer moves the consumed offset.
#pragma once

#include <cstdint>

namespace vesmira {

constexpr char kNvrRequest[] = "GET /video HTTP/1.0\r\n\r\n";
constexpr uint32_t kNvrRequestLength = sizeof kNvrRequest - 1;  // sent without terminator
constexpr uint32_t kNvrAnswerBufferSize = 86;
constexpr uint32_t kNvrAnswerMinimum = 4;  // bytes that must wait before the answer is read
constexpr uint32_t kNvrReceiveBufferSize = 1048576;
constexpr uint32_t kNvrCompactThreshold = 0x80000;

class NvrStreamBuffer {
 public:
  NvrStreamBuffer() = default;
  ~NvrStreamBuffer() { Free(); }
  NvrStreamBuffer(const NvrStreamBuffer&) = delete;
  NvrStreamBuffer& operator=(const NvrStreamBuffer&) = delete;

  // False when the memory is not there; offsets 0 either way.
  bool Allocate();
  void Free();

  uint8_t* WriteAt() { return data_ ? data_ + fill_ : nullptr; }
  uint32_t Space() const { return data_ ? kNvrReceiveBufferSize - fill_ : 0; }
  // How much of `waiting` bytes a receive may take now.
  uint32_t ReceiveLimit(uint32_t waiting) const { return waiting < Space() ? waiting : Space(); }
  // Adds bytes received at WriteAt(); more than Space() is refused and changes nothing.
  bool Commit(uint32_t received);
  // Marks bytes as used; beyond the fill is refused.
  bool Consume(uint32_t bytes);
  // Once the fill passes the threshold, the unconsumed bytes move to the start.
  void Compact();

  const uint8_t* data() const { return data_; }
  uint32_t fill() const { return fill_; }
  uint32_t consumed() const { return consumed_; }

 private:
  uint8_t* data_ = nullptr;
  uint32_t fill_ = 0;
  uint32_t consumed_ = 0;
};

}  // namespace vesmira
