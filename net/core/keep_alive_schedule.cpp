/*
 * Times keep-alive messages and tracks how much of the current one is still unsent; the sending
 * itself is left to the caller. Call Start first, then send what Pending offers and report the
 * outcome to OnSendResult.
 */
#include "net/core/keep_alive_schedule.h"

namespace vesmira {

void KeepAliveSchedule::Start(uint32_t now_ms) {
  EncodeKeepAlive(bytes_, sizeof bytes_);
  last_start_ms_ = now_ms;
  progress_ms_ = now_ms;
  // Nothing is due yet: the first message waits a full period unless BeginNow is called.
  left_ = 0;
  blocked_ = false;
}

void KeepAliveSchedule::BeginNow(uint32_t now_ms) {
  // Restarting a half-sent message would put its opening bytes into the middle of the stream.
  if (left_ > 0) return;
  last_start_ms_ = now_ms;
  progress_ms_ = now_ms;
  left_ = kKeepAliveSize;
  blocked_ = false;
}

size_t KeepAliveSchedule::Pending(uint32_t now_ms, const uint8_t** bytes) {
  if (left_ == 0) {
    // Unsigned difference: the tick counter may wrap.
    if (static_cast<uint32_t>(now_ms - last_start_ms_) < kKeepAlivePeriodMs) {
      *bytes = nullptr;
      return 0;
    }
    BeginNow(now_ms);
  }
  *bytes = bytes_ + (kKeepAliveSize - left_);
  return left_;
}

bool KeepAliveSchedule::OnSendResult(uint32_t now_ms, KeepAliveSend outcome, size_t sent) {
  if (left_ == 0) return false;
  switch (outcome) {
    case KeepAliveSend::Sent:
      // The clamp keeps the unsigned remainder from wrapping below zero.
      if (sent > left_) sent = left_;
      if (sent > 0) {
        left_ -= sent;
        progress_ms_ = now_ms;
        blocked_ = false;
      }
      return false;
    case KeepAliveSend::WouldBlock:
      // The first blocked send only sets the flag. Giving up takes another one, with the limit
      // elapsed since the last progress or the message's start.
      if (blocked_ && static_cast<uint32_t>(now_ms - progress_ms_) >= kKeepAliveStallLimitMs) {
        left_ = 0;
        last_start_ms_ = now_ms;
        return true;
      }
      blocked_ = true;
      return false;
    case KeepAliveSend::Failed:
      left_ = 0;
      return true;
  }
  return false;
}

}  // namespace vesmira
