// DiskFrameWindow: the 2 MB window through which disk playback reads the frame stream and cuts
// it into records. The playback thread asks Next for a record, paces and feeds its sub-frames,
// calls Consume and then RequestComplete to learn whether to go back to waiting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "disk/core/disk_frame_record.h"

namespace vesmira::disk {

class DiskFrameWindow {
 public:
  static constexpr size_t kWindowBytes = 2097152;
  static constexpr size_t kCompactAt = 1048576;
  // Reads up to size bytes of the stream into buffer: bytes read, or a negative code.
  using ReadFn = std::function<int32_t(uint8_t* buffer, int32_t size)>;
  enum class Step { Record, End };

  explicit DiskFrameWindow(size_t capacity = kWindowBytes);
  // False when the window cannot be allocated.
  bool Allocate();
  // Starts a play request over a stream of stream_length bytes, positioned by the caller.
  void Start(ReadFn read, uint64_t stream_length);
  // The next record, valid until the next call; End when the stream holds no further record.
  Step Next(DiskFrameRecordView* out);
  // The record was played: the window moves past it.
  void Consume(const DiskFrameRecordView& record);
  // The request has played everything the stream holds: back to waiting. May read on to learn
  // whether the stream has more.
  bool RequestComplete();

  uint64_t Consumed() const { return consumed_; }
  size_t Held() const { return fill_ - p_; }

 private:
  void Refill();

  size_t capacity_;
  std::unique_ptr<uint8_t[]> window_;
  ReadFn read_;
  uint64_t length_ = 0;
  size_t p_ = 0;
  size_t fill_ = 0;
  uint64_t consumed_ = 0;
  bool exhausted_ = false;
  bool failed_ = false;  // the last read failed (a damaged map): the stream ends there
};

}  // namespace vesmira::disk
