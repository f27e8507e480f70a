// Shared helpers of the backup tests: an in-memory file, fixture frames, ffprobe.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "backup/core/avi_file_sink.h"

namespace vesmira::test {

// A file in memory. fail_at makes every write that would pass that many bytes write only up
// to it (a full disk); fail_seek makes seeks fail.
class MemoryFileSink : public AviFileSink {
 public:
  uint32_t Write(const void* data, uint32_t length) override {
    uint32_t n = length;
    if (position_ + n > fail_at) n = position_ >= fail_at ? 0 : static_cast<uint32_t>(fail_at - position_);
    if (bytes.size() < position_ + n) bytes.resize(position_ + n);
    if (n > 0) std::memcpy(bytes.data() + position_, data, n);
    position_ += n;
    ++writes;
    return n;
  }
  bool Seek(uint32_t offset) override {
    if (fail_seek) return false;
    position_ = offset;
    return true;
  }
  uint64_t position() const { return position_; }

  std::vector<uint8_t> bytes;
  uint64_t fail_at = UINT64_MAX;
  bool fail_seek = false;
  int writes = 0;

 private:
  uint64_t position_ = 0;
};

inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
  return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline std::string Id(const std::vector<uint8_t>& b, size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

inline std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen((std::string(VESMIRA_FIXTURES_DIR) + "/" + name).c_str(), "rb");
  if (f == nullptr) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

struct Frame {
  std::vector<uint8_t> data;
  bool key;
};

// Cuts an elementary stream into pictures: everything up to and including each picture unit
// (an H.264 slice, an MPEG-4 VOP), headers travelling with the picture after them.
inline std::vector<Frame> SplitFrames(const std::vector<uint8_t>& s, bool h264) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
  std::vector<Frame> frames;
  size_t begin = 0;
  bool key = false;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t at = starts[k] + (s[starts[k] + 2] == 1 ? 3 : 4);
    const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
    bool picture;
    if (h264) {
      const int type = s[at] & 0x1F;
      picture = type == 1 || type == 5;
      key = key || type == 5;
    } else {
      picture = s[at] == 0xB6;
      if (picture) key = (s[at + 1] >> 6) == 0;
    }
    if (picture) {
      frames.push_back(Frame{std::vector<uint8_t>(s.begin() + begin, s.begin() + end), key});
      begin = end;
      key = false;
    }
  }
  return frames;
}

inline bool SaveFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// ffprobe's view of a file as flat keys ("streams.stream.0.codec_tag_string" ...); empty when
// ffprobe is missing or fails.
inline std::map<std::string, std::string> Probe(const std::string& path) {
  std::map<std::string, std::string> out;
  const std::string cmd = "ffprobe -v error -show_streams -show_format -count_frames -of flat '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[4096];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string l(line);
    while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
    const size_t eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string v = l.substr(eq + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    out[l.substr(0, eq)] = v;
  }
  pclose(p);
  return out;
}

inline std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/vesmira_backup_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace vesmira::test
