// A session of the recorder's shape: hour index (stream 0), time index (stream 1), per-granule
// records (stream 2) and the frame stream (stream 3) of DiskFrameRecords.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/diskimage/disk_image_builder.h"

namespace vesmira::diskimage {

struct RecordedFrame {
  uint32_t time;      // seconds since 1970
  uint32_t delayMs;   // wait before it is shown
  bool key;
  std::vector<uint8_t> payload;
};

struct RecordingSpec {
  SessionSpec session;          // name, granule and P; the times come from the frames
  uint32_t timePlace = 0;       // stream 3's place in a time-index entry
  uint32_t framesPerRecord = 1; // sub-frames per record, at most 17
  uint32_t frameStreamStart = 0;
};

struct RecordingLayout {
  std::vector<uint8_t> frameStream;
  std::vector<uint64_t> recordOffsets;  // byte offset of each record in stream 3
  std::vector<uint32_t> recordTimes;
  uint32_t firstTime = 0;
  uint32_t lastTime = 0;
};

// One DiskFrameRecord holding the given sub-frames (payloads padded to 4 bytes).
std::vector<uint8_t> MakeFrameRecord(const std::vector<const RecordedFrame*>& frames);

// Adds the session in `slot` with its four streams; frames in time order.
RecordingLayout AddRecording(DiskImageBuilder* builder, uint32_t slot, const std::vector<RecordedFrame>& frames,
                             const RecordingSpec& spec);

// Hour-record number of time t in a session starting at first, as the reader counts hours.
int64_t HourIndex(uint32_t t, uint32_t first);

}  // namespace vesmira::diskimage
