// Media packets of the data and search-backup connections: a 20-byte StreamPacketHeader
// {stream channel, sequence number, size of extension + payload, 0, extension length}, the
// extension (time, milliseconds, 0, announced total frame length) and the payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/media_fixture.h"

namespace vsim {

constexpr size_t kPacketHeaderSize = 20;
constexpr uint32_t kMaxPacketSize = 131072;  // largest size field a receiver accepts

struct PacketTime {
  uint32_t seconds = 0;
  uint16_t ms = 0;
};

class MediaPacketWriter {
 public:
  // One packet; ext_len 0, 4, 8 or 12 (total is only written with 12).
  void packet(std::vector<uint8_t>& out, uint32_t stream_channel, uint32_t ext_len, PacketTime t,
              uint32_t total, const uint8_t* payload, size_t len);

  // A frame: a start packet with a 12-byte extension announcing the frame's length, then
  // continuation packets (extension 0) of at most max_payload bytes each.
  void video_frame(std::vector<uint8_t>& out, uint32_t stream_channel, const uint8_t* data,
                   size_t len, PacketTime t, uint32_t max_payload);

  // Audio bytes in one packet per chunk, each with an extension of ext_len bytes.
  void audio(std::vector<uint8_t>& out, uint32_t stream_channel, const uint8_t* data, size_t len,
             PacketTime t, uint32_t ext_len, uint32_t chunk);

  // The faults a receiver must survive, in this order: a size below the extension length,
  // channel 65, a 200,000-byte frame (in packets that each pass the size limit), and a header
  // cut after 10 bytes. Returns their names for the log.
  std::vector<std::string> bad_sequence(std::vector<uint8_t>& out, uint32_t stream_channel,
                                        VideoCodec codec, PacketTime t);

  uint32_t sequence() const { return seq_; }

 private:
  uint32_t seq_ = 0;
};

struct StreamPacketHeaderView {
  int32_t channel;
  uint32_t sequence, size, zero, ext_len;
};
StreamPacketHeaderView read_packet_header(const uint8_t* p);

}  // namespace vsim
