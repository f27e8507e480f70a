// MuLawAudio: G.711 mu-law, 8000 samples per second, mono, 8 bits (wave format tag 7). The
// format of the recorder's audio, host-fed audio, the microphone upload and backup audio tracks,
// with the block sizes of the wave-out player and the microphone, and the player's volume scale.
#pragma once

#include <cstdint>

namespace vesmira {

constexpr uint16_t kMuLawFormatTag = 7;  // WAVE_FORMAT_MULAW
constexpr uint16_t kMuLawChannels = 1;
constexpr uint32_t kMuLawSampleRate = 8000;
constexpr uint16_t kMuLawBitsPerSample = 8;
constexpr uint32_t kMuLawBytesPerSecond = 8000;
constexpr uint16_t kMuLawBlockAlign = 1;
constexpr uint8_t kMuLawSilence = 0x7F;

constexpr uint32_t kWaveOutBlockBytes = 1024;  // 128 ms per played block
constexpr int32_t kWaveOutBlockCount = 5;
constexpr uint32_t kWaveInBlockBytes = 960;    // 120 ms per recorded block
constexpr int32_t kWaveInBlockCount = 10;

// The player's volume runs 0..15; levels above 15 are taken as 15 so that the 16-bit channel
// volume cannot overflow into the other channel.
constexpr uint32_t kMaxVolumeLevel = 15;

// The device volume for a level: level x 65535 / 15 in both the left (low) and right (high) half.
uint32_t WaveVolumeFromLevel(uint32_t level);

// The level back from a device volume: the right half dropped, left x 15 / 65535.
uint32_t LevelFromWaveVolume(uint32_t wave_volume);

}  // namespace vesmira
