/*
 * Builds log records in two steps: a JsonLine gathers its fields as ready-made JSON text, and
 * EventLog::write adds the time, the connection and the closing brace.
 */
#include "tools/simulator/json_line.h"

namespace vsim {

std::string json_escape(const std::string& text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    }
  }
  return out;
}

void JsonLine::key(const char* k) {
  // The leading comma is valid because write() puts "t" and "conn" before the body. Keys are not
  // escaped, so they must be plain text.
  body_ += ",\"";
  body_ += k;
  body_ += "\":";
}

JsonLine& JsonLine::str(const char* k, const std::string& value) {
  key(k);
  body_ += '"';
  body_ += json_escape(value);
  body_ += '"';
  return *this;
}

JsonLine& JsonLine::num(const char* k, int64_t value) {
  key(k);
  body_ += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::boolean(const char* k, bool value) {
  key(k);
  body_ += value ? "true" : "false";
  return *this;
}

EventLog::~EventLog() {
  if (file_) std::fclose(file_);
}

bool EventLog::open(const std::string& path) {
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "a");
  return file_ != nullptr;
}

void EventLog::write(uint64_t t_ms, const char* conn, const JsonLine& fields) {
  if (!file_) return;
  std::fprintf(file_, "{\"t\":%llu,\"conn\":\"%s\"%s}\n", (unsigned long long)t_ms, conn,
               fields.body().c_str());
  std::fflush(file_);
}

}  // namespace vsim
