// The test fixtures cut into frames as a recorder sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesmira {

using Frame = std::vector<uint8_t>;

std::vector<uint8_t> ReadWholeFile(const std::string& path);

// H.264 access units with 4-byte start codes: SPS, PPS, IDR for key frames, one slice otherwise;
// SEI and delimiters are left out.
std::vector<Frame> H264Frames(const std::vector<uint8_t>& stream);

// H.264 access units as the encoder wrote them: every unit of a picture (SEI and all its slices
// included) behind its own start code, long or short; the first unit of each gets the long one.
std::vector<Frame> H264AccessUnits(const std::vector<uint8_t>& stream);

// MPEG-4 frames: the headers with the first VOP, then one VOP (00 00 01 B6) per frame.
std::vector<Frame> Mpeg4Frames(const std::vector<uint8_t>& stream);

}  // namespace vesmira
