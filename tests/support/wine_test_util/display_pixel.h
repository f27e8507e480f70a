// One pixel in the renderer's display format (the layout the decoders deliver) at a given colour depth.
#pragma once
#include <cstdint>

namespace vesmira_test {

// 32 and 24 bits: B, G, R (and a zero byte); 16 bits: RGB 5:6:5; anything else: RGB 5:5:5.
inline void PutDisplayPixel(uint8_t* p, uint32_t depth, int r, int g, int b) {
  switch (depth) {
    case 32: p[3] = 0; [[fallthrough]];
    case 24: p[0] = static_cast<uint8_t>(b), p[1] = static_cast<uint8_t>(g), p[2] = static_cast<uint8_t>(r); break;
    case 16: {
      const uint16_t v = (r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3;
      p[0] = v & 0xFF, p[1] = v >> 8;
      break;
    }
    default: {
      const uint16_t v = (r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3;
      p[0] = v & 0xFF, p[1] = v >> 8;
    }
  }
}

}  // namespace vesmira_test
