// Recorder side of the command protocol: 12-byte request headers (32 bytes for the login),
// fixed-size replies without header.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/simulator/json_line.h"
#include "tools/simulator/set_state.h"
#include "tools/simulator/sim_options.h"

namespace vsim {

enum CommandCode : uint16_t {
  kCmdLogin = 12,
  kCmdSearchBackupOpen = 13,
  kCmdLive = 15,
  kCmdPlayback = 24,
  kCmdVersion = 25,
  kCmdInfo = 30,
  kCmdAlarmRelay = 31,
  kCmdPanTilt = 35,
  kCmdPanTiltAccount = 37,
  kCmdRecordDate = 40,
  kCmdRecordMap = 41,
  kCmdPlaybackTime = 42,
  kCmdPlaybackControl = 43,
  kCmdKeyFramesOnly = 50,
  kCmdValue = 60,
  kCmdBackupChannels = 61,
  kCmdBackupControl = 62,
  kCmdModel = 70,
  kCmdMaxSensor = 71,
  kCmdMaxRelay = 72,
};

constexpr size_t kCommandHeaderSize = 12;
constexpr size_t kPasswordFieldSize = 20;
constexpr size_t kRecordMapEntries = 6000;

struct CommandOutcome {
  JsonLine log;
  std::vector<uint8_t> reply;
  uint32_t effects = kEffectNone;
};

class CommandResponder {
 public:
  explicit CommandResponder(const SimOptions& opts) : opts_(opts) {}

  // Bytes the request at p needs in all: 0 while fewer than 12 are buffered, else 12 or 32.
  static size_t request_size(const uint8_t* p, size_t n);

  // Handles one complete request (request_size bytes).
  CommandOutcome handle(const uint8_t* req, SetState& st) const;

 private:
  const SimOptions& opts_;
};

// The record map this recorder reports: one byte per video channel for each of the 6000
// 15-second entries of a 25-hour day. Bits 0/1 recorded (continuous/motion), 6 and 7 events.
std::vector<uint8_t> build_record_map(uint32_t video_channels);

}  // namespace vsim
