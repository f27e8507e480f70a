#include "disk/core/disk_frame_window.h"

#include <cstring>
#include <new>

namespace vesmira::disk {

DiskFrameWindow::DiskFrameWindow(size_t capacity) : capacity_(capacity < 4096 ? 4096 : capacity) {}

bool DiskFrameWindow::Allocate() {
  if (!window_) window_.reset(new (std::nothrow) uint8_t[capacity_]);
  return window_ != nullptr;
}

void DiskFrameWindow::Start(ReadFn read, uint64_t stream_length) {
  read_ = std::move(read);
  length_ = stream_length;
  p_ = 0;
  fill_ = 0;
  consumed_ = 0;
  exhausted_ = false;
  failed_ = false;
  Refill();
}

void DiskFrameWindow::Refill() {
  if (p_ > 0) {
    std::memmove(window_.get(), window_.get() + p_, fill_ - p_);
    fill_ -= p_;
    p_ = 0;
  }
  if (exhausted_ || !window_ || !read_) return;
  const size_t room = capacity_ - fill_;
  if (room == 0) return;
  const int32_t ask = room > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(room);
  const int32_t got = read_(window_.get() + fill_, ask);
  // A failed read counts as no bytes; a read that gives nothing means the stream has no more.
  if (got > 0) {
    fill_ += static_cast<size_t>(got) < room ? static_cast<size_t>(got) : room;
  } else {
    exhausted_ = true;
    failed_ = got < 0;
  }
}

DiskFrameWindow::Step DiskFrameWindow::Next(DiskFrameRecordView* out) {
  if (!window_) return Step::End;
  for (;;) {
    if (p_ > kCompactAt) {
      if (consumed_ >= length_) return Step::End;
      Refill();
    }
    const size_t held = fill_ - p_;
    const size_t sync = FindFrameSync(window_.get() + p_, held, 0);
    if (sync == held) {
      if (exhausted_) return Step::End;
      // Bytes without a sync word are passed over; a partial word stays for the refill.
      const size_t skip = held / 4 * 4;
      p_ += skip;
      consumed_ += skip;
      Refill();
      continue;
    }
    p_ += sync;
    consumed_ += sync;
    const size_t from_sync = fill_ - p_;
    const uint64_t need = DiskFrameRecordBytes(window_.get() + p_, from_sync);
    if (need != 0 && need <= from_sync) {
      ParseDiskFrameRecord(window_.get() + p_, from_sync, out);
      return Step::Record;
    }
    // The record is not all held. It can never fit when it is larger than the window, claims
    // more than the rest of the stream, or the stream has nothing more to give.
    if (need > capacity_ || exhausted_ || consumed_ >= length_ || (need != 0 && length_ - consumed_ < need))
      return Step::End;
    const size_t before = fill_ - p_;
    Refill();
    if (fill_ - p_ == before && exhausted_) return Step::End;
  }
}

void DiskFrameWindow::Consume(const DiskFrameRecordView& record) {
  const size_t held = fill_ - p_;
  const size_t n = record.bytes < held ? static_cast<size_t>(record.bytes) : held;
  p_ += n;
  consumed_ += n;
}

bool DiskFrameWindow::RequestComplete() {
  if (fill_ - p_ >= 4) return false;
  if (consumed_ >= length_) return true;
  // After a located start fewer bytes than the stream's length are played: ask the stream.
  Refill();
  // A stream that could not be read to its end ends playback instead of completing it.
  return fill_ - p_ < 4 && exhausted_ && !failed_;
}

}  // namespace vesmira::disk
