/*
 * Turns the command line into a SimOptions, one argument at a time, and stops at the first bad
 * one. Small parsers for numbers, pairs and times do the conversion; lambdas in parse_options add
 * the option's name to their error messages. The specific messages are only set while error is
 * still empty, so the caller must pass in an empty string and the first cause wins. After a
 * failure the options are partly filled and should not be used.
 */
#include "tools/simulator/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vsim {

const char* const kUsage =
    "usage: vesmira-sim [--port N] [--port-file F] [--log F] [--control F] [--time-limit S]\n"
    "                   [--video-channels N] [--audio-channels N] [--password P] [--version TEXT] [--model TEXT]\n"
    "                   [--sensors N] [--relays N] [--login-reply CODE] [--refuse-login [CODE]]\n"
    "                   [--wrong-password-reply CODE] [--playback-reply V] [--ptz-reply V]\n"
    "                   [--backup-channels-reply V] [--record-date-reply V]\n"
    "                   [--storage-limits A,B] [--dls A,B]\n"
    "                   [--h264 FILE] [--keep-start-codes] [--mpeg4 FILE] [--audio FILE] [--mpeg4-mask M]\n"
    "                   [--fps F] [--packet-payload N] [--audio-chunk N] [--audio-ext 0|4|8|12]\n"
    "                   [--search-seconds S] [--search-speed X] [--search-audio-bits] [--misstamp FRAME,SECONDS]\n"
    "                   [--stall] [--refuse-after N] [--refuse-for S] [--drop-at WHEN] [--bad-packets] [--bad-first S] [--bad-every S]\n"
    "                   [--at WHEN:COMMAND]...\n";

// Base 0 picks the notation from the prefix, so "0x10" is 16 and "010" is octal 8. The value is
// written only on success.
bool parse_u32(const std::string& text, uint32_t& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  // Negative text is handled apart because strtoull would accept it and wrap. "-1" becomes
  // 0xFFFFFFFF, and the lowest value taken is -2147483648.
  if (text[0] == '-') {
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno || *end || v < -2147483648LL) return false;
    value = uint32_t(int32_t(v));
    return true;
  }
  unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  // A character left over after the number makes the text invalid, as does a value above 32 bits.
  if (errno || *end || v > 0xFFFFFFFFull) return false;
  value = uint32_t(v);
  return true;
}

static bool parse_double(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  // The comparison turns down negative numbers and also NaN. Unlike parse_u32, this overwrites
  // value even when it fails.
  return !errno && *end == 0 && value >= 0;
}

// Splits at the first comma. "1,2,3" fails because parse_u32 finds a comma left over in "2,3";
// out[0] may have been written by then.
static bool parse_pair(const std::string& text, uint32_t out[2]) {
  size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  return parse_u32(text.substr(0, comma), out[0]) && parse_u32(text.substr(comma + 1), out[1]);
}

bool parse_when(const std::string& text, ScheduledCommand& when) {
  std::string t = text;
  // Set on every call, so a struct that is used again does not keep an earlier "login+".
  when.after_login = false;
  if (t.rfind("login+", 0) == 0) {
    when.after_login = true;
    t = t.substr(6);
  }
  double scale = 1000;
  // "ms" has to be tested before "s": "250ms" also ends in s and would leave "250m", which is no
  // number. Text without a unit is in seconds.
  if (t.size() > 2 && t.compare(t.size() - 2, 2, "ms") == 0) {
    scale = 1;
    t.resize(t.size() - 2);
  } else if (!t.empty() && t.back() == 's') {
    t.pop_back();
  }
  double v;
  if (!parse_double(t, v)) return false;
  // Adding 0.5 rounds to the nearest millisecond: "1.5" gives 1500 and "0.0004" gives 0.
  when.at_ms = uint64_t(v * scale + 0.5);
  return true;
}

bool parse_options(int argc, char** argv, SimOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Moves i on to the value, so the main loop does not take it for an option. The value may
    // itself begin with dashes.
    auto need = [&](std::string& v) {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return false;
      }
      v = argv[++i];
      return true;
    };
    std::string v;
    auto u32 = [&](uint32_t& out) {
      if (!need(v)) return false;
      if (!parse_u32(v, out)) {
        error = "bad value for " + a + ": " + v;
        return false;
      }
      return true;
    };
    auto dbl = [&](double& out) {
      if (!need(v)) return false;
      if (!parse_double(v, out)) {
        error = "bad value for " + a + ": " + v;
        return false;
      }
      return true;
    };
    auto text = [&](std::string& out) { return need(out); };
    // Durations take the units of WHEN ("2", "2s", "250ms"), never "login+".
    auto dur = [&](double& out) {
      ScheduledCommand w;
      if (!need(v)) return false;
      if (!parse_when(v, w) || w.after_login) {
        error = "bad duration for " + a + ": " + v;
        return false;
      }
      out = double(w.at_ms) / 1000.0;
      return true;
    };
    bool ok = true;
    uint32_t tmp = 0;
    if (a == "--port") {
      // The server also listens on the port after this one, so 65535 is out. Port 0 lets the
      // system choose.
      ok = u32(tmp) && tmp <= 65534;
      o.port = int(tmp);
      if (!ok && error.empty()) error = "--port must be 0..65534";
    } else if (a == "--port-file") ok = text(o.port_file);
    else if (a == "--log") ok = text(o.log_file);
    else if (a == "--control") ok = text(o.control_file);
    else if (a == "--time-limit") ok = dur(o.time_limit_s);
    else if (a == "--video-channels") ok = u32(o.video_channels);
    else if (a == "--audio-channels") ok = u32(o.audio_channels);
    else if (a == "--password") ok = text(o.password);
    else if (a == "--version") ok = text(o.version);
    else if (a == "--model") ok = text(o.model);
    else if (a == "--sensors") ok = u32(o.sensors);
    else if (a == "--relays") ok = u32(o.relays);
    else if (a == "--login-reply") ok = u32(o.login_reply);
    else if (a == "--refuse-login") {
      o.refuse_login = true;
      // The code is optional: an argument that begins with "--" is left for the next round and the
      // default reply stays. "-1" has a single dash and is taken as the code.
      if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) ok = u32(o.refuse_login_code);
    } else if (a == "--wrong-password-reply") ok = u32(o.wrong_password_reply);
    else if (a == "--playback-reply") ok = u32(o.playback_reply);
    else if (a == "--ptz-reply") ok = u32(o.pan_tilt_reply);
    else if (a == "--backup-channels-reply") ok = u32(o.backup_channels_reply);
    else if (a == "--record-date-reply") ok = u32(o.record_date_reply);
    else if (a == "--storage-limits") {
      ok = need(v) && parse_pair(v, o.storage_limits);
      if (!ok && error.empty()) error = "--storage-limits needs A,B";
    } else if (a == "--dls") {
      ok = need(v) && parse_pair(v, o.dls_values);
      if (!ok && error.empty()) error = "--dls needs A,B";
    } else if (a == "--h264") ok = text(o.h264_file);
    else if (a == "--keep-start-codes") o.keep_start_codes = true;
    else if (a == "--mpeg4") ok = text(o.mpeg4_file);
    else if (a == "--audio") ok = text(o.audio_file);
    else if (a == "--mpeg4-mask") ok = u32(o.mpeg4_mask);
    else if (a == "--fps") {
      ok = dbl(o.fps) && o.fps > 0 && o.fps <= 240;
      o.fps_given = true;
      if (!ok && error.empty()) error = "--fps must be in (0, 240]";
    } else if (a == "--packet-payload") {
      // A start packet carries a 12-byte extension besides its payload, and both count towards the
      // 131072-byte size limit, which leaves 131060.
      ok = u32(o.packet_payload) && o.packet_payload >= 1 && o.packet_payload <= 131072 - 12;
      if (!ok && error.empty()) error = "--packet-payload must be 1..131060";
    } else if (a == "--audio-chunk") {
      // Audio runs at 8000 bytes a second, so the largest chunk holds one second.
      ok = u32(o.audio_chunk) && o.audio_chunk >= 1 && o.audio_chunk <= 8000;
      if (!ok && error.empty()) error = "--audio-chunk must be 1..8000";
    } else if (a == "--audio-ext") {
      ok = u32(o.audio_ext) && (o.audio_ext == 0 || o.audio_ext == 4 || o.audio_ext == 8 ||
                                o.audio_ext == 12);
      if (!ok && error.empty()) error = "--audio-ext must be 0, 4, 8 or 12";
    } else if (a == "--search-seconds") ok = dur(o.search_seconds);
    else if (a == "--search-speed") {
      ok = dbl(o.search_speed) && o.search_speed > 0;
      if (!ok && error.empty()) error = "--search-speed must be above 0";
    } else if (a == "--search-audio-bits") o.search_audio_bits = true;
    else if (a == "--misstamp") {
      uint32_t pair[2] = {0, 0};
      ok = need(v) && parse_pair(v, pair);
      if (!ok && error.empty()) error = "--misstamp needs FRAME,SECONDS";
      o.misstamp = ok;
      o.misstamp_frame = pair[0];
      // A negative second number is kept as its 32-bit pattern: "10,-3600" stores 0xFFFFF1F0,
      // which takes an hour off the time of frame 10.
      o.misstamp_seconds = pair[1];
    } else if (a == "--stall") o.stall = true;
    else if (a == "--refuse-after") ok = u32(o.refuse_after);
    else if (a == "--refuse-for") ok = dur(o.refuse_for_s);
    else if (a == "--bad-packets") o.bad_packets = true;
    else if (a == "--bad-first") ok = dur(o.bad_first_s);
    else if (a == "--bad-every") ok = dur(o.bad_every_s);
    else if (a == "--drop-at") {
      // Shorthand for --at with the command "drop"; both feed the same schedule.
      ScheduledCommand c;
      ok = need(v) && parse_when(v, c);
      if (!ok && error.empty()) error = "bad time for --drop-at: " + v;
      c.command = "drop";
      o.schedule.push_back(c);
    } else if (a == "--at") {
      ScheduledCommand c;
      ok = need(v);
      // Only the first colon separates, so the command may contain more of them. "login+2s:drop"
      // gives a time of 2000 ms after the login and the command "drop".
      size_t colon = v.find(':');
      if (ok && (colon == std::string::npos || !parse_when(v.substr(0, colon), c))) ok = false;
      if (!ok && error.empty()) error = "--at needs WHEN:COMMAND, e.g. 3s:drop";
      if (ok) {
        c.command = v.substr(colon + 1);
        o.schedule.push_back(c);
      }
    } else if (a == "--help" || a == "-h") {
      // False with an empty error is how the caller tells a request for help from a bad option.
      error = "";
      return false;
    } else {
      error = "unknown option " + a;
      return false;
    }
    if (!ok) {
      if (error.empty()) error = "bad value for " + a;
      return false;
    }
  }
  // Checked after the loop, as the two counts may come in either order or not at all.
  if (o.video_channels > 255 || o.audio_channels > 255) {
    error = "channel counts must be 0..255";
    return false;
  }
  return true;
}

}  // namespace vsim
