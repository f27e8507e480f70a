// Recorder media packets: the 20-byte StreamPacketHeader, its extension, the stream channel
// numbering and the microphone upload packet.
//
// Header (little-endian): stream channel (signed), sequence number, size (extension + payload), a
// zero word, extension length (0, 4, 8 or 12). Extension: seconds since 1970 (4, 8, 12), then
// milliseconds and an unused word (8, 12), then the announced total length of the frame that the
// packet starts (12).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesmira {

constexpr size_t kStreamPacketHeaderSize = 20;
constexpr uint32_t kMaxStreamPacketSize = 131072;  // size field on receive: 1 .. this
constexpr int32_t kMaxStreamChannel = 64;          // highest stream channel accepted on receive
constexpr uint32_t kMaxMicrophonePayload = kMaxStreamPacketSize;

struct StreamPacketHeader {
  int32_t channel;
  uint32_t sequence;
  uint32_t size;
  uint32_t reserved;
  uint32_t extension_length;
};

struct StreamPacketExtension {
  uint32_t time;          // seconds since 1970, extension 4, 8, 12
  uint16_t milliseconds;  // extension 8, 12 (as sent; may be 1000 or more)
  uint32_t total_length;  // extension 12
};

enum class PacketHeaderCheck {
  Ok,
  Short,         // fewer than 20 bytes
  BadExtension,  // extension length not 0, 4, 8 or 12
  BadSize,       // size 0, above 131,072, or below the extension length
  BadChannel,    // stream channel above 64
};

inline bool IsValidExtensionLength(uint32_t n) { return n == 0 || n == 4 || n == 8 || n == 12; }

// Decodes and checks a received header; on anything but Ok the output is untouched.
PacketHeaderCheck DecodeStreamPacketHeader(const uint8_t* data, size_t length,
                                           StreamPacketHeader* header);
size_t EncodeStreamPacketHeader(const StreamPacketHeader& header, uint8_t* out, size_t out_size);

// Reads the extension of a checked header: data points just past the header and holds at least
// extension_length bytes. Fields the extension does not carry are 0.
StreamPacketExtension DecodeStreamPacketExtension(const uint8_t* data, uint32_t extension_length);
size_t EncodeStreamPacketExtension(const StreamPacketExtension& ext, uint32_t extension_length,
                                   uint8_t* out, size_t out_size);

// Maps a stream channel to a channel number with video count V and audio count A:
//   0..V-1 live video, V..V+A-1 live audio, V+A..2V+A-1 playback video, 2V+A..2V+2A-1 playback
//   audio, 2V+2A and above playback video (c - V - A).
// Returns 0 and rewrites *channel, or -1 for a negative stream channel (nothing changed). The
// result may still be 16 or more: callers index their 16 slots only after checking it.
int SplitStreamChannel(uint32_t video_count, uint32_t audio_count, int32_t* channel,
                       int* is_audio, int* is_playback);

// The microphone upload packet, header and audio in one buffer so it can go out whole:
// {channel 0, sequence, size = audio length, 0, extension 0} then the audio bytes. Returns
// 20 + length, or 0 when the audio is empty, above kMaxMicrophonePayload, or the buffer too small.
size_t BuildMicrophonePacket(uint32_t sequence, const uint8_t* audio, size_t length, uint8_t* out,
                             size_t out_size);

}  // namespace vesmira
