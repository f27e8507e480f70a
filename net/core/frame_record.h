// One frame of one channel on its way from the media stream to the frame queue, the decoders and
// the backup writers. The frame queue and the backup writers copy every field but the data pointer.
#pragma once

#include <cstdint>

#include "control/core/time_convert.h"

namespace vesmira {

constexpr int kFrameSlotCount = 16;          // assembly slots of channels 0..15
constexpr uint32_t kFrameSlotSize = 131072;  // data buffer of each slot

constexpr uint32_t kFrameEntryVideo = 0;
constexpr uint32_t kFrameEntryAudio = 1;     // used by the backup writer for audio entries

struct FrameRecord {
  uint32_t entry_type;       // kFrameEntryVideo in the slots
  uint32_t channel;          // 0..15
  uint32_t time;             // recording time, seconds since 1970
  uint32_t key;              // 1 for a key frame
  uint32_t length;           // bytes in data
  CivilTime recording_time;  // laid out like SYSTEMTIME, milliseconds 0..999
  uint8_t* data;
};

}  // namespace vesmira
