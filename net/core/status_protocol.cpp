/*
 * Converts status headers and records to and from little-endian bytes, cuts received bytes into
 * messages and turns a message into notices. The parser steps from header to first part to second
 * part and holds its position in members, so one message may take several Feed calls.
 * StatusMessageNotices then compares a finished record with the one the caller keeps between
 * messages.
 */
#include "net/core/status_protocol.h"

#include <algorithm>
#include <cstring>

#include "control/core/le_bytes.h"

namespace vesmira {

bool DecodeStatusHeader(const uint8_t* data, size_t length, StatusMessageHeader* header) {
  if (data == nullptr || length < kStatusHeaderSize) return false;
  header->type = LoadLe32(data);
  header->len1 = LoadLe32(data + 4);
  header->len2 = LoadLe32(data + 8);
  return true;
}

size_t EncodeStatusHeader(const StatusMessageHeader& header, uint8_t* out, size_t out_size) {
  if (out == nullptr || out_size < kStatusHeaderSize) return 0;
  StoreLe32(out, header.type);
  StoreLe32(out + 4, header.len1);
  StoreLe32(out + 8, header.len2);
  return kStatusHeaderSize;
}

DvrStatusRecord DecodeStatusRecord(const uint8_t* data, size_t length) {
  // The zeroed copy lets the loads below use fixed offsets for any input length: 6 bytes fill the
  // first three masks and the rest reads as 0.
  uint8_t b[kStatusRecordSize] = {};
  if (data != nullptr) std::memcpy(b, data, std::min(length, kStatusRecordSize));
  DvrStatusRecord r;
  r.sensor_mask = LoadLe16(b);
  r.alarm_mask = LoadLe16(b + 2);
  r.video_present_mask = LoadLe16(b + 4);
  r.motion_mask = LoadLe16(b + 6);
  r.recording_mask = LoadLe16(b + 8);
  r.unused10 = LoadLe16(b + 10);
  r.status_value = LoadLe32(b + 12);
  std::memcpy(r.unused16, b + 16, sizeof r.unused16);
  return r;
}

size_t EncodeStatusRecord(const DvrStatusRecord& r, uint8_t* out, size_t out_size) {
  if (out == nullptr || out_size < kStatusRecordSize) return 0;
  StoreLe16(out, r.sensor_mask);
  StoreLe16(out + 2, r.alarm_mask);
  StoreLe16(out + 4, r.video_present_mask);
  StoreLe16(out + 6, r.motion_mask);
  StoreLe16(out + 8, r.recording_mask);
  StoreLe16(out + 10, r.unused10);
  StoreLe32(out + 12, r.status_value);
  std::memcpy(out + 16, r.unused16, sizeof r.unused16);
  return kStatusRecordSize;
}

size_t EncodeKeepAlive(uint8_t* out, size_t out_size) {
  if (out == nullptr || out_size < kKeepAliveSize) return 0;
  std::memset(out, 0, kKeepAliveSize);
  return kKeepAliveSize;
}

// The only way out of Stage::Failed. The constructor relies on it to give the members their first
// values.
void StatusStreamParser::Reset() {
  stage_ = Stage::Header;
  std::memset(header_bytes_, 0, sizeof header_bytes_);
  header_fill_ = 0;
  header_ = StatusMessageHeader{0, 0, 0};
  std::memset(record_bytes_, 0, sizeof record_bytes_);
  part_left_ = 0;
  part_fill_ = 0;
}

StatusParseResult StatusStreamParser::Feed(const uint8_t* data, size_t length, size_t* used,
                                           StatusMessage* message) {
  static const uint8_t kNothing = 0;
  *used = 0;
  // Null input becomes an empty read at a valid address, because memcpy needs valid pointers even
  // for zero bytes.
  if (data == nullptr) {
    data = &kNothing;
    length = 0;
  }
  size_t pos = 0;
  // Each pass handles one stage. A part of length 0 needs no input, so a record header with len1
  // and len2 both 0 completes in the same call, with an all-zero record.
  for (;;) {
    switch (stage_) {
      case Stage::Failed:
        return StatusParseResult::LinkLost;

      case Stage::Header: {
        // If 5 header bytes came earlier, at most 7 are taken now.
        const size_t n = std::min(kStatusHeaderSize - header_fill_, length - pos);
        std::memcpy(header_bytes_ + header_fill_, data + pos, n);
        header_fill_ += n;
        pos += n;
        *used = pos;
        if (header_fill_ < kStatusHeaderSize) return StatusParseResult::NeedMore;
        DecodeStatusHeader(header_bytes_, kStatusHeaderSize, &header_);
        header_fill_ = 0;
        // For other types the message ends with the header, and the lengths are not body sizes: a
        // logo message carries its mask in len1. The stage stays Header for the next message.
        if (header_.type != kStatusTypeRecord) {
          message->header = header_;
          message->record = DecodeStatusRecord(nullptr, 0);
          return StatusParseResult::Message;
        }
        // Checked before any body byte is taken; a part of exactly 65536 still passes.
        if (header_.len1 > kStatusBodyPartLimit || header_.len2 > kStatusBodyPartLimit) {
          stage_ = Stage::Failed;
          return StatusParseResult::LinkLost;
        }
        // Clears the previous record, so a first part shorter than 24 bytes leaves zeros and not
        // old values.
        std::memset(record_bytes_, 0, sizeof record_bytes_);
        part_left_ = header_.len1;
        part_fill_ = 0;
        stage_ = Stage::FirstPart;
        break;
      }

      case Stage::FirstPart: {
        const size_t n = std::min<size_t>(part_left_, length - pos);
        // Only the first 24 bytes are stored, but part_fill_ counts all of them. With len1 30
        // arriving as 20 and 10 bytes, the second pass keeps 4 and drops 6.
        if (part_fill_ < kStatusRecordSize) {
          const size_t keep = std::min(n, kStatusRecordSize - part_fill_);
          std::memcpy(record_bytes_ + part_fill_, data + pos, keep);
        }
        part_fill_ += static_cast<uint32_t>(n);
        part_left_ -= static_cast<uint32_t>(n);
        pos += n;
        *used = pos;
        if (part_left_ > 0) return StatusParseResult::NeedMore;
        part_left_ = header_.len2;
        stage_ = Stage::SecondPart;
        break;
      }

      case Stage::SecondPart: {
        const size_t n = std::min<size_t>(part_left_, length - pos);
        part_left_ -= static_cast<uint32_t>(n);
        pos += n;
        *used = pos;
        if (part_left_ > 0) return StatusParseResult::NeedMore;
        message->header = header_;
        // part_fill_ can exceed the record size after a long first part, so it is capped here.
        message->record = DecodeStatusRecord(record_bytes_, std::min<size_t>(part_fill_, kStatusRecordSize));
        stage_ = Stage::Header;
        return StatusParseResult::Message;
      }
    }
  }
}

size_t StatusMessageNotices(const StatusMessage& message, DvrStatusRecord* kept,
                            StatusNotice (&out)[kMaxStatusNotices]) {
  size_t n = 0;
  // Types other than the record return before kept is touched, so the next record is still
  // compared with the last one received.
  switch (message.header.type) {
    case kStatusTypeClose:
      out[n++] = {kCtlRecorderBye, 0};
      return n;
    case kStatusTypeEvent:
      out[n++] = {kCtlPlaybackEnd, 0};
      return n;
    case kStatusTypeLogo:
      out[n++] = {kCtlLogoMask, message.header.len1};
      return n;
    case kStatusTypeRecord:
      break;
    default:
      return 0;
  }
  const DvrStatusRecord& r = message.record;
  // All comparisons must run before kept is overwritten. The unused fields are stored but not
  // compared, so a change in them alone gives just the final notice.
  if (r.status_value != kept->status_value) out[n++] = {kCtlStatusValue, r.status_value};
  if (r.alarm_mask != kept->alarm_mask) out[n++] = {kCtlAlarm, r.alarm_mask};
  if (r.recording_mask != kept->recording_mask) out[n++] = {kCtlRecording, r.recording_mask};
  if (r.sensor_mask != kept->sensor_mask) out[n++] = {kCtlSensor, r.sensor_mask};
  if (r.motion_mask != kept->motion_mask) out[n++] = {kCtlMotion, r.motion_mask};
  if (r.video_present_mask != kept->video_present_mask)
    out[n++] = {kCtlVideoPresent, r.video_present_mask};
  *kept = r;
  // Sent for every record, changed or not. With six changes before it this is the seventh entry,
  // which fills out exactly; another notice needs a larger kMaxStatusNotices.
  out[n++] = {kCtlRecordDone, 0};
  return n;
}

}  // namespace vesmira
