/*
 * Cuts raw video streams held in memory into the byte buffers that the decoder tests offer one at
 * a time. ReadWholeFile supplies the bytes, and one of three cutters scans them for 00 00 01 start
 * codes and copies the pieces out, so the frames own their data. No state is kept between calls. A
 * fixture that cannot be opened becomes an empty vector and then zero frames, so a test has to
 * check the frame count.
 */
#include "stream_frames.h"

#include <cstdio>

namespace vesmira {

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
  std::vector<uint8_t> data;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return data;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
  std::fclose(f);
  return data;
}

std::vector<Frame> H264Frames(const std::vector<uint8_t>& s) {
  // NAL units behind 3- or 4-byte start codes.
  std::vector<std::pair<size_t, size_t>> nals;
  size_t start = 0;
  bool open = false;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (open) {
        // The match at i misses the leading zero of a 4-byte code, so zeros are trimmed: in 65 88
        // 00 00 00 01 the match is at 3 and end moves back to 2.
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        nals.push_back({start, end});
      }
      start = i + 3;
      open = true;
      i += 2;
    }
  }
  if (open) nals.push_back({start, s.size()});
  std::vector<Frame> frames;
  Frame cur;
  bool have_slice = false;
  for (auto [b, e] : nals) {
    const int type = s[b] & 0x1F;
    if (type != 1 && type != 5 && type != 7 && type != 8) continue;
    // Types 7 8 5 1 1 give three frames: 7 8 5, then 1, then 1. Each slice counts as a whole
    // picture here, so pictures of several slices need H264AccessUnits.
    if (have_slice && (type == 7 || type == 1 || type == 5)) {
      frames.push_back(cur);
      cur.clear();
      have_slice = false;
    }
    cur.insert(cur.end(), {0, 0, 0, 1});
    cur.insert(cur.end(), s.begin() + b, s.begin() + e);
    if (type == 1 || type == 5) have_slice = true;
  }
  if (have_slice) frames.push_back(cur);
  return frames;
}

std::vector<Frame> H264AccessUnits(const std::vector<uint8_t>& s) {
  std::vector<Frame> frames;
  Frame cur;
  bool have_slice = false;
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
    const int type = s[i + 3] & 0x1F;
    const bool slice = type == 1 || type == 5;
    // A slice whose first_mb_in_slice is 0 (its first bit set), or a non-slice unit after a
    // slice, starts the next picture.
    const bool first_mb_zero = slice && i + 4 < s.size() && (s[i + 4] & 0x80);
    if (have_slice && (slice ? first_mb_zero : true)) {
      while (!cur.empty() && cur.back() == 0) cur.pop_back();
      frames.push_back(cur);
      cur.clear();
      have_slice = false;
    }
    // The extra zero of a long code was copied as the tail of the unit before it; the trim below
    // removes it and the push puts it back in front of this unit.
    const bool long_code = cur.empty() || (i > 0 && s[i - 1] == 0);
    while (!cur.empty() && cur.back() == 0) cur.pop_back();
    if (long_code) cur.push_back(0);
    cur.insert(cur.end(), {0, 0, 1});
    size_t next = i + 3;
    while (next + 2 < s.size() && !(s[next] == 0 && s[next + 1] == 0 && s[next + 2] == 1)) ++next;
    if (next + 2 >= s.size()) next = s.size();
    cur.insert(cur.end(), s.begin() + i + 3, s.begin() + next);
    have_slice = have_slice || slice;
    i = next - 1;
  }
  if (have_slice) frames.push_back(cur);
  return frames;
}

std::vector<Frame> Mpeg4Frames(const std::vector<uint8_t>& s) {
  std::vector<size_t> vops;
  for (size_t i = 0; i + 4 <= s.size(); ++i)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB6) vops.push_back(i);
  std::vector<Frame> frames;
  for (size_t k = 0; k < vops.size(); ++k) {
    // The first frame starts at 0 to take in the headers: VOPs at 40 and 900 in 1500 bytes give
    // [0, 900) and [900, 1500).
    const size_t b = k == 0 ? 0 : vops[k], e = k + 1 < vops.size() ? vops[k + 1] : s.size();
    frames.emplace_back(s.begin() + b, s.begin() + e);
  }
  return frames;
}

}  // namespace vesmira
