// Recorder command protocol: request encoders and fixed-size reply parsers.
//
// Every request is one 12-byte CommandHeader (the login alone is followed by a 20-byte password
// field). Replies carry no header: the requester knows how many bytes each command answers with.
// Everything is little-endian. Encoders write into caller buffers of an explicit size and return the
// bytes written (0 when the buffer is too small); parsers take (data, length) and fail without
// touching their output when the input is short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace vesmira {

enum class DvrCommand : uint16_t {
  Login = 12,
  SearchBackupOpen = 13,
  LiveRequest = 15,
  PlaybackRequest = 24,
  Version = 25,
  RecorderInfo = 30,
  AlarmOrRelay = 31,
  PanTilt = 35,
  PanTiltWithAccount = 37,
  RecordDate = 40,
  RecordMap = 41,
  PlaybackTime = 42,
  PlaybackControl = 43,
  KeyFramesOnly = 50,
  StorageValue = 60,
  SearchBackupChannels = 61,
  SearchBackupControl = 62,
  ModelName = 70,
  SensorCount = 71,
  RelayCount = 72,
};

struct CommandHeader {
  uint32_t p0;
  uint16_t p1;
  uint16_t command;  // DvrCommand
  uint32_t p2;
};

constexpr size_t kCommandHeaderSize = 12;
constexpr size_t kPasswordFieldSize = 20;
constexpr size_t kLoginRequestSize = kCommandHeaderSize + kPasswordFieldSize;  // 32

// Fixed reply sizes.
constexpr size_t kResultReplySize = 4;      // login, playback, pan/tilt with account, 40, 60, 61
constexpr size_t kVersionReplySize = 20;
constexpr size_t kDvrInfoReplySize = 24;
constexpr size_t kModelNameReplySize = 20;
constexpr size_t kCountReplySize = 1;       // sensors, relays

// A recorder has at most 16 video and 16 audio channels; anything else is a failed login.
constexpr uint32_t kMaxDvrChannels = 16;

// Record map: one entry per 15 seconds of a 25-hour day.
constexpr size_t kRecordMapEntries = 6000;
constexpr size_t kRecordCountChannels = 16;
constexpr size_t kRecordCountHours = 24;
constexpr size_t kRecordCountTenths = 10;
constexpr size_t kRecordCountValues = kRecordCountChannels * kRecordCountHours * kRecordCountTenths;
constexpr size_t kEntriesPerTenth = 24;

constexpr uint32_t kRecordMapBit30 = 0x40000000u;  // some channel's byte has bit 6
constexpr uint32_t kRecordMapBit31 = 0x80000000u;  // some channel's byte has bit 7

// Indexes of the storage / daylight-saving query (command 60).
constexpr uint16_t kStorageLimitFirst = 1;
constexpr uint16_t kStorageLimitSecond = 2;
constexpr uint16_t kDaylightSavingFirst = 3;
constexpr uint16_t kDaylightSavingSecond = 4;

// ---- Request headers -------------------------------------------------------------------------

size_t EncodeCommandHeader(const CommandHeader& header, uint8_t* out, size_t out_size);
bool DecodeCommandHeader(const uint8_t* data, size_t length, CommandHeader* header);

// P1 of the login: user account + 32, or 0 for a login without account (account 0).
CommandHeader MakeLoginHeader(uint32_t user_account);
// The 32-byte login: header then the password field. At most 19 password bytes go out, followed by
// a NUL; the rest of the field is zero. A null password is empty. Reads at most 19 bytes of it.
size_t EncodeLogin(const char* password_ansi, uint32_t user_account, uint8_t* out, size_t out_size);

CommandHeader MakeSearchBackupOpenRequest();
CommandHeader MakeLiveRequest(uint32_t channel_mask);
CommandHeader MakePlaybackRequest(uint32_t channel_mask);
CommandHeader MakeVersionRequest();
CommandHeader MakeRecorderInfoRequest();
CommandHeader MakeAlarmOrRelayRequest(uint32_t value);
CommandHeader MakePanTiltRequest(uint32_t code, uint32_t channel);
CommandHeader MakePanTiltWithAccountRequest(uint32_t code, uint32_t channel, uint32_t user_account);
CommandHeader MakeRecordDateRequest(uint32_t date_value);
// P2 (and the reply) is video count x 6000 bytes; the count must already be checked (0..16).
CommandHeader MakeRecordMapRequest(uint32_t day_value, uint32_t video_count);
CommandHeader MakePlaybackTimeRequest(uint32_t unix_time);
CommandHeader MakePlaybackControlRequest(uint32_t parameter, uint32_t video_count,
                                         uint32_t audio_count);
CommandHeader MakeKeyFramesOnlyRequest(bool on);
CommandHeader MakeStorageValueRequest(uint16_t index);
CommandHeader MakeSearchBackupChannelsRequest(uint32_t channel_mask);
CommandHeader MakeSearchBackupControlRequest(bool start);
CommandHeader MakeModelNameRequest();
CommandHeader MakeSensorCountRequest();
CommandHeader MakeRelayCountRequest();

// Bits 0 .. video + audio - 1, cut to 16 bits (never a shift of 32 or more).
uint16_t PlaybackChannelMask(uint32_t video_count, uint32_t audio_count);

// Reply size the recorder answers a command with; 0 for commands without a reply. The record map's
// size depends on the video channel count (checked by the caller, 0..16).
size_t CommandReplySize(DvrCommand command, uint32_t video_count);

// ---- Replies -----------------------------------------------------------------------------------

bool ParseResultReply(const uint8_t* data, size_t length, uint32_t* value);
bool ParseCountReply(const uint8_t* data, size_t length, uint8_t* value);

// The recorder's information block (reply of command 30): six u32. Only the channel counts are read.
struct DvrInfo {
  uint32_t word0;
  uint32_t video_channels;
  uint32_t audio_channels;
  uint32_t word3;
  uint32_t word4;
  uint32_t word5;
};

enum class DvrInfoResult { Ok, Short, BadChannelCount };
// Fails (output untouched) on short input or on a channel count outside 0..16.
DvrInfoResult ParseDvrInfo(const uint8_t* data, size_t length, DvrInfo* info);

// Version text: the 20-byte reply up to its first NUL, at most 19 characters, always terminated.
constexpr size_t kVersionTextSize = 20;
bool ParseVersionReply(const uint8_t* data, size_t length, char (&text)[kVersionTextSize]);

// Model name: the 20 reply bytes copied unchanged into a cleared 260-byte field, so the text is
// always terminated within the field.
constexpr size_t kModelNameFieldSize = 260;
bool ParseModelNameReply(const uint8_t* data, size_t length, char (&field)[kModelNameFieldSize]);

// Record map: 6000 entries of one byte per video channel -> 6000 masks. Fails on a count above 16 or
// a reply shorter than video count x 6000. A count of 0 gives an all-zero map.
bool BuildRecordMap(const uint8_t* data, size_t length, uint32_t video_count,
                    uint32_t (&map)[kRecordMapEntries]);
uint32_t RecordMapEntryMask(const uint8_t* entry, uint32_t video_count);

// Number of the 24 entries of (hour, tenth) whose bit for the channel is set (0..24); 0 for a channel,
// hour or tenth out of range. Only the first 24 hours of the map are counted.
uint32_t CountRecordBits(const uint32_t (&map)[kRecordMapEntries], uint32_t channel, uint32_t hour,
                         uint32_t tenth);
// RecordCounts [16][24][10], channel outermost.
void BuildRecordCounts(const uint32_t (&map)[kRecordMapEntries],
                       uint32_t (&counts)[kRecordCountValues]);

// ---- Version gates of the login sequences ------------------------------------------------------

// Compares code units as unsigned values, like a wide-character string compare in code order.
template <class Ch>
int CompareVersionText(const Ch* text, const char* reference) {
  using U = typename std::make_unsigned<Ch>::type;
  for (size_t i = 0;; ++i) {
    const uint32_t a = static_cast<U>(text[i]);
    const uint32_t b = static_cast<unsigned char>(reference[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

// Login without account: details (model, sensors, relays) only for exactly "v5.0".
template <class Ch>
bool VersionWantsDetailsPlainLogin(const Ch* text) {
  return CompareVersionText(text, "v5.0") == 0;
}
// Login with account: details for every version text that sorts at or after "v5.0".
template <class Ch>
bool VersionWantsDetailsAccountLogin(const Ch* text) {
  return CompareVersionText(text, "v5.0") >= 0;
}

}  // namespace vesmira
