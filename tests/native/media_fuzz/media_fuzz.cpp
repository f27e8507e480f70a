// The first byte chooses the parser; the rest is its input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "control/core/h264_units.h"
#include "media/core/frame_queue.h"
#include "media/core/mp4_probe.h"

using namespace vesmira;

namespace {

CFrameQueue* Queue() {
  static CFrameQueue* q = [] {
    auto* fresh = new CFrameQueue();
    fresh->Allocate();
    return fresh;
  }();
  return q;
}

// Input as a run of (36-byte header, data) records pushed and popped in turns.
void FeedQueue(const uint8_t* data, size_t size) {
  CFrameQueue* q = Queue();
  static std::vector<uint8_t> out(CFrameQueue::kMaxFrameBytes);
  static std::vector<uint8_t> payload(CFrameQueue::kMaxFrameBytes + 64);
  size_t pos = 0;
  while (pos + sizeof(FrameRecordHeader) + 1 <= size) {
    FrameRecordHeader h;
    std::memcpy(&h, data + pos, sizeof h);
    const uint8_t op = data[pos + sizeof h];
    pos += sizeof h + 1;
    // The data buffer always holds what the header claims, up to the largest accepted frame.
    const size_t have = size - pos < payload.size() ? size - pos : payload.size();
    std::memcpy(payload.data(), data + pos, have);
    if (h.length <= payload.size()) {
      q->PushFrame(h, payload.data(), op & 1);
    } else {
      q->PushFrame(h, payload.data(), false);  // must be refused by its length alone
    }
    const FrameFilter f{static_cast<uint32_t>(op >> 4), static_cast<int32_t>(op & 0xF) - 1, (op & 2) != 0};
    FrameRecordHeader got;
    q->PopFrame(&got, out.data(), (op & 4) ? 64 : static_cast<uint32_t>(out.size()), f);
    pos += have < 64 ? have : 64;
  }
  while (q->PendingFrameBytes() > 0) {
    FrameRecordHeader got;
    q->PopFrame(&got, out.data(), static_cast<uint32_t>(out.size()), FrameFilter{16, 0, false});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* in = data + 1;
  const size_t n = size - 1;
  // Exact-size copies so that the sanitizer sees any read past the end.
  std::vector<uint8_t> exact(in, in + n);
  switch (data[0] % 3) {
    case 0: {
      int32_t w, h;
      mp4_probe_size(exact.data(), static_cast<uint32_t>(exact.size()), &w, &h);
      break;
    }
    case 1: {
      // Units lie inside the frame, in order, and never overlap.
      uint32_t pos = 0, end = 0;
      H264Unit u;
      while (NextH264Unit(exact.data(), static_cast<uint32_t>(exact.size()), &pos, &u)) {
        if (u.offset < end + 3 || u.length == 0 || u.offset + u.length > exact.size() || pos < u.offset + u.length)
          __builtin_trap();
        end = u.offset + u.length;
      }
      break;
    }
    default:
      FeedQueue(in, n);
      break;
  }
  return 0;
}
