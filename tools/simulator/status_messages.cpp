/*
 * Turns one text control line into the raw bytes of a status message. The first word picks the
 * message, the rest are its arguments, and each form ends in the shared three-field header
 * builder; only the record form appends a body. Nothing is kept between calls, and a failed parse
 * sets the error text and leaves the output bytes untouched.
 */
#include "tools/simulator/status_messages.h"

#include <sstream>

#include "tools/simulator/le_wire.h"
#include "tools/simulator/sim_options.h"

namespace vsim {

std::vector<uint8_t> build_status_header(uint32_t type, uint32_t len1, uint32_t len2) {
  std::vector<uint8_t> out;
  append_u32(out, type);
  append_u32(out, len1);
  append_u32(out, len2);
  return out;
}

// Bytes 10-11 and 16-23 of the record stay zero. With len1=8 the body ends after motion; with
// len1=30 six zero bytes follow the record.
std::vector<uint8_t> build_status_record(const StatusRecordFields& f) {
  uint8_t rec[24] = {};
  put_u16(rec + 0, f.sensor);
  put_u16(rec + 2, f.alarm);
  put_u16(rec + 4, f.video);
  put_u16(rec + 6, f.motion);
  put_u16(rec + 8, f.record);
  put_u32(rec + 12, f.value);
  std::vector<uint8_t> out = build_status_header(9, f.len1, f.len2);
  for (uint32_t i = 0; i < f.len1; ++i) out.push_back(i < 24 ? rec[i] : 0);
  out.insert(out.end(), f.len2, 0);
  return out;
}

bool build_status_message(const std::string& line, std::vector<uint8_t>& bytes, std::string& error) {
  std::istringstream in(line);
  std::string verb;
  in >> verb;
  std::vector<std::string> args;
  for (std::string a; in >> a;) args.push_back(a);
  uint32_t v[3] = {};
  if (verb == "status9") {
    StatusRecordFields f;
    for (const std::string& a : args) {
      size_t eq = a.find('=');
      uint32_t n = 0;
      if (eq == std::string::npos || !parse_u32(a.substr(eq + 1), n)) {
        error = "status9 wants key=value fields, got " + a;
        return false;
      }
      std::string k = a.substr(0, eq);
      if (k == "sensor") f.sensor = uint16_t(n);
      else if (k == "alarm") f.alarm = uint16_t(n);
      else if (k == "video") f.video = uint16_t(n);
      else if (k == "motion") f.motion = uint16_t(n);
      else if (k == "record") f.record = uint16_t(n);
      else if (k == "value") f.value = n;
      else if (k == "len1" && n <= 65536) f.len1 = n;
      else if (k == "len2" && n <= 65536) f.len2 = n;
      else {
        // A len1 or len2 above 65536 also lands here, because the limit is part of the key match;
        // it bounds the padding one line can request.
        error = "unknown status9 field " + a;
        return false;
      }
    }
    bytes = build_status_record(f);
    return true;
  }
  if (verb == "msg6" || verb == "msg8") {
    bytes = build_status_header(verb == "msg6" ? 6 : 8, 0, 0);
    return true;
  }
  if (verb == "msg79") {
    if (args.size() != 1 || !parse_u32(args[0], v[0])) {
      error = "msg79 wants the logo channel mask";
      return false;
    }
    // The mask travels in the first length slot and no body follows: "msg79 0x3" gives 79, 3, 0.
    bytes = build_status_header(79, v[0], 0);
    return true;
  }
  if (verb == "msg") {
    if (args.size() != 3 || !parse_u32(args[0], v[0]) || !parse_u32(args[1], v[1]) ||
        !parse_u32(args[2], v[2])) {
      error = "msg wants TYPE LEN1 LEN2";
      return false;
    }
    // Sends the 12 header bytes alone, whatever lengths they state.
    bytes = build_status_header(v[0], v[1], v[2]);
    return true;
  }
  error = "not a status message: " + verb;
  return false;
}

}  // namespace vsim
