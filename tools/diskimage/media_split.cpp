/*
 * Cuts an H.264 or MPEG-4 Part 2 byte stream into frames at its start codes, which stay in the
 * frame data. Both splitters first collect the offsets of the codes, then walk them and close a
 * frame when a code belongs to the next one. Headers go with the picture that follows them, and
 * trailing headers without a picture are dropped.
 */
#include "tools/diskimage/media_split.h"

namespace vesmira::diskimage {

namespace {

// Offsets of every 00 00 01 start code (a 00 00 00 01 code starts at its first zero).
std::vector<size_t> StartCodes(const std::vector<uint8_t>& s) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 3 <= s.size(); ++i) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      at.push_back(i > 0 && s[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  return at;
}

// The result can equal s.size() when a code ends the stream, so callers check it before reading.
size_t PayloadAt(const std::vector<uint8_t>& s, size_t code) { return s[code + 2] == 1 ? code + 3 : code + 4; }

}  // namespace

std::vector<MediaFrame> SplitH264AccessUnits(const std::vector<uint8_t>& s) {
  std::vector<MediaFrame> out;
  const std::vector<size_t> codes = StartCodes(s);
  size_t au_start = codes.empty() ? 0 : codes[0];
  bool has_slice = false, key = false;
  for (size_t c = 0; c < codes.size(); ++c) {
    const size_t nal = PayloadAt(s, codes[c]);
    if (nal >= s.size()) break;
    const int type = s[nal] & 0x1F;
    const bool vcl = type == 1 || type == 5;
    // first_mb_in_slice is Exp-Golomb coded, where 0 is the single bit 1, so a set top bit after
    // the NAL header means macroblock 0.
    const bool first_mb_zero = vcl && nal + 1 < s.size() && (s[nal + 1] & 0x80);
    // A new access unit starts at a parameter set, SEI or delimiter after a slice, or at the first
    // slice of the next picture.
    const bool starts = has_slice && ((type >= 6 && type <= 9) || first_mb_zero);
    if (starts) {
      out.push_back({std::vector<uint8_t>(s.begin() + au_start, s.begin() + codes[c]), key});
      au_start = codes[c];
      has_slice = false;
      key = false;
    }
    if (vcl) has_slice = true;
    if (type == 5) key = true;
  }
  if (has_slice) out.push_back({std::vector<uint8_t>(s.begin() + au_start, s.end()), key});
  return out;
}

std::vector<MediaFrame> SplitMpeg4Vops(const std::vector<uint8_t>& s) {
  std::vector<MediaFrame> out;
  const std::vector<size_t> codes = StartCodes(s);
  size_t start = 0;
  bool in_vop = false, key = false;
  for (size_t c = 0; c < codes.size(); ++c) {
    const size_t code = PayloadAt(s, codes[c]);
    if (code >= s.size()) break;
    const bool vop = s[code] == 0xB6;
    // Codes below B6, such as a new VOL header, open the next frame; higher ones stay with the
    // current VOP.
    if (vop || (in_vop && s[code] < 0xB6)) {
      if (in_vop) {
        out.push_back({std::vector<uint8_t>(s.begin() + start, s.begin() + codes[c]), key});
        start = codes[c];
        in_vop = false;
      }
    }
    if (vop) {
      in_vop = true;
      // The top two bits hold the VOP coding type, and 0 is an I-VOP.
      key = code + 1 < s.size() && (s[code + 1] >> 6) == 0;
    }
  }
  if (in_vop) out.push_back({std::vector<uint8_t>(s.begin() + start, s.end()), key});
  return out;
}

}  // namespace vesmira::diskimage
