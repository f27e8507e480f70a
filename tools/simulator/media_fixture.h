// Media the simulator streams: video elementary streams cut into frames (H.264 access units,
// MPEG-4 Part 2 VOPs) and raw 8 kHz µ-law audio.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vsim {

enum class VideoCodec { kH264, kMpeg4 };

struct VideoFrame {
  std::vector<uint8_t> data;
  bool key = false;
};

struct VideoFixture {
  VideoCodec codec = VideoCodec::kH264;
  std::vector<VideoFrame> frames;
  bool synthetic = false;
};

bool read_file(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Access units of an Annex B stream. Every AU starts with a 4-byte start code; a key AU that
// lacks parameter sets gets the last ones seen in front, so that it starts with an SPS. The later
// units of an AU get 4-byte codes too, unless keep_start_codes: then they keep the stream's own
// (x264 writes 00 00 01 in front of the SEI and the slices).
std::vector<VideoFrame> split_h264(const std::vector<uint8_t>& stream, bool keep_start_codes = false);

// One VOP per frame with the headers before it; an I-VOP that does not begin with a visual
// object sequence header gets the stream's configuration headers in front.
std::vector<VideoFrame> split_mpeg4(const std::vector<uint8_t>& stream);

// Frames that look like H.264 to a start-code test (not decodable), for runs without fixtures.
VideoFixture synthetic_h264(size_t frames = 50, size_t keyint = 25);

// A 1 kHz tone in µ-law, n bytes.
std::vector<uint8_t> synthetic_mulaw(size_t n);
uint8_t mulaw_encode(int16_t sample);

}  // namespace vsim
