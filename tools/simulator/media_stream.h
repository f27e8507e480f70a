// One paced media stream (live, playback, search backup or NVR) of a set of channels: frames at
// the fixture's frame rate, audio in chunks, looping the fixtures, faults on schedule.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/simulator/json_line.h"
#include "tools/simulator/media_fixture.h"
#include "tools/simulator/media_packet_writer.h"
#include "tools/simulator/sim_options.h"

namespace vsim {

struct MediaSources {
  VideoFixture h264;   // frames empty when not given
  VideoFixture mpeg4;
  std::vector<uint8_t> audio;
  uint32_t mpeg4_mask = 0;
  // The fixture that channel c carries.
  const VideoFixture& fixture_for(uint32_t channel) const;
};

enum class StreamKind { kLive, kPlayback, kSearch, kNvr };
const char* stream_kind_name(StreamKind k);

struct StreamSpec {
  StreamKind kind = StreamKind::kLive;
  uint32_t video_mask = 0;     // channel numbers 0..31
  uint32_t audio_mask = 0;
  uint32_t video_base = 0;     // stream channel of channel 0
  uint32_t audio_base = 0;
  bool wall_clock = true;      // times from the clock, else from start_time on
  uint32_t start_time = 0;
  double rate = 1;             // pace in multiples of real time
  double duration_s = 0;       // recorded seconds to deliver; 0 = endless
  bool key_only = false;
  bool bad_packets = false;
};

class MediaStream {
 public:
  using Notify = std::function<void(const JsonLine&)>;
  MediaStream(const StreamSpec& spec, const MediaSources& src, const SimOptions& opts, uint64_t now_ms);

  // Appends what is due at now_ms to out; room says whether the connection can take more now
  // (frames that find no room are dropped and their channels restart at a key frame).
  // Returns the time of the next due event.
  uint64_t pump(uint64_t now_ms, std::vector<uint8_t>& out, bool room, const Notify& notify);

  void inject_bad(uint64_t now_ms, std::vector<uint8_t>& out, const Notify& notify);
  bool finished() const { return finished_; }
  const StreamSpec& spec() const { return spec_; }
  uint64_t frames_sent() const { return frames_; }

 private:
  PacketTime time_of_frame(uint64_t frame) const;
  PacketTime time_of_audio(uint64_t chunk) const;
  uint64_t frame_due(uint64_t frame) const;
  uint64_t audio_due(uint64_t chunk) const;
  void wait_key_all() { wait_key_ = 0xFFFFFFFFu; }

  StreamSpec spec_;
  const MediaSources& src_;
  const SimOptions& opts_;
  MediaPacketWriter writer_;
  uint64_t t0_;
  uint64_t frames_ = 0;        // frame slots elapsed
  uint64_t audio_chunks_ = 0;
  uint64_t frame_budget_ = 0, audio_budget_ = 0;
  uint32_t wait_key_ = 0xFFFFFFFFu;  // channels that skip frames until a key frame
  uint64_t next_bad_ms_ = 0;
  uint64_t hold_until_ = 0;
  uint64_t dropped_ = 0;
  bool finished_ = false;
  std::vector<uint8_t> chunk_;
};

}  // namespace vsim
