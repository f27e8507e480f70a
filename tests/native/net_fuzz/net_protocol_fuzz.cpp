// Feeds arbitrary bytes to every parser of recorder data: the media-stream cutter and the status
// parser (cut into reads at points taken from the input), and the command reply parsers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/core/command_protocol.h"
#include "net/core/command_reply_store.h"
#include "net/core/media_stream_cutter.h"
#include "net/core/status_protocol.h"
#include "net/core/stream_packet.h"

namespace {

using namespace vesmira;

// Checks that every frame and audio block handed on stays inside its slot.
class CheckingSink : public MediaStreamSink {
 public:
  void OnStreamReset() override {}
  void OnChannelReset(int ch) override { Check(ch >= 0 && ch < kFrameSlotCount); }
  void OnViewSwitch(int) override {}
  void OnChannelText(int ch, int) override { Check(ch >= 0 && ch < kFrameSlotCount); }
  void OnStreamTime(int, uint32_t) override {}
  void OnCodecSeen(int codec) override { Check(codec == 0 || codec == 2); }
  void OnAudio(FrameRecord& slot, const uint8_t* p, uint32_t n, int) override {
    // The length is checked before the loop reads the block. Reading through a volatile keeps the
    // compiler from dropping the loop, so a sanitizer can notice a block that runs outside its
    // memory.
    Check(slot.channel < 16 && n <= kMaxStreamPacketSize);
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < n; ++i) sink = sink ^ p[i];
  }
  bool OnFrameComplete(FrameRecord& slot, int, int, bool match) override {
    Check(slot.channel < 16 && slot.length <= kFrameSlotSize);
    Check(slot.recording_time.milliseconds < 1000);
    // The answer follows the match argument, so the cutter meets both return values.
    return !match;
  }

 private:
  static void Check(bool ok) {
    // Trapping ends the process at once, which the fuzzer records as a crash for this input.
    if (!ok) __builtin_trap();
  }
};

void FuzzMedia(const uint8_t* data, size_t size) {
  // Static, so the large buffers are allocated once and not for each input; their old contents
  // remain between runs.
  static std::vector<uint8_t> buffer(kStreamReceiveBufferSize);
  static std::vector<uint8_t> slot_storage(kFrameSlotCount * static_cast<size_t>(kFrameSlotSize));
  FrameRecord slots[kFrameSlotCount] = {};
  for (int i = 0; i < kFrameSlotCount; ++i)
    slots[i].data = slot_storage.data() + static_cast<size_t>(i) * kFrameSlotSize;
  MediaStreamCutter cutter;
  if (!cutter.Start(slots)) __builtin_trap();
  CheckingSink sink;
  if (size < 3) return;
  // The first three bytes set the run: both channel counts from 0 to 16, and a read size from 1 to
  // 1786 bytes that is never zero, so the loop always advances.
  const uint32_t video = data[0] % 17, audio = data[1] % 17;
  const size_t step = 1 + data[2] * 7;
  data += 3;
  size -= 3;
  uint32_t fill = 0, read = 0, now = 0;
  for (size_t off = 0; off < size; off += step, now += 400) {
    const size_t n = size - off < step ? size - off : step;
    // Stops when the unread remainder leaves too little space. Subtracting fill from the capacity
    // cannot wrap, because fill never passes the capacity.
    if (n > kStreamReceiveBufferSize - fill) break;
    std::memcpy(buffer.data() + fill, data + off, n);
    fill += static_cast<uint32_t>(n);
    // Compacting may change both fill and read, so it has to come before Parse, which continues
    // from read.
    MediaStreamCutter::Compact(buffer.data(), &fill, &read);
    cutter.Parse(buffer.data(), fill, &read, video, audio, now, &sink);
    if (read > fill) __builtin_trap();
  }
}

void FuzzStatus(const uint8_t* data, size_t size) {
  StatusStreamParser parser;
  DvrStatusRecord kept{};
  // Reads are 1 to 29 bytes long, so messages get split at varying places. The size test avoids
  // reading data[0] from an empty input.
  const size_t step = size ? 1 + data[0] % 29 : 1;
  for (size_t off = 0; off < size; off += step) {
    const size_t n = size - off < step ? size - off : step;
    size_t pos = 0;
    // One read can hold several messages, so the rest is fed again after each one.
    while (pos < n) {
      size_t used = 0;
      StatusMessage m;
      const StatusParseResult r = parser.Feed(data + off + pos, n - pos, &used, &m);
      if (used > n - pos) __builtin_trap();
      pos += used;
      if (r == StatusParseResult::LinkLost) return;
      if (r == StatusParseResult::NeedMore) break;
      StatusNotice out[kMaxStatusNotices];
      // The kept record lasts across messages, so notices can depend on the status that came
      // before.
      if (StatusMessageNotices(m, &kept, out) > kMaxStatusNotices) __builtin_trap();
    }
  }
}

void FuzzReplies(const uint8_t* data, size_t size) {
  // Static, so channel counts accepted from one input are still there when a later input supplies
  // a record map.
  static CommandReplyStore store;
  store.ApplyDvrInfo(data, size);
  store.ApplyVersion(data, size);
  if (store.version_text[kVersionTextSize - 1] != 0) __builtin_trap();
  store.ApplyModelName(data, size);
  store.ApplySensorCount(data, size);
  store.ApplyRecordMap(data, size);
  static uint32_t counts[kRecordCountValues];
  store.RecordCounts(counts);
  StreamPacketHeader h;
  DecodeStreamPacketHeader(data, size, &h);
  // The output is fixed at 256 bytes while the input may be larger, which exercises the builder's
  // size check.
  uint8_t mic[256];
  BuildMicrophonePacket(0, data, size, mic, sizeof mic);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzMedia(data, size);
  FuzzStatus(data, size);
  FuzzReplies(data, size);
  return 0;
}
