/*
 * Paces media by slot number: each due time is computed from the slot count and the start time
 * t0_, so rounding does not add up. pump is the main path: it injects scheduled faults, jumps over
 * long stalls, writes due frames and audio through writer_, and returns the time of its next work.
 * Slots advance whether or not anything was written, so a slow connection loses media but not
 * time. wait_key_ and hold_until_ carry the recovery after a drop or fault from one call to the
 * next.
 */
#include "tools/simulator/media_stream.h"

#include <time.h>

#include <algorithm>
#include <cmath>

namespace vsim {

const VideoFixture& MediaSources::fixture_for(uint32_t channel) const {
  // When neither fixture was given the result has no frames, so pump checks for that. Channels
  // from 32 on have no mask bit and get H.264 when both fixtures exist.
  if (h264.frames.empty()) return mpeg4;
  if (mpeg4.frames.empty()) return h264;
  return (channel < 32 && (mpeg4_mask >> channel & 1)) ? mpeg4 : h264;
}

const char* stream_kind_name(StreamKind k) {
  switch (k) {
    case StreamKind::kLive: return "live";
    case StreamKind::kPlayback: return "playback";
    case StreamKind::kSearch: return "search";
    case StreamKind::kNvr: return "nvr";
  }
  return "?";
}

MediaStream::MediaStream(const StreamSpec& spec, const MediaSources& src, const SimOptions& opts,
                         uint64_t now_ms)
    : spec_(spec), src_(src), opts_(opts), t0_(now_ms) {
  // A budget of 0 means endless. Budgets count recorded time, whatever the rate: 10 s at 25 fps
  // give 250 frames, and in 512-byte chunks 156.25 is rounded up to 157.
  if (spec_.duration_s > 0) {
    frame_budget_ = uint64_t(std::ceil(spec_.duration_s * opts_.fps));
    audio_budget_ = uint64_t(std::ceil(spec_.duration_s * 8000.0 / opts_.audio_chunk));
  }
  if (spec_.bad_packets) next_bad_ms_ = now_ms + uint64_t(opts_.bad_first_s * 1000);
  // pump takes the audio position modulo the fixture size, so an empty fixture must never reach
  // that loop.
  if (src_.audio.empty()) spec_.audio_mask = 0;
}

// At 25 fps and rate 4, frame 10 is due 100 ms after t0_.
uint64_t MediaStream::frame_due(uint64_t frame) const {
  return t0_ + uint64_t(double(frame) * 1000.0 / (opts_.fps * spec_.rate));
}

uint64_t MediaStream::audio_due(uint64_t chunk) const {
  return t0_ + uint64_t(double(chunk) * opts_.audio_chunk * 1000.0 / (8000.0 * spec_.rate));
}

static PacketTime wall_time() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  return PacketTime{uint32_t(ts.tv_sec), uint16_t(ts.tv_nsec / 1000000)};
}

// The rate plays no part here: at 20 fps, frame 30 is stamped start + 1 s and 500 ms however fast
// it is delivered.
static PacketTime recorded_time(uint32_t start, double seconds) {
  uint64_t ms = uint64_t(seconds * 1000.0);
  return PacketTime{uint32_t(start + ms / 1000), uint16_t(ms % 1000)};
}

PacketTime MediaStream::time_of_frame(uint64_t frame) const {
  if (spec_.wall_clock) return wall_time();
  return recorded_time(spec_.start_time, double(frame) / opts_.fps);
}

PacketTime MediaStream::time_of_audio(uint64_t chunk) const {
  if (spec_.wall_clock) return wall_time();
  return recorded_time(spec_.start_time, double(chunk) * opts_.audio_chunk / 8000.0);
}

void MediaStream::inject_bad(uint64_t now_ms, std::vector<uint8_t>& out, const Notify& notify) {
  uint32_t first = 0;
  while (first < 32 && !(spec_.video_mask >> first & 1)) ++first;
  if (first == 32) return;
  const VideoFixture& fx = src_.fixture_for(first);
  std::vector<std::string> names =
      writer_.bad_sequence(out, spec_.video_base + first, fx.codec, time_of_frame(frames_));
  JsonLine j;
  j.str("event", "bad_packets").str("stream", stream_kind_name(spec_.kind)).num("channel", spec_.video_base + first);
  std::string list;
  for (auto& n : names) list += (list.empty() ? "" : ",") + n;
  j.str("faults", list);
  notify(j);
  // Give the receiver time to drain the damage before the next packet, and restart every
  // channel at a key frame.
  hold_until_ = now_ms + 300;
  wait_key_all();
}

uint64_t MediaStream::pump(uint64_t now, std::vector<uint8_t>& out, bool room, const Notify& notify) {
  if (finished_) return UINT64_MAX;
  if (next_bad_ms_ && now >= next_bad_ms_) {
    // Without room the fault is skipped, not put off: the next one is scheduled from now all the
    // same. An interval of 0 leaves it at a single fault.
    if (room) inject_bad(now, out, notify);
    next_bad_ms_ = opts_.bad_every_s > 0 ? now + uint64_t(opts_.bad_every_s * 1000) : 0;
  }
  // A long stall (a full socket, a suspended process) is skipped, not replayed at full speed.
  if (now > frame_due(frames_) + 1000) {
    // At 25 fps, rate 1 and 5000 ms after t0_, the next slot is 125; if frames_ was 50, 75 slots
    // count as dropped.
    uint64_t late = now - t0_;
    uint64_t skip_to = uint64_t(double(late) * opts_.fps * spec_.rate / 1000.0);
    if (skip_to > frames_) {
      dropped_ += skip_to - frames_;
      frames_ = skip_to;
      wait_key_all();
    }
  }
  if (now > audio_due(audio_chunks_) + 1000) {
    uint64_t late = now - t0_;
    audio_chunks_ = std::max<uint64_t>(audio_chunks_, uint64_t(double(late) * 8000.0 * spec_.rate /
                                                                (1000.0 * opts_.audio_chunk)));
  }
  // Read after inject_bad, so frames due in this same call are already held back.
  const bool hold = now < hold_until_;
  while (frame_due(frames_) <= now && (!frame_budget_ || frames_ < frame_budget_)) {
    PacketTime t = time_of_frame(frames_);
    if (spec_.kind == StreamKind::kSearch && opts_.misstamp && frames_ == opts_.misstamp_frame) {
      // The addition wraps at 32 bits, so 0xFFFFFFFF moves the time back by one second.
      t.seconds += opts_.misstamp_seconds;
      JsonLine j;
      j.str("event", "misstamped").num("frame", int64_t(frames_)).num("time", int64_t(t.seconds));
      notify(j);
    }
    for (uint32_t c = 0; c < 32; ++c) {
      if (!(spec_.video_mask >> c & 1)) continue;
      const VideoFixture& fx = src_.fixture_for(c);
      if (fx.frames.empty()) continue;
      const VideoFrame& f = fx.frames[frames_ % fx.frames.size()];
      if (!room || hold) {
        // Later frames may build on the missing one, so the channel stays silent until the next
        // key frame.
        wait_key_ |= 1u << c;
        continue;
      }
      if ((wait_key_ >> c & 1) && !f.key) continue;
      if (spec_.key_only && !f.key) continue;
      wait_key_ &= ~(1u << c);
      writer_.video_frame(out, spec_.video_base + c, f.data.data(), f.data.size(), t,
                          opts_.packet_payload);
    }
    if (!room && !hold) ++dropped_;
    ++frames_;
  }
  while (spec_.audio_mask && audio_due(audio_chunks_) <= now &&
         (!audio_budget_ || audio_chunks_ < audio_budget_)) {
    if (room && !hold) {
      const std::vector<uint8_t>& a = src_.audio;
      chunk_.resize(opts_.audio_chunk);
      // The audio loops without a gap: with 1000 bytes, chunk 1 takes bytes 512..999 and then
      // 0..23, and chunk 2 starts at 24.
      size_t pos = size_t((audio_chunks_ * opts_.audio_chunk) % a.size());
      for (size_t i = 0; i < chunk_.size(); ++i) chunk_[i] = a[(pos + i) % a.size()];
      PacketTime t = time_of_audio(audio_chunks_);
      for (uint32_t c = 0; c < 32; ++c)
        if (spec_.audio_mask >> c & 1)
          writer_.audio(out, spec_.audio_base + c, chunk_.data(), chunk_.size(), t, opts_.audio_ext,
                        opts_.audio_chunk);
    }
    ++audio_chunks_;
  }
  // Both counters must reach their budgets, because the last audio chunk can fall due after the
  // last frame.
  if (frame_budget_ && frames_ >= frame_budget_ && (!spec_.audio_mask || audio_chunks_ >= audio_budget_)) {
    finished_ = true;
    JsonLine j;
    j.str("event", "stream_end").str("stream", stream_kind_name(spec_.kind)).num("frames", int64_t(frames_));
    notify(j);
    return UINT64_MAX;
  }
  uint64_t next = UINT64_MAX;
  if (!frame_budget_ || frames_ < frame_budget_) next = frame_due(frames_);
  if (spec_.audio_mask && (!audio_budget_ || audio_chunks_ < audio_budget_))
    next = std::min(next, audio_due(audio_chunks_));
  if (next_bad_ms_) next = std::min(next, next_bad_ms_);
  return next;
}

}  // namespace vsim
