/*
 * Turns recorded audio into mu-law: MuLawFromCapture steps through the block by CaptureFrameBytes
 * and passes the first sample of each frame to MuLawEncode, unless it is mu-law already.
 */
#include "media/core/mulaw_codec.h"

#include "media/core/mulaw_audio.h"

namespace vesmira {

namespace {
constexpr int32_t kBias = 0x84;
constexpr int32_t kClip = 32635;
}  // namespace

uint8_t MuLawEncode(int16_t sample) {
  int32_t magnitude = sample;
  const uint8_t sign = magnitude < 0 ? 0x80 : 0x00;
  if (sign) magnitude = -magnitude;
  // The clip keeps the biased magnitude within 32767, so bit 14 is the highest that can be set.
  if (magnitude > kClip) magnitude = kClip;
  magnitude += kBias;
  // The segment is the position of the highest set bit above bit 7.
  uint8_t segment = 7;
  for (int32_t mask = 0x4000; segment > 0 && !(magnitude & mask); mask >>= 1) --segment;
  // Sample 1000 is 1132 with the bias; its highest bit is 10, giving segment 3, mantissa 1 and the
  // byte 0xCE.
  const uint8_t mantissa = static_cast<uint8_t>((magnitude >> (segment + 3)) & 0x0F);
  return static_cast<uint8_t>(~(sign | (segment << 4) | mantissa));
}

uint32_t CaptureFrameBytes(uint16_t bits, uint16_t channels) {
  return static_cast<uint32_t>(bits == 8 ? 1 : 2) * channels;
}

void MuLawFromCapture(const uint8_t* data, uint32_t frames, uint16_t format_tag, uint16_t bits, uint16_t channels,
                      uint8_t* out) {
  const uint32_t step = CaptureFrameBytes(bits, channels ? channels : 1);
  for (uint32_t i = 0; i < frames; ++i, data += step) {
    if (bits == 8) {
      out[i] = format_tag == kMuLawFormatTag ? data[0] : MuLawEncode(static_cast<int16_t>((data[0] - 128) * 256));
    } else {
      out[i] = MuLawEncode(static_cast<int16_t>(static_cast<uint16_t>(data[0] | (data[1] << 8))));
    }
  }
}

}  // namespace vesmira
