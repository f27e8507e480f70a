#include "net/core/media_stream_cutter.h"

#include <cstring>

#include "control/core/stream_classify.h"
#include "control/core/le_bytes.h"

namespace vesmira {

MediaStreamCutter::MediaStreamCutter() { Stop(); }

bool MediaStreamCutter::Start(FrameRecord* slots) {
  Stop();
  if (slots == nullptr) return false;
  for (int i = 0; i < kFrameSlotCount; ++i)
    if (slots[i].data == nullptr) return false;
  slots_ = slots;
  for (int i = 0; i < kFrameSlotCount; ++i) {
    FrameRecord& s = slots_[i];
    std::memset(s.data, 0, kFrameSlotSize);
    s.entry_type = kFrameEntryVideo;
    s.channel = static_cast<uint32_t>(i);
    s.time = 0;
    s.key = 0;
    s.length = 0;
    std::memset(&s.recording_time, 0, sizeof s.recording_time);
  }
  return true;
}

void MediaStreamCutter::Stop() {
  slots_ = nullptr;
  std::memset(current_announced_, 0, sizeof current_announced_);
  std::memset(previous_announced_, 0, sizeof previous_announced_);
  last_time_tick_ = 0;
  last_playback_ = -1;
  key_ = 0;
  scanning_ = false;
  skip_left_ = 0;
}

void MediaStreamCutter::Compact(uint8_t* buffer, uint32_t* fill, uint32_t* read) {
  if (*fill <= kStreamCompactThreshold) return;
  if (*read > *fill) *read = *fill;
  // The unparsed part may overlap its new place.
  std::memmove(buffer, buffer + *read, *fill - *read);
  *fill -= *read;
  *read = 0;
}

void MediaStreamCutter::EmptySlot(FrameRecord& slot) {
  // Only the first `length` bytes were ever written since the slot was last zeroed.
  std::memset(slot.data, 0, slot.length);
  slot.length = 0;
  slot.entry_type = kFrameEntryVideo;
}

void MediaStreamCutter::ResetStream(MediaStreamSink* sink, bool clear_previous) {
  for (int i = 0; i < kFrameSlotCount; ++i) EmptySlot(slots_[i]);
  if (clear_previous) std::memset(previous_announced_, 0, sizeof previous_announced_);
  sink->OnStreamReset();
}

MediaStreamCutter::ResyncVerdict MediaStreamCutter::CheckResyncCandidate(
    const uint8_t* buffer, uint32_t fill, uint32_t r, const StreamPacketHeader& h) {
  const uint64_t next = static_cast<uint64_t>(r) + kStreamPacketHeaderSize + h.size;
  if (next + kStreamPacketHeaderSize > fill) return ResyncVerdict::Wait;
  StreamPacketHeader following;
  const size_t at = static_cast<size_t>(next);
  if (DecodeStreamPacketHeader(buffer + at, fill - at, &following) != PacketHeaderCheck::Ok)
    return ResyncVerdict::Reject;
  return ResyncVerdict::Accept;
}

void MediaStreamCutter::Parse(const uint8_t* buffer, uint32_t fill, uint32_t* read,
                              uint32_t video_count, uint32_t audio_count, uint32_t now_ms,
                              MediaStreamSink* sink) {
  if (slots_ == nullptr || buffer == nullptr || read == nullptr || sink == nullptr) return;
  uint32_t r = *read > fill ? fill : *read;

  if (skip_left_ > 0) {
    const uint32_t n = skip_left_ < fill - r ? skip_left_ : fill - r;
    r += n;
    skip_left_ -= n;
  }

  while (skip_left_ == 0 && fill - r >= kStreamPacketHeaderSize) {
    StreamPacketHeader h;
    PacketHeaderCheck check = DecodeStreamPacketHeader(buffer + r, fill - r, &h);
    if (check == PacketHeaderCheck::Ok && scanning_) {
      // Resynchronising: payload bytes can look like a header. Accept a candidate only when the
      // header after its packet passes too (wait until that has arrived).
      const ResyncVerdict v = CheckResyncCandidate(buffer, fill, r, h);
      if (v == ResyncVerdict::Wait) break;
      if (v == ResyncVerdict::Reject) check = PacketHeaderCheck::BadExtension;
    }
    if (check != PacketHeaderCheck::Ok) {
      const bool aligned = !scanning_;
      if (aligned) {
        ResetStream(sink, false);
        scanning_ = true;
      }
      if (aligned && check == PacketHeaderCheck::BadChannel) {
        // In step with the stream and only the channel is wrong: the packet's extent is known, so
        // skip it whole. (While scanning, such a "header" is more likely payload: step by one.)
        const uint32_t total = static_cast<uint32_t>(kStreamPacketHeaderSize) + LoadLe32(buffer + r + 8);
        const uint32_t avail = fill - r;
        if (avail >= total) {
          r += total;
        } else {
          skip_left_ = total - avail;
          r = fill;
        }
      } else {
        ++r;  // scan forward; these bytes are never looked at again
      }
      continue;
    }
    if (fill - r - kStreamPacketHeaderSize < h.size) break;  // rest of the packet still to come
    scanning_ = false;
    HandlePacket(h, buffer + r, video_count, audio_count, now_ms, sink);
    r += static_cast<uint32_t>(kStreamPacketHeaderSize) + h.size;
  }
  *read = r;
}

void MediaStreamCutter::HandlePacket(const StreamPacketHeader& h, const uint8_t* p,
                                     uint32_t video_count, uint32_t audio_count, uint32_t now_ms,
                                     MediaStreamSink* sink) {
  int32_t ch = h.channel;
  int is_audio = 0;
  int is_playback = 0;
  if (SplitStreamChannel(video_count, audio_count, &ch, &is_audio, &is_playback) != 0) return;
  if (ch < 0 || ch >= kFrameSlotCount) return;  // no slot for it: the packet is dropped
  FrameRecord& slot = slots_[ch];

  const uint32_t ext_len = h.extension_length;
  const uint8_t* payload = p + kStreamPacketHeaderSize + ext_len;
  const uint32_t payload_len = h.size - ext_len;

  // A continuation of a frame whose start was never seen: the channel restarts at a key frame.
  // Audio never has a video slot to continue, so it never resets one.
  if (!is_audio && ext_len == 0 && slot.length == 0) {
    EmptySlot(slot);
    sink->OnChannelReset(ch);
    return;
  }

  if (is_playback != last_playback_) {
    last_playback_ = is_playback;
    sink->OnViewSwitch(is_playback);
  }
  sink->OnChannelText(ch, is_playback);

  slot.channel = static_cast<uint32_t>(ch);
  const StreamPacketExtension ext = DecodeStreamPacketExtension(p + kStreamPacketHeaderSize, ext_len);
  if (ext_len >= 8) {
    UnixToCivil(ext.time, &slot.recording_time);
    slot.recording_time.milliseconds = static_cast<uint16_t>(ext.milliseconds % 1000);
    slot.time = ext.time;
    if (ext_len == 12 && !is_audio) {
      if (current_announced_[ch] == 0) {
        current_announced_[ch] = ext.total_length;
        previous_announced_[ch] = ext.total_length;
      } else {
        previous_announced_[ch] = current_announced_[ch];
        current_announced_[ch] = ext.total_length;
      }
    }
    if (!is_audio && static_cast<uint32_t>(now_ms - last_time_tick_) > kStreamTimeIntervalMs) {
      sink->OnStreamTime(is_playback, slot.time);
      last_time_tick_ = now_ms;
    }
  }

  if (is_audio) {
    sink->OnAudio(slot, payload, payload_len, is_playback);
    return;
  }

  const int codec = ClassifyStreamStart(payload, payload_len, &key_);
  if (codec == kCodecMpeg4 || codec == kCodecH264) sink->OnCodecSeen(codec);
  if (ext_len >= 4) slot.time = ext.time;

  if (codec != -1) {
    if (slot.length > 0) {
      const bool matches = !(ext_len == 12 && slot.length != previous_announced_[ch]);
      if (sink->OnFrameComplete(slot, codec, is_playback, matches))
        ResetStream(sink, true);
      else
        EmptySlot(slot);
    }
    slot.key = static_cast<uint32_t>(key_);
  }

  if (payload_len == 0) return;
  if (payload_len > kFrameSlotSize - slot.length) {
    // The frame outgrows its buffer: drop it; its remaining continuations find an empty slot.
    EmptySlot(slot);
    sink->OnChannelReset(ch);
    return;
  }
  std::memcpy(slot.data + slot.length, payload, payload_len);
  slot.length += payload_len;
}

}  // namespace vesmira
