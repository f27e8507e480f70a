/*
 * Serialises media into packets appended to the caller's buffer. Video frames and audio are split
 * into pieces that all pass through packet(), while bad_sequence also writes broken headers by
 * hand. Every header takes the next number from seq_, so the buffers must be sent in the order in
 * which they were filled.
 */
#include "tools/simulator/media_packet_writer.h"

#include "tools/simulator/le_wire.h"

namespace vsim {

void MediaPacketWriter::packet(std::vector<uint8_t>& out, uint32_t ch, uint32_t ext_len, PacketTime t,
                               uint32_t total, const uint8_t* payload, size_t len) {
  append_u32(out, ch);
  append_u32(out, seq_++);
  // The size leaves out the 20 header bytes: 1000 payload bytes with a 12-byte extension give
  // 1012.
  append_u32(out, uint32_t(ext_len + len));
  append_u32(out, 0);
  append_u32(out, ext_len);
  // Each step adds four bytes, so any ext_len other than 0, 4, 8 or 12 would announce a length
  // that differs from what is written.
  if (ext_len >= 4) append_u32(out, t.seconds);
  if (ext_len >= 8) {
    append_u16(out, t.ms);
    append_u16(out, 0);
  }
  if (ext_len >= 12) append_u32(out, total);
  out.insert(out.end(), payload, payload + len);
}

void MediaPacketWriter::video_frame(std::vector<uint8_t>& out, uint32_t ch, const uint8_t* data,
                                    size_t len, PacketTime t, uint32_t max_payload) {
  size_t first = len < max_payload ? len : max_payload;
  packet(out, ch, 12, t, uint32_t(len), data, first);
  // max_payload must be above 0, or the position would never advance. An empty frame skips this
  // loop but has still sent its start packet.
  for (size_t at = first; at < len;) {
    size_t n = len - at < max_payload ? len - at : max_payload;
    packet(out, ch, 0, t, 0, data + at, n);
    at += n;
  }
}

void MediaPacketWriter::audio(std::vector<uint8_t>& out, uint32_t ch, const uint8_t* data, size_t len,
                              PacketTime t, uint32_t ext_len, uint32_t chunk) {
  for (size_t at = 0; at < len;) {
    size_t n = len - at < chunk ? len - at : chunk;
    packet(out, ch, ext_len, t, 0, data + at, n);
    at += n;
  }
}

std::vector<std::string> MediaPacketWriter::bad_sequence(std::vector<uint8_t>& out, uint32_t ch,
                                                         VideoCodec codec, PacketTime t) {
  std::vector<std::string> names;
  // Size 4 with a 12-byte extension: the header claims more extension than the packet holds.
  append_u32(out, ch);
  // Written by hand because packet() adds ext_len to the size and so cannot produce this
  // contradiction. Only the four bytes that the size promises follow the header.
  append_u32(out, seq_++);
  append_u32(out, 4);
  append_u32(out, 0);
  append_u32(out, 12);
  append_u32(out, t.seconds);
  names.push_back("size_below_extension");

  const uint8_t small[16] = {0, 0, 0, 1, 0x41, 0x9A, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Well formed apart from the channel number.
  packet(out, 65, 12, t, sizeof small, small, sizeof small);
  names.push_back("channel_65");

  // A non-key frame start followed by filler, 200,000 bytes in all.
  std::vector<uint8_t> big(200000, 0xFF);
  const uint8_t h264_start[] = {0, 0, 0, 1, 0x41, 0x9A};
  const uint8_t mpeg4_start[] = {0, 0, 1, 0xB6, 0x50};
  if (codec == VideoCodec::kH264) std::copy(h264_start, h264_start + sizeof h264_start, big.begin());
  else std::copy(mpeg4_start, mpeg4_start + sizeof mpeg4_start, big.begin());
  // Taking off the 12 extension bytes keeps the first packet at exactly 131,072; the frame goes
  // out as 131,060 and 68,940 payload bytes.
  video_frame(out, ch, big.data(), big.size(), t, kMaxPacketSize - 12);
  names.push_back("frame_200000");

  // The first 10 bytes of a header; the size's low half is FFFF, so that whatever follows
  // makes the receiver's next 20 bytes an invalid header.
  uint8_t cut[10];
  put_u32(cut, ch);
  put_u32(cut + 4, seq_++);
  cut[8] = 0xFF;
  cut[9] = 0xFF;
  // This fault has to be last, since the receiver completes the header with the bytes that come
  // next.
  out.insert(out.end(), cut, cut + sizeof cut);
  names.push_back("truncated_header");
  return names;
}

// The caller must supply 20 readable bytes; the values are returned unchecked.
StreamPacketHeaderView read_packet_header(const uint8_t* p) {
  return StreamPacketHeaderView{int32_t(get_u32(p)), get_u32(p + 4), get_u32(p + 8), get_u32(p + 12),
                                get_u32(p + 16)};
}

}  // namespace vsim
