#include "control/object/osd_flag_letters.h"

namespace vesmira {

void BuildOsdFlagLetters(const StatusMasks& m, const uint32_t sw[5], wchar_t letters[16][3]) {
  auto on = [&](int s) { return sw[s] != 0; };
  for (int n = 0; n < 16; ++n) {
    const uint16_t bit = static_cast<uint16_t>(1u << n);
    wchar_t* e = letters[n];
    e[0] = e[1] = e[2] = L' ';
    if (m.recording & bit) {
      // A sensor bit overrides a motion bit; a switched-off letter leaves a blank.
      if (m.motion & bit) e[0] = on(kOsdM) ? L'M' : L' ';
      if (m.sensor & bit) e[0] = on(kOsdS) ? L'S' : L' ';
      e[1] = on(kOsdR) ? L'R' : L' ';
    } else if (!(m.present & bit)) {
      e[0] = on(kOsdL) ? L'L' : L' ';
    }
    if (m.alarm & bit) e[2] = on(kOsdA) ? L'A' : L' ';
  }
}

}  // namespace vesmira
