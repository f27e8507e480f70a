// When the status connection sends its keep-alive, and when a keep-alive that cannot go out means
// the link is lost.
//
// A keep-alive is due 5000 ms after the previous one. It is sent without blocking: bytes that did
// not go out are sent at the next wake, and no new keep-alive starts while one is unfinished. A hard
// send error loses the link at once; a peer that takes nothing loses it only after would-blocks
// without progress for kKeepAliveStallLimitMs, never on the first would-block. After a loss the
// schedule goes on, so the link-lost signal repeats every period until the connection is torn down.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/status_protocol.h"

namespace vesmira {

constexpr uint32_t kKeepAlivePeriodMs = 5000;
constexpr uint32_t kKeepAliveStallLimitMs = 10000;

enum class KeepAliveSend { Sent, WouldBlock, Failed };

class KeepAliveSchedule {
 public:
  KeepAliveSchedule() { Start(0); }

  // The connect sequence has just sent one: the next is due a period after now.
  void Start(uint32_t now_ms);

  // Starts a keep-alive now (unless one is unfinished); the next is due a period later.
  void BeginNow(uint32_t now_ms);

  // Bytes to send now (the rest of an unfinished keep-alive, or a new one when due); 0 when nothing.
  size_t Pending(uint32_t now_ms, const uint8_t** bytes);

  // Result of sending the bytes Pending returned: outcome Sent with the count that went out, or
  // WouldBlock / Failed. Returns true when the link counts as lost.
  bool OnSendResult(uint32_t now_ms, KeepAliveSend outcome, size_t sent);

  bool Unfinished() const { return left_ > 0; }

 private:
  uint8_t bytes_[kKeepAliveSize];
  uint32_t last_start_ms_;  // when the current or last keep-alive became due
  uint32_t progress_ms_;    // last time bytes went out (or the keep-alive started)
  size_t left_;             // bytes of the current keep-alive not yet sent
  bool blocked_;            // at least one would-block since the last progress
};

}  // namespace vesmira
