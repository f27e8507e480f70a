// Recorder status protocol: the messages the recorder sends on the status connection and the
// keep-alive the control sends back.
//
// Each message is a 12-byte StatusMessageHeader (type, len1, len2). Only type 9 has a body: len1
// bytes whose first 24 are the DvrStatusRecord, then len2 bytes that are dropped. The parser is
// incremental: it takes whatever a read returned and keeps partial headers and bodies for the next
// read, so messages may be split at any byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/core/notify_codes.h"

namespace vesmira {

constexpr size_t kStatusHeaderSize = 12;
constexpr size_t kStatusRecordSize = 24;
constexpr size_t kKeepAliveSize = 12;

// No real status body comes near this; a larger announced part means the stream is out of step and
// the link counts as lost.
constexpr uint32_t kStatusBodyPartLimit = 65536;

enum StatusMessageType : uint32_t {
  kStatusTypeClose = 6,    // the recorder closes the session
  kStatusTypeEvent = 8,    // reported to the host only in network playback
  kStatusTypeRecord = 9,   // DvrStatusRecord body
  kStatusTypeLogo = 79,    // len1 is the logo channel mask
};

struct DvrStatusRecord {
  uint16_t sensor_mask;
  uint16_t alarm_mask;
  uint16_t video_present_mask;
  uint16_t motion_mask;
  uint16_t recording_mask;
  uint16_t unused10;
  uint32_t status_value;
  uint8_t unused16[8];
};

struct StatusMessageHeader {
  uint32_t type;
  uint32_t len1;
  uint32_t len2;
};

// One complete message. record is filled for type 9 only (zero beyond a short first part).
struct StatusMessage {
  StatusMessageHeader header;
  DvrStatusRecord record;
};

struct StatusNotice {
  uint32_t code;   // CtlSockNotifyCode (control/core/notify_codes.h)
  uint32_t value;  // lParam
};

// At most six changed fields and the record notice.
constexpr size_t kMaxStatusNotices = 7;

bool DecodeStatusHeader(const uint8_t* data, size_t length, StatusMessageHeader* header);
size_t EncodeStatusHeader(const StatusMessageHeader& header, uint8_t* out, size_t out_size);
// Up to 24 bytes of a first body part; missing bytes stay 0.
DvrStatusRecord DecodeStatusRecord(const uint8_t* data, size_t length);
size_t EncodeStatusRecord(const DvrStatusRecord& record, uint8_t* out, size_t out_size);

// The keep-alive: 12 zero bytes.
size_t EncodeKeepAlive(uint8_t* out, size_t out_size);

enum class StatusParseResult {
  NeedMore,  // every byte given was taken; the message is not complete yet
  Message,   // one message is complete (bytes after it were not taken)
  LinkLost,  // an announced body part exceeds the bound; nothing more is parsed until Reset
};

class StatusStreamParser {
 public:
  StatusStreamParser() { Reset(); }
  void Reset();

  // Takes bytes up to the end of the next message. *used tells how many were taken; call again
  // with the rest after a Message.
  StatusParseResult Feed(const uint8_t* data, size_t length, size_t* used, StatusMessage* message);

 private:
  enum class Stage { Header, FirstPart, SecondPart, Failed };

  Stage stage_;
  uint8_t header_bytes_[kStatusHeaderSize];
  size_t header_fill_;
  StatusMessageHeader header_;
  uint8_t record_bytes_[kStatusRecordSize];
  uint32_t part_left_;  // bytes of the current body part still to come
  uint32_t part_fill_;  // bytes of the first part taken so far
};

// Turns one message into notices, comparing a status record with the kept one (which it then
// replaces). Returns how many notices were written to out (0 for types without a notice).
// Order of the change notices: status value, alarm, recording, sensor, motion, video present.
size_t StatusMessageNotices(const StatusMessage& message, DvrStatusRecord* kept,
                            StatusNotice (&out)[kMaxStatusNotices]);

}  // namespace vesmira
