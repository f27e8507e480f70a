/*
 * Finds, measures and splits frame records held in memory, and decides what playback does with
 * each sub-frame. A record's length comes from its size field; its descriptors then cut the
 * payload into consecutive sub-frames. The resulting view points into the caller's buffer, which
 * must outlive it.
 */
#include "disk/core/disk_frame_record.h"

#include <cstring>

#include "disk/core/disk_format.h"

namespace vesmira::disk {

DiskFrameDescriptor DecodeDiskFrameDescriptor(uint32_t descriptor) {
  DiskFrameDescriptor d;
  // Lengths are stored in 4-byte words. For example, 0x40210010 gives 16 words or 64 bytes, a
  // delay of 33 ms and a key frame, as the top two bits are exactly 01.
  d.length = (descriptor & 0xFFFFu) * 4u;
  d.delayMs = (descriptor >> 16) & 0x3FFFu;
  d.key = (descriptor >> 30) == 1u;
  return d;
}

uint32_t EncodeDiskFrameDescriptor(uint32_t length_words, uint32_t delay_ms, bool key) {
  // Oversized values are masked, not clamped: 65536 words becomes 0.
  return (length_words & 0xFFFFu) | ((delay_ms & 0x3FFFu) << 16) | (key ? 1u << 30 : 0u);
}

size_t FindFrameSync(const uint8_t* data, size_t held, size_t from) {
  // Steps by 4, so only sync words a multiple of 4 bytes after from are found; held means none.
  for (size_t p = from; p + 4 <= held; p += 4) {
    if (LoadU32(data + p) == kFrameSyncWord) return p;
  }
  return held;
}

uint64_t DiskFrameRecordBytes(const uint8_t* data, size_t held) {
  if (held < kFrameSizeOffset + 4) return 0;
  // Widened before adding 4, so a huge size field cannot wrap to a small length.
  return static_cast<uint64_t>(LoadU32(data + kFrameSizeOffset)) + 4;
}

bool ParseDiskFrameRecord(const uint8_t* data, size_t held, DiskFrameRecordView* out) {
  const uint64_t bytes = DiskFrameRecordBytes(data, held);
  if (bytes == 0 || bytes > held) return false;
  std::memset(out, 0, sizeof *out);
  out->start = data;
  out->bytes = bytes;
  out->declaredCount = bytes >= kFrameCountOffset + 4 ? LoadU32(data + kFrameCountOffset) : 0;
  uint32_t count = out->declaredCount < kMaxSubFrames ? out->declaredCount : kMaxSubFrames;
  uint64_t payload = kFrameRecordHeadBytes;
  for (uint32_t k = 0; k < count; ++k) {
    const DiskFrameDescriptor d = DecodeDiskFrameDescriptor(LoadU32(data + kFrameDescriptorsOffset + 4 * k));
    // The descriptors and the payload must lie inside the record.
    if (bytes < kFrameRecordHeadBytes || payload + d.length > bytes) break;
    DiskSubFrame& s = out->subFrames[out->subFrameCount++];
    s.data = data + payload;
    s.length = d.length;
    s.delayMs = d.delayMs;
    s.key = d.key;
    payload += d.length;
  }
  return true;
}

DiskSubFrameAction DecideSubFrame(int32_t play_speed, bool stop_set, int32_t locate_time) {
  // Stopping is tested first, so it wins over a pending relocation.
  if (play_speed == 0 || stop_set) return DiskSubFrameAction::Stop;
  if (locate_time != 0) return DiskSubFrameAction::Relocate;
  return DiskSubFrameAction::Play;
}

int32_t DiskPlaybackSeekTime(uint32_t first_time, int32_t locate_time) {
  // Added as unsigned so that a negative locate_time steps back without signed overflow: 1000 and
  // -10 give 990.
  return static_cast<int32_t>(first_time + static_cast<uint32_t>(locate_time));
}

}  // namespace vesmira::disk
