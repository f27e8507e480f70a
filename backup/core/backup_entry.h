// One video frame or audio block on its way through a backup writer: the 36-byte head (laid out
// like the first fields of a FrameRecord) followed by its data bytes.
#pragma once

#include <cstdint>

#include "control/core/time_convert.h"

namespace vesmira {

constexpr uint32_t kBackupEntryVideo = 0;
constexpr uint32_t kBackupEntryAudio = 1;
constexpr uint32_t kBackupEntryMaxData = 131072;  // a frame slot; no frame or packet is larger

struct BackupEntryHead {
  uint32_t type;     // kBackupEntryVideo or kBackupEntryAudio
  uint32_t channel;
  uint32_t time;     // recording time in seconds since 1970; 0 for audio
  uint32_t key;
  uint32_t length;   // data bytes behind the head
  CivilTime when;    // recording time with milliseconds (SYSTEMTIME layout)
};
static_assert(sizeof(BackupEntryHead) == 36, "queue entries start with a 36-byte head");

// An entry held by the writer thread, with a buffer of kBackupEntryMaxData bytes.
struct BackupSlot {
  BackupEntryHead head;
  uint8_t* data;
};

}  // namespace vesmira
