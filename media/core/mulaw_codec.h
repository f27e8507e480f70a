// G.711 mu-law encoding of linear samples, and of a recorded block in the microphone's capture
// format, into MuLawAudio.
#pragma once

#include <cstdint>

namespace vesmira {

constexpr uint16_t kPcmFormatTag = 1;  // WAVE_FORMAT_PCM

// One 16-bit linear sample as a mu-law byte (G.711: bias 0x84, clipped at 32635, bits inverted).
uint8_t MuLawEncode(int16_t sample);

// Bytes of one frame of the capture format: channels x bits / 8 (8 bits stay 8, any other 16).
uint32_t CaptureFrameBytes(uint16_t bits, uint16_t channels);

// frames frames of a recorded block as frames mu-law bytes, from the first channel of each frame:
// a mu-law source is copied, 16-bit PCM is read as signed little-endian, 8-bit PCM as unsigned.
void MuLawFromCapture(const uint8_t* data, uint32_t frames, uint16_t format_tag, uint16_t bits, uint16_t channels,
                      uint8_t* out);

}  // namespace vesmira
