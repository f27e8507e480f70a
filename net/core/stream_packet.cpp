/*
 * Converts media packet headers and extensions between structs and little-endian bytes, splits
 * stream channel numbers into kind and index, and builds microphone packets. On receive the header
 * is decoded and checked first, because the extension decoder relies on its extension length and
 * the channel split on its channel. The encoders return the number of bytes written, or 0 when
 * they write nothing. No state is kept between calls.
 */
#include "net/core/stream_packet.h"

#include <cstring>

#include "control/core/le_bytes.h"

namespace vesmira {

PacketHeaderCheck DecodeStreamPacketHeader(const uint8_t* data, size_t length,
                                           StreamPacketHeader* header) {
  if (data == nullptr || length < kStreamPacketHeaderSize) return PacketHeaderCheck::Short;
  StreamPacketHeader h;
  h.channel = static_cast<int32_t>(LoadLe32(data));
  h.sequence = LoadLe32(data + 4);
  h.size = LoadLe32(data + 8);
  h.reserved = LoadLe32(data + 12);
  h.extension_length = LoadLe32(data + 16);
  if (!IsValidExtensionLength(h.extension_length)) return PacketHeaderCheck::BadExtension;
  // The extension counts towards size, so size 12 with extension 12 is accepted and leaves no
  // payload, while size 8 with extension 12 is BadSize.
  if (h.size == 0 || h.size > kMaxStreamPacketSize || h.size < h.extension_length)
    return PacketHeaderCheck::BadSize;
  // Only the upper bound is tested: a negative channel passes as Ok and is left to
  // SplitStreamChannel, which returns -1 for it.
  if (h.channel > kMaxStreamChannel) return PacketHeaderCheck::BadChannel;
  *header = h;
  return PacketHeaderCheck::Ok;
}

size_t EncodeStreamPacketHeader(const StreamPacketHeader& h, uint8_t* out, size_t out_size) {
  if (out == nullptr || out_size < kStreamPacketHeaderSize) return 0;
  StoreLe32(out, static_cast<uint32_t>(h.channel));
  StoreLe32(out + 4, h.sequence);
  StoreLe32(out + 8, h.size);
  StoreLe32(out + 12, h.reserved);
  StoreLe32(out + 16, h.extension_length);
  return kStreamPacketHeaderSize;
}

StreamPacketExtension DecodeStreamPacketExtension(const uint8_t* data, uint32_t extension_length) {
  StreamPacketExtension e{0, 0, 0};
  if (data == nullptr) return e;
  if (extension_length >= 4) e.time = LoadLe32(data);
  if (extension_length >= 8) e.milliseconds = LoadLe16(data + 4);
  if (extension_length >= 12) e.total_length = LoadLe32(data + 8);
  return e;
}

size_t EncodeStreamPacketExtension(const StreamPacketExtension& e, uint32_t extension_length,
                                   uint8_t* out, size_t out_size) {
  if (!IsValidExtensionLength(extension_length) || out_size < extension_length) return 0;
  if (extension_length == 0) return 0;
  if (out == nullptr) return 0;
  // No store below writes bytes 6 and 7, so they go out as the zeros set here.
  std::memset(out, 0, extension_length);
  StoreLe32(out, e.time);
  if (extension_length >= 8) StoreLe16(out + 4, e.milliseconds);
  if (extension_length >= 12) StoreLe32(out + 8, e.total_length);
  return extension_length;
}

int SplitStreamChannel(uint32_t video_count, uint32_t audio_count, int32_t* channel,
                       int* is_audio, int* is_playback) {
  // 64-bit arithmetic: no count or channel value can overflow the comparisons.
  const int64_t c = *channel;
  const int64_t v = video_count;
  const int64_t a = audio_count;
  int64_t number;
  int audio;
  int playback;
  if (c >= v && c < v + a) {
    number = c - v;
    audio = 1;
    playback = 0;
  } else if (c >= 0 && c < v) {
    number = c;
    audio = 0;
    playback = 0;
  } else if (c < 0) {
    return -1;
  } else {
    // With V=4 and A=2, channel 7 gives p=1, playback video 1; channel 11 gives p=5, playback
    // audio 1; channel 12 gives p=6, past both ranges, so playback video 6.
    const int64_t p = c - v - a;
    playback = 1;
    if (p >= v && p < v + a) {
      number = p - v;
      audio = 1;
    } else {
      number = p;
      audio = 0;
    }
  }
  *channel = static_cast<int32_t>(number);
  *is_audio = audio;
  *is_playback = playback;
  return 0;
}

size_t BuildMicrophonePacket(uint32_t sequence, const uint8_t* audio, size_t length, uint8_t* out,
                             size_t out_size) {
  if (audio == nullptr || out == nullptr || length == 0 || length > kMaxMicrophonePayload)
    return 0;
  // Room for the header is tested first so that the unsigned subtraction cannot wrap.
  if (out_size < kStreamPacketHeaderSize || out_size - kStreamPacketHeaderSize < length) return 0;
  const StreamPacketHeader h{0, sequence, static_cast<uint32_t>(length), 0, 0};
  EncodeStreamPacketHeader(h, out, out_size);
  std::memcpy(out + kStreamPacketHeaderSize, audio, length);
  return kStreamPacketHeaderSize + length;
}

}  // namespace vesmira
