// DiskFrameRecord: the records of a session's frame stream (stream 3), their sub-frame
// descriptors, and the pacing decisions of disk playback.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesmira::disk {

constexpr uint32_t kFrameSyncWord = 0xFF0FF0FF;
constexpr uint32_t kFrameRecordHeadBytes = 96;     // payloads start here
constexpr uint32_t kFrameSizeOffset = 16;
constexpr uint32_t kFrameCountOffset = 24;
constexpr uint32_t kFrameDescriptorsOffset = 28;
constexpr uint32_t kMaxSubFrames = 17;             // descriptors that fit before the payloads

struct DiskFrameDescriptor {
  uint32_t length;   // payload bytes
  uint32_t delayMs;  // wait before the sub-frame is shown, 0 to 16,383
  bool key;          // bits 30-31 equal to 01
};

DiskFrameDescriptor DecodeDiskFrameDescriptor(uint32_t descriptor);
uint32_t EncodeDiskFrameDescriptor(uint32_t length_words, uint32_t delay_ms, bool key);

struct DiskSubFrame {
  const uint8_t* data;
  uint32_t length;
  uint32_t delayMs;
  bool key;
};

// One record cut from the bytes held: bytes = size + 4; subFrames the sub-frames whose
// descriptors and payloads lie inside the record (a record that claims more feeds only those).
struct DiskFrameRecordView {
  const uint8_t* start;
  uint64_t bytes;
  uint32_t declaredCount;
  uint32_t subFrameCount;
  DiskSubFrame subFrames[kMaxSubFrames];
};

// First offset at or after from, in steps of 4, where the sync word begins within held bytes;
// returns held when there is none.
size_t FindFrameSync(const uint8_t* data, size_t held, size_t from);

// Occupied bytes (size + 4) of the record at data, which must start with the sync word; 0 while
// fewer than 20 bytes are held.
uint64_t DiskFrameRecordBytes(const uint8_t* data, size_t held);

// Cuts the record at data when all of its bytes are held; false otherwise.
bool ParseDiskFrameRecord(const uint8_t* data, size_t held, DiskFrameRecordView* out);

// What disk playback does before each sub-frame.
enum class DiskSubFrameAction { Play, Stop, Relocate };
DiskSubFrameAction DecideSubFrame(int32_t play_speed, bool stop_set, int32_t locate_time);

// The time stream 3 is sought to when playing starts: the session's first time plus the locate
// time (seconds from the first time, 0 for none).
int32_t DiskPlaybackSeekTime(uint32_t first_time, int32_t locate_time);

}  // namespace vesmira::disk
