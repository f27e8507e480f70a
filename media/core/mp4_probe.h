// The MPEG-4 Part 2 size probe: reads the stream headers (visual object sequence, visual object,
// video object layer) as the decoder's own header reader does, up to the first video object plane,
// to learn the picture size without decoding. Used to size AVI backups of MPEG-4 channels.
#pragma once

#include <cstdint>

namespace vesmira {

// 0 and *width, *height when a video object layer with a non-zero rectangular size was read; 1
// otherwise (outputs untouched). Never reads outside data[0..length).
uint32_t mp4_probe_size(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);

}  // namespace vesmira
