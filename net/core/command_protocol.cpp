/*
 * Translates between recorder commands and their bytes, keeping no state of its own. The Make
 * functions fill a CommandHeader through Header, and EncodeCommandHeader or EncodeLogin lays it
 * out for sending. CommandReplySize then tells how many bytes to collect before the matching
 * parser runs. The video count from ParseDvrInfo is needed afterwards to request, size and decode
 * a record map, whose masks CountRecordBits and BuildRecordCounts finally sum up.
 */
#include "net/core/command_protocol.h"

#include <cstring>

#include "control/core/le_bytes.h"

namespace vesmira {

namespace {

// The arguments put the command first, but the braces follow the struct's order, where command
// sits between p1 and p2.
CommandHeader Header(DvrCommand command, uint32_t p0, uint16_t p1, uint32_t p2) {
  return CommandHeader{p0, p1, static_cast<uint16_t>(command), p2};
}

}  // namespace

// Stores field by field, so neither host byte order nor struct padding reaches the wire.
// MakeLiveRequest(5) becomes 05 00 00 00, 00 00, 0F 00, 00 00 00 00: p0, p1, command 15, p2.
size_t EncodeCommandHeader(const CommandHeader& header, uint8_t* out, size_t out_size) {
  if (out == nullptr || out_size < kCommandHeaderSize) return 0;
  StoreLe32(out, header.p0);
  StoreLe16(out + 4, header.p1);
  StoreLe16(out + 6, header.command);
  StoreLe32(out + 8, header.p2);
  return kCommandHeaderSize;
}

// Reverses EncodeCommandHeader. The command number is not checked against DvrCommand, so callers
// can receive a value that names no enumerator.
bool DecodeCommandHeader(const uint8_t* data, size_t length, CommandHeader* header) {
  if (data == nullptr || length < kCommandHeaderSize) return false;
  header->p0 = LoadLe32(data);
  header->p1 = LoadLe16(data + 4);
  header->command = LoadLe16(data + 6);
  header->p2 = LoadLe32(data + 8);
  return true;
}

CommandHeader MakeLoginHeader(uint32_t user_account) {
  // Account 3 travels as 35; account 0 is kept apart so that it does not become 32.
  const uint16_t p1 = user_account == 0 ? 0 : static_cast<uint16_t>(user_account + 32);
  return Header(DvrCommand::Login, kPasswordFieldSize, p1, 0);
}

size_t EncodeLogin(const char* password_ansi, uint32_t user_account, uint8_t* out,
                   size_t out_size) {
  // The size of the whole login is checked first, so the header encoding below cannot fail and its
  // result can be ignored.
  if (out == nullptr || out_size < kLoginRequestSize) return 0;
  EncodeCommandHeader(MakeLoginHeader(user_account), out, out_size);
  uint8_t* field = out + kCommandHeaderSize;
  // The copy loop writes no terminator; this clearing supplies the NUL and the padding.
  std::memset(field, 0, kPasswordFieldSize);
  if (password_ansi != nullptr) {
    // The last index copied is 18, which leaves field[19] zero. The index is tested before the
    // password byte is read, so a longer password is never read past its 19th byte.
    for (size_t i = 0; i + 1 < kPasswordFieldSize && password_ansi[i] != '\0'; ++i)
      field[i] = static_cast<uint8_t>(password_ansi[i]);
  }
  return kLoginRequestSize;
}

CommandHeader MakeSearchBackupOpenRequest() { return Header(DvrCommand::SearchBackupOpen, 0, 0, 0); }
CommandHeader MakeLiveRequest(uint32_t mask) { return Header(DvrCommand::LiveRequest, mask, 0, 0); }
CommandHeader MakePlaybackRequest(uint32_t mask) {
  return Header(DvrCommand::PlaybackRequest, mask, 0, 0);
}
// p0 announces the expected reply size, here 20 bytes; the recorder information request does the
// same with 24.
CommandHeader MakeVersionRequest() {
  return Header(DvrCommand::Version, kVersionReplySize, 0, 0);
}
CommandHeader MakeRecorderInfoRequest() {
  return Header(DvrCommand::RecorderInfo, kDvrInfoReplySize, 0, 0);
}
CommandHeader MakeAlarmOrRelayRequest(uint32_t value) {
  return Header(DvrCommand::AlarmOrRelay, value, 3, 0);
}
CommandHeader MakePanTiltRequest(uint32_t code, uint32_t channel) {
  return Header(DvrCommand::PanTilt, code, static_cast<uint16_t>(channel), 0);
}
// The account goes into p2 as it is, without the 32 that the login adds.
CommandHeader MakePanTiltWithAccountRequest(uint32_t code, uint32_t channel,
                                            uint32_t user_account) {
  return Header(DvrCommand::PanTiltWithAccount, code, static_cast<uint16_t>(channel), user_account);
}
CommandHeader MakeRecordDateRequest(uint32_t date_value) {
  return Header(DvrCommand::RecordDate, date_value, 0, 0);
}
// For 4 channels p2 is 4 x 6000 = 24000. A count above 16 is clamped here, whereas
// CommandReplySize answers 0 for it, so an unchecked count would make request and expected reply
// disagree.
CommandHeader MakeRecordMapRequest(uint32_t day_value, uint32_t video_count) {
  if (video_count > kMaxDvrChannels) video_count = kMaxDvrChannels;
  return Header(DvrCommand::RecordMap, day_value, 1,
                video_count * static_cast<uint32_t>(kRecordMapEntries));
}
CommandHeader MakePlaybackTimeRequest(uint32_t unix_time) {
  return Header(DvrCommand::PlaybackTime, unix_time, 0, 0);
}
// The channel mask goes into p1, unlike the live and playback requests, which carry theirs in p0.
// With 4 video and 2 audio channels it is 0x3F.
CommandHeader MakePlaybackControlRequest(uint32_t parameter, uint32_t video_count,
                                         uint32_t audio_count) {
  return Header(DvrCommand::PlaybackControl, parameter,
                PlaybackChannelMask(video_count, audio_count), 0);
}
CommandHeader MakeKeyFramesOnlyRequest(bool on) {
  return Header(DvrCommand::KeyFramesOnly, on ? 1 : 0, 0, 0);
}
CommandHeader MakeStorageValueRequest(uint16_t index) {
  return Header(DvrCommand::StorageValue, 0, index, 0);
}
CommandHeader MakeSearchBackupChannelsRequest(uint32_t mask) {
  return Header(DvrCommand::SearchBackupChannels, mask, 0, 0);
}
CommandHeader MakeSearchBackupControlRequest(bool start) {
  return Header(DvrCommand::SearchBackupControl, start ? 1 : 0, 0xFFFF, 0);
}
CommandHeader MakeModelNameRequest() { return Header(DvrCommand::ModelName, 0, 0, 0); }
CommandHeader MakeSensorCountRequest() { return Header(DvrCommand::SensorCount, 0, 0, 0); }
CommandHeader MakeRelayCountRequest() { return Header(DvrCommand::RelayCount, 0, 0, 0); }

uint16_t PlaybackChannelMask(uint32_t video_count, uint32_t audio_count) {
  // Counts are u32 from the recorder: add in 64 bits so a sum cannot wrap to a small mask.
  const uint64_t bits = static_cast<uint64_t>(video_count) + audio_count;
  // From 16 bits on the mask is full; returning here also keeps the shift below within the width
  // of its type.
  if (bits >= 16) return 0xFFFF;
  return static_cast<uint16_t>((1u << bits) - 1u);
}

// Replies have no header to resynchronise on, so a size that differs from what the recorder sends
// would make later replies be read from the wrong byte. PanTilt expects nothing back, while
// PanTiltWithAccount waits for a 4-byte result.
size_t CommandReplySize(DvrCommand command, uint32_t video_count) {
  switch (command) {
    case DvrCommand::Login:
    case DvrCommand::PlaybackRequest:
    case DvrCommand::PanTiltWithAccount:
    case DvrCommand::RecordDate:
    case DvrCommand::StorageValue:
    case DvrCommand::SearchBackupChannels:
      return kResultReplySize;
    case DvrCommand::Version:
      return kVersionReplySize;
    case DvrCommand::RecorderInfo:
      return kDvrInfoReplySize;
    case DvrCommand::ModelName:
      return kModelNameReplySize;
    case DvrCommand::SensorCount:
    case DvrCommand::RelayCount:
      return kCountReplySize;
    case DvrCommand::RecordMap:
      return video_count > kMaxDvrChannels ? 0 : video_count * kRecordMapEntries;
    default:
      return 0;
  }
}

bool ParseResultReply(const uint8_t* data, size_t length, uint32_t* value) {
  if (data == nullptr || length < kResultReplySize) return false;
  *value = LoadLe32(data);
  return true;
}

bool ParseCountReply(const uint8_t* data, size_t length, uint8_t* value) {
  if (data == nullptr || length < kCountReplySize) return false;
  *value = data[0];
  return true;
}

DvrInfoResult ParseDvrInfo(const uint8_t* data, size_t length, DvrInfo* info) {
  if (data == nullptr || length < kDvrInfoReplySize) return DvrInfoResult::Short;
  // Parsing goes into a local copy, which reaches the caller only after both channel counts pass;
  // a rejected block leaves the previous one intact.
  DvrInfo parsed;
  parsed.word0 = LoadLe32(data);
  parsed.video_channels = LoadLe32(data + 4);
  parsed.audio_channels = LoadLe32(data + 8);
  parsed.word3 = LoadLe32(data + 12);
  parsed.word4 = LoadLe32(data + 16);
  parsed.word5 = LoadLe32(data + 20);
  if (parsed.video_channels > kMaxDvrChannels || parsed.audio_channels > kMaxDvrChannels)
    return DvrInfoResult::BadChannelCount;
  *info = parsed;
  return DvrInfoResult::Ok;
}

bool ParseVersionReply(const uint8_t* data, size_t length, char (&text)[kVersionTextSize]) {
  if (data == nullptr || length < kVersionReplySize) return false;
  std::memset(text, 0, sizeof text);
  // Stopping at index 18 keeps the last byte zero even when the reply has no NUL.
  for (size_t i = 0; i + 1 < kVersionTextSize && data[i] != 0; ++i)
    text[i] = static_cast<char>(data[i]);
  return true;
}

bool ParseModelNameReply(const uint8_t* data, size_t length, char (&field)[kModelNameFieldSize]) {
  if (data == nullptr || length < kModelNameReplySize) return false;
  std::memset(field, 0, sizeof field);
  std::memcpy(field, data, kModelNameReplySize);
  return true;
}

// Reads one byte per channel. Either of the two low bits sets the channel's own bit, while bits 7
// and 6 are merged over the channels into bits 31 and 30. Bytes 01 00 82 give bits 0 and 2 plus
// bit 31: 0x80000005. The limit of 16 channels keeps channel bits clear of those two flags.
uint32_t RecordMapEntryMask(const uint8_t* entry, uint32_t video_count) {
  uint32_t mask = 0;
  for (uint32_t n = 0; n < video_count && n < kMaxDvrChannels; ++n) {
    const uint8_t b = entry[n];
    if (b & 0x03) mask |= 1u << n;
    if (b & 0x80) mask |= kRecordMapBit31;
    if (b & 0x40) mask |= kRecordMapBit30;
  }
  return mask;
}

bool BuildRecordMap(const uint8_t* data, size_t length, uint32_t video_count,
                    uint32_t (&map)[kRecordMapEntries]) {
  if (video_count > kMaxDvrChannels) return false;
  const size_t need = static_cast<size_t>(video_count) * kRecordMapEntries;
  // With no video channels nothing is needed, so null data is accepted.
  if (need > 0 && (data == nullptr || length < need)) return false;
  // Entries lie back to back, video_count bytes each: with 4 channels, entry 2 starts at byte 8.
  for (size_t e = 0; e < kRecordMapEntries; ++e)
    map[e] = video_count == 0 ? 0 : RecordMapEntryMask(data + e * video_count, video_count);
  return true;
}

uint32_t CountRecordBits(const uint32_t (&map)[kRecordMapEntries], uint32_t channel, uint32_t hour,
                         uint32_t tenth) {
  if (channel >= kRecordCountChannels || hour >= kRecordCountHours || tenth >= kRecordCountTenths)
    return 0;
  // A tenth of an hour is 6 minutes, or 24 entries of 15 seconds. Hour 13, tenth 5 starts at (130
  // + 5) x 24 = 3240. The last tenth of hour 23 ends before entry 5760, inside the map.
  const size_t first = (static_cast<size_t>(hour) * kRecordCountTenths + tenth) * kEntriesPerTenth;
  const uint32_t bit = 1u << channel;
  uint32_t count = 0;
  for (size_t e = first; e < first + kEntriesPerTenth; ++e)
    if (map[e] & bit) ++count;
  return count;
}

// The value for a channel, hour and tenth lands at channel x 240 + hour x 10 + tenth; channel 2,
// hour 3, tenth 4 is element 514.
void BuildRecordCounts(const uint32_t (&map)[kRecordMapEntries],
                       uint32_t (&counts)[kRecordCountValues]) {
  size_t i = 0;
  for (uint32_t ch = 0; ch < kRecordCountChannels; ++ch)
    for (uint32_t hour = 0; hour < kRecordCountHours; ++hour)
      for (uint32_t tenth = 0; tenth < kRecordCountTenths; ++tenth)
        counts[i++] = CountRecordBits(map, ch, hour, tenth);
}

}  // namespace vesmira
