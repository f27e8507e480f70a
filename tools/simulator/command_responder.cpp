#include "tools/simulator/command_responder.h"

#include <cstring>
#include <string>

#include "tools/simulator/le_wire.h"

namespace vsim {

size_t CommandResponder::request_size(const uint8_t* p, size_t n) {
  if (n < kCommandHeaderSize) return 0;
  return get_u16(p + 6) == kCmdLogin ? kCommandHeaderSize + kPasswordFieldSize : kCommandHeaderSize;
}

static std::vector<uint8_t> reply_u32(uint32_t v) {
  std::vector<uint8_t> r(4);
  put_u32(r.data(), v);
  return r;
}

// A fixed 20-byte ANSI field, NUL-padded; a longer text is cut so that a NUL remains.
static std::vector<uint8_t> reply_text20(const std::string& text) {
  std::vector<uint8_t> r(20, 0);
  std::memcpy(r.data(), text.data(), text.size() < 19 ? text.size() : 19);
  return r;
}

std::vector<uint8_t> build_record_map(uint32_t video_channels) {
  std::vector<uint8_t> map(size_t(video_channels) * kRecordMapEntries, 0);
  for (size_t e = 0; e < kRecordMapEntries; ++e) {
    uint32_t hour = uint32_t(e / 240), in_hour = uint32_t(e % 240);
    for (uint32_t n = 0; n < video_channels; ++n) {
      uint8_t b = 0;
      if (hour < 24 && (hour + n) % 4 != 3) b |= 0x01;
      if (hour < 24 && n % 2 == 0 && in_hour < 40) b |= 0x02;
      if (n == 0 && hour == 12 && in_hour < 20) b |= 0x80;
      if (n == 1 && hour == 13 && in_hour < 20) b |= 0x40;
      map[e * video_channels + n] = b;
    }
  }
  return map;
}

CommandOutcome CommandResponder::handle(const uint8_t* req, SetState& st) const {
  CommandOutcome out;
  const uint32_t p0 = get_u32(req);
  const uint16_t p1 = get_u16(req + 4);
  const uint16_t code = get_u16(req + 6);
  const uint32_t p2 = get_u32(req + 8);
  JsonLine& log = out.log;
  auto base = [&](const char* name) {
    log.str("req", name).num("cmd", code).num("p0", p0).num("p1", p1).num("p2", p2);
  };

  switch (code) {
    case kCmdLogin: {
      base("login");
      const uint8_t* field = req + kCommandHeaderSize;
      size_t len = 0;
      while (len < kPasswordFieldSize && field[len]) ++len;
      bool terminated = len < kPasswordFieldSize;
      bool padding_zero = true;
      for (size_t i = len; i < kPasswordFieldSize; ++i) padding_zero &= field[i] == 0;
      std::string given(reinterpret_cast<const char*>(field), len);
      std::string expected = opts_.password.substr(0, kPasswordFieldSize - 1);
      bool password_ok = opts_.password.empty() || given == expected;
      uint32_t account = p1 >= 32 ? p1 - 32u : 0u;
      uint32_t result = opts_.refuse_login ? opts_.refuse_login_code
                        : password_ok      ? opts_.login_reply
                                           : opts_.wrong_password_reply;
      // The password itself stays out of the log: only its shape and whether it matched.
      log.num("account", account)
          .num("password_len", int64_t(len))
          .boolean("password_terminated", terminated)
          .boolean("password_padding_zero", padding_zero)
          .boolean("password_ok", password_ok)
          .num("reply", int32_t(result));
      out.reply = reply_u32(result);
      if (result == 0 || result == 2) {
        st.logged_in = true;
        st.account = account;
        out.effects |= kEffectLogin;
      } else {
        st.logged_in = false;
      }
      break;
    }
    case kCmdSearchBackupOpen:
      base("search_backup_open");
      st.search_open = true;
      out.effects |= kEffectSearch;
      break;
    case kCmdLive:
      base("live");
      log.num("mask", p0);
      if (p0 != st.live_mask) out.effects |= kEffectLive;
      st.live_mask = p0;
      if (p0) {
        if (st.playback_mask) out.effects |= kEffectPlayback;
        st.playback_mask = 0;  // a recorder streams either live or playback
      }
      break;
    case kCmdPlayback: {
      base("playback");
      // 0xFFFFFFFF ends a search backup; it starts no playback stream.
      uint32_t mask = p0 == 0xFFFFFFFFu ? 0 : p0;
      log.num("mask", p0).num("reply", int32_t(opts_.playback_reply));
      out.reply = reply_u32(opts_.playback_reply);
      st.playback_mask = mask;
      out.effects |= kEffectPlayback;
      if (mask) {
        if (st.live_mask) out.effects |= kEffectLive;
        st.live_mask = 0;
      }
      break;
    }
    case kCmdVersion:
      base("version");
      log.str("reply", opts_.version.substr(0, 19));
      out.reply = reply_text20(opts_.version);
      break;
    case kCmdInfo: {
      base("info");
      log.num("video", opts_.video_channels).num("audio", opts_.audio_channels);
      // DvrInfo: dword 1 video channels, dword 2 audio channels; the others are not read.
      out.reply.assign(24, 0);
      put_u32(out.reply.data() + 4, opts_.video_channels);
      put_u32(out.reply.data() + 8, opts_.audio_channels);
      break;
    }
    case kCmdAlarmRelay:
      base("alarm_relay");
      log.num("value", p0);
      break;
    case kCmdPanTilt:
      base("pan_tilt");
      log.num("code", p0).num("channel", p1);
      break;
    case kCmdPanTiltAccount:
      base("pan_tilt_account");
      log.num("code", p0).num("channel", p1).num("account", p2).num("reply", int32_t(opts_.pan_tilt_reply));
      out.reply = reply_u32(opts_.pan_tilt_reply);
      break;
    case kCmdRecordDate:
      base("record_date");
      log.num("value", p0).num("reply", opts_.record_date_reply);
      out.reply = reply_u32(opts_.record_date_reply);
      break;
    case kCmdRecordMap: {
      base("record_map");
      // The reply size is this recorder's own channel count, whatever the request announces.
      uint32_t bytes = opts_.video_channels * uint32_t(kRecordMapEntries);
      log.num("day", p0).num("length", p2).num("reply_bytes", bytes);
      out.reply = build_record_map(opts_.video_channels);
      break;
    }
    case kCmdPlaybackTime:
      base("playback_time");
      log.num("time", p0);
      if (st.search_open) {
        st.search_time = p0;
        out.effects |= kEffectSearch;
      }
      st.playback_time = p0;
      out.effects |= kEffectPlayback;
      break;
    case kCmdPlaybackControl:
      base("playback_control");
      log.num("parameter", p0).num("mask", p1);
      st.playback_parameter = p0;
      break;
    case kCmdKeyFramesOnly:
      base("key_frames_only");
      log.num("on", p0);
      st.key_frames_only = p0 != 0;
      out.effects |= kEffectKeyOnly;
      break;
    case kCmdValue: {
      base("value");
      uint32_t v = 0;
      if (p1 >= 1 && p1 <= 2) v = opts_.storage_limits[p1 - 1];
      else if (p1 >= 3 && p1 <= 4) v = opts_.dls_values[p1 - 3];
      log.num("index", p1).num("reply", v);
      out.reply = reply_u32(v);
      break;
    }
    case kCmdBackupChannels:
      base("backup_channels");
      log.num("mask", p0).num("reply", int32_t(opts_.backup_channels_reply));
      out.reply = reply_u32(opts_.backup_channels_reply);
      st.search_mask = p0;
      if (p0 == 0) st.search_on = false;
      out.effects |= kEffectSearch;
      break;
    case kCmdBackupControl:
      base("backup_control");
      log.num("on", p0);
      st.search_on = p0 == 1;
      if (!st.search_on) st.search_open = false;
      out.effects |= kEffectSearch;
      break;
    case kCmdModel:
      base("model");
      log.str("reply", opts_.model.substr(0, 19));
      out.reply = reply_text20(opts_.model);
      break;
    case kCmdMaxSensor:
      base("max_sensor");
      log.num("reply", opts_.sensors & 0xFF);
      out.reply.assign(1, uint8_t(opts_.sensors));
      break;
    case kCmdMaxRelay:
      base("max_relay");
      log.num("reply", opts_.relays & 0xFF);
      out.reply.assign(1, uint8_t(opts_.relays));
      break;
    default:
      base("unknown");
      break;
  }
  return out;
}

}  // namespace vsim
