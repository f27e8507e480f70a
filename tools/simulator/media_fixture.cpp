#include "tools/simulator/media_fixture.h"

#include <cmath>
#include <cstdio>

namespace vsim {

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  bytes.clear();
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 for both end of file and failure; only ferror tells them apart. After a
  // failure, bytes keeps what was read so far.
  bool ok = !std::ferror(f);
  std::fclose(f);
  if (!ok) error = "cannot read " + path;
  return ok;
}

namespace {

// Offsets of the byte after each 00 00 01.
std::vector<size_t> start_codes(const std::vector<uint8_t>& s) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      // The offset equals s.size() when the stream ends in a start code, so the callers check it
      // before reading the unit's first byte.
      at.push_back(i + 3);
      i += 2;
    }
  }
  return at;
}

const uint8_t kStart4[4] = {0, 0, 0, 1};

}  // namespace

std::vector<VideoFrame> split_h264(const std::vector<uint8_t>& s, bool keep_start_codes) {
  std::vector<VideoFrame> out;
  std::vector<size_t> sc = start_codes(s);
  std::vector<uint8_t> sps, pps;
  VideoFrame cur;
  bool have_vcl = false, have_sps = false;
  auto finish = [&]() {
    if (!have_vcl) return;
    if (cur.key && !have_sps && !sps.empty()) {
      std::vector<uint8_t> head = sps;
      head.insert(head.end(), pps.begin(), pps.end());
      cur.data.insert(cur.data.begin(), head.begin(), head.end());
    }
    out.push_back(std::move(cur));
    cur = VideoFrame();
    have_vcl = have_sps = false;
  };
  for (size_t k = 0; k < sc.size(); ++k) {
    size_t nal = sc[k];
    if (nal >= s.size()) break;
    size_t end = k + 1 < sc.size() ? sc[k + 1] - 3 : s.size();
    while (end > nal && s[end - 1] == 0 && k + 1 < sc.size()) --end;  // zeros of the next prefix
    uint8_t type = s[nal] & 0x1F;
    bool vcl = type == 1 || type == 5;
    bool first_mb_zero = vcl && nal + 1 < s.size() && (s[nal + 1] & 0x80);
    bool starts_au = (type == 9 || type == 7 || type == 8 || type == 6 || (type >= 14 && type <= 18))
                         ? have_vcl
                         : (vcl && have_vcl && first_mb_zero);
    if (starts_au) finish();
    // The first unit of a frame always gets the long code; the others keep theirs on request.
    const bool short_code = keep_start_codes && !cur.data.empty() && !(nal >= 4 && s[nal - 4] == 0);
    std::vector<uint8_t> unit(kStart4 + (short_code ? 1 : 0), kStart4 + 4);
    unit.insert(unit.end(), s.begin() + nal, s.begin() + end);
    if (type == 7) {
      sps = unit;
      have_sps = true;
    } else if (type == 8) {
      pps = unit;
    }
    if (type == 5) cur.key = true;
    if (vcl) have_vcl = true;
    cur.data.insert(cur.data.end(), unit.begin(), unit.end());
  }
  finish();
  return out;
}

std::vector<VideoFrame> split_mpeg4(const std::vector<uint8_t>& s) {
  std::vector<VideoFrame> out;
  std::vector<size_t> sc = start_codes(s);
  if (sc.empty()) return out;
  size_t config_end = 0;
  // The configuration ends at the first group-of-VOP (B3) or VOP (B6) start code.
  for (size_t at : sc)
    if (at < s.size() && (s[at] == 0xB6 || s[at] == 0xB3)) {
      config_end = at - 3;
      break;
    }
  std::vector<uint8_t> config(s.begin() + (sc[0] - 3), s.begin() + config_end);
  size_t frame_start = sc[0] - 3;
  bool have_vop = false, key = false;
  auto finish = [&](size_t end) {
    VideoFrame f;
    f.key = key;
    bool has_vos = end - frame_start >= 4 && s[frame_start + 3] == 0xB0;
    if (key && !has_vos) f.data = config;
    f.data.insert(f.data.end(), s.begin() + frame_start, s.begin() + end);
    out.push_back(std::move(f));
  };
  for (size_t at : sc) {
    if (at >= s.size()) break;
    // A VOP ends at whatever start code follows it. Headers found after that point are counted to
    // the next frame, since frame_start moves to the first of them.
    if (have_vop) {
      finish(at - 3);
      frame_start = at - 3;
      have_vop = false;
    }
    if (s[at] == 0xB6) {
      have_vop = true;
      // The top two bits after the VOP start code are the coding type: 00 is an I-VOP, while a
      // byte such as 0x50 gives 01, a P-VOP.
      key = at + 1 < s.size() && (s[at + 1] >> 6) == 0;
    }
  }
  if (have_vop) finish(s.size());
  return out;
}

VideoFixture synthetic_h264(size_t frames, size_t keyint) {
  VideoFixture fx;
  fx.codec = VideoCodec::kH264;
  fx.synthetic = true;
  for (size_t i = 0; i < frames; ++i) {
    VideoFrame f;
    // A keyint of 0 gives no key frames at all; the defaults put them at frames 0 and 25.
    f.key = keyint && i % keyint == 0;
    if (f.key) {
      const uint8_t head[] = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0xAB, 0x40, 0xB0, 0x4B, 0x20,
                              0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0, 0, 0, 1, 0x65, 0x88};
      f.data.assign(head, head + sizeof head);
    } else {
      const uint8_t head[] = {0, 0, 0, 1, 0x41, 0x9A};
      f.data.assign(head, head + sizeof head);
    }
    size_t body = f.key ? 3000 : 1000;
    // The filler stays within 32 to 231, so it cannot form a start code by accident.
    for (size_t k = 0; k < body; ++k) f.data.push_back(uint8_t(32 + (i * 7 + k * 13) % 200));
    fx.frames.push_back(std::move(f));
  }
  return fx;
}

// Adds the bias 132, finds the highest set bit for the exponent and keeps the four bits below it.
// Sample 1000 becomes 1132, exponent 3, mantissa 1, and the inverted byte is 0xCE. Clipping at
// 32635 keeps the biased value within 15 bits.
uint8_t mulaw_encode(int16_t sample) {
  int s = sample;
  int sign = s < 0 ? 0x80 : 0;
  if (sign) s = -s;
  if (s > 32635) s = 32635;
  s += 0x84;
  int exponent = 7;
  for (int mask = 0x4000; exponent > 0 && !(s & mask); mask >>= 1) --exponent;
  int mantissa = (s >> (exponent + 3)) & 0x0F;
  return uint8_t(~(sign | exponent << 4 | mantissa));
}

std::vector<uint8_t> synthetic_mulaw(size_t n) {
  std::vector<uint8_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = mulaw_encode(int16_t(8000 * std::sin(2 * M_PI * 1000.0 * double(i) / 8000.0)));
  return out;
}

}  // namespace vsim
