// Cuts the committed media fixtures into the frames a recorder stores: H.264 Annex B access
// units and MPEG-4 Part 2 VOPs (headers before the first VOP go with it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesmira::diskimage {

struct MediaFrame {
  std::vector<uint8_t> data;
  bool key;
};

std::vector<MediaFrame> SplitH264AccessUnits(const std::vector<uint8_t>& stream);
std::vector<MediaFrame> SplitMpeg4Vops(const std::vector<uint8_t>& stream);

}  // namespace vesmira::diskimage
