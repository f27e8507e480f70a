// What one connection set (status, command, data of one control) has asked of the recorder.
#pragma once
#include <cstdint>

namespace vsim {

struct SetState {
  bool logged_in = false;
  uint32_t account = 0;
  uint32_t live_mask = 0;
  uint32_t playback_mask = 0;
  uint32_t playback_time = 0;  // 0: not given yet
  uint32_t playback_parameter = 0;
  bool key_frames_only = false;
  bool search_open = false;
  uint32_t search_mask = 0;
  uint32_t search_time = 0;
  bool search_on = false;
};

// What a handled request changed, for the server to act on.
enum CommandEffect : uint32_t {
  kEffectNone = 0,
  kEffectLogin = 1,     // a login was accepted
  kEffectLive = 2,      // live mask changed
  kEffectPlayback = 4,  // playback mask or time changed
  kEffectSearch = 8,    // search-backup channels, time or start/stop changed
  kEffectKeyOnly = 16,
};

}  // namespace vsim
