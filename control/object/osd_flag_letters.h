// The three status letters of each channel, from the OSD switches and the recorder's last
// status masks. Portable: no windows.h.
#pragma once
#include <cstdint>

namespace vesmira {

struct StatusMasks {
  uint16_t sensor;     // record offset 0
  uint16_t alarm;      // offset 2
  uint16_t present;    // offset 4
  uint16_t motion;     // offset 6
  uint16_t recording;  // offset 8: the channels that carry the R letter
};

enum OsdSwitch { kOsdR = 0, kOsdS, kOsdM, kOsdA, kOsdL };

// letters[n] = entries 1-3 of channel n, each one character (' ' for blank).
void BuildOsdFlagLetters(const StatusMasks& masks, const uint32_t switches[5], wchar_t letters[16][3]);

}  // namespace vesmira
