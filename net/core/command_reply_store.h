// What the command connection learns from a recorder and keeps between requests: the information
// block, the version text, the model name, the sensor and relay counts and the last record map.
// Written by the command worker alone; the host methods read single fields (each a 32-bit value or
// a text that changes only during a login).
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/command_protocol.h"

namespace vesmira {

class CommandReplyStore {
 public:
  CommandReplyStore() { Clear(); }

  void Clear();

  // Apply a reply; on failure the store keeps its previous value (the model name stays cleared).
  DvrInfoResult ApplyDvrInfo(const uint8_t* data, size_t length);
  bool ApplyVersion(const uint8_t* data, size_t length);
  void ClearModelName();
  bool ApplyModelName(const uint8_t* data, size_t length);
  // The count byte, or -1 when the request failed (data null or short).
  int32_t ApplySensorCount(const uint8_t* data, size_t length);
  int32_t ApplyRelayCount(const uint8_t* data, size_t length);
  // Builds the kept map from a command-41 reply, using the kept video count.
  bool ApplyRecordMap(const uint8_t* data, size_t length);
  void RecordCounts(uint32_t (&counts)[kRecordCountValues]) const;

  uint32_t VideoChannels() const { return dvr_info.video_channels; }
  uint32_t AudioChannels() const { return dvr_info.audio_channels; }

  DvrInfo dvr_info;
  char version_text[kVersionTextSize];
  char model_name[kModelNameFieldSize];
  int32_t sensor_count;
  int32_t relay_count;
  uint32_t record_map[kRecordMapEntries];
};

}  // namespace vesmira
