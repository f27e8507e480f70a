// One machine-readable log line per event: {"t":ms,"conn":...,...}, flushed per line.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

namespace vsim {

class JsonLine {
 public:
  JsonLine& str(const char* key, const std::string& value);
  JsonLine& num(const char* key, int64_t value);
  JsonLine& boolean(const char* key, bool value);
  const std::string& body() const { return body_; }

 private:
  void key(const char* k);
  std::string body_;
};

// Escapes a text for a JSON string; bytes outside printable ASCII become \u00XX.
std::string json_escape(const std::string& text);

class EventLog {
 public:
  ~EventLog();
  bool open(const std::string& path);  // empty path: log nothing
  void write(uint64_t t_ms, const char* conn, const JsonLine& fields);
  bool enabled() const { return file_ != nullptr; }

 private:
  FILE* file_ = nullptr;
};

}  // namespace vsim
