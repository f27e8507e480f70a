/*
 * Converts between volume levels and device volumes; a level is exactly 4369 steps, so 0 to 15
 * survive the round trip.
 */
#include "media/core/mulaw_audio.h"

namespace vesmira {

uint32_t WaveVolumeFromLevel(uint32_t level) {
  if (level > kMaxVolumeLevel) level = kMaxVolumeLevel;
  const uint32_t channel = level * 0xFFFFu / kMaxVolumeLevel;
  return channel | (channel << 16);
}

uint32_t LevelFromWaveVolume(uint32_t wave_volume) {
  return (wave_volume & 0xFFFFu) * kMaxVolumeLevel / 0xFFFFu;
}

}  // namespace vesmira
