// Cuts the recorder's media stream into packets and assembles the frames of each channel.
//
// The media-stream thread reads the data connection into its receive buffer and hands the buffer to
// Parse after every read. Parse takes every whole packet it finds, maps its stream channel, keeps
// the per-channel frame slots and tells a MediaStreamSink what the thread must do: reset the frame
// queue, write the channel's on-screen text, report the stream time, start a decode thread, hand on
// audio and finished frames. Everything the sink gets has been checked: channels are 0..15 and
// lengths fit their buffers. All of it runs on the media-stream thread.
//
// Bad input never makes the parser act on the same bytes twice: a header that fails its checks
// resets the stream and the parser scans forward for the next header that passes and is followed by
// another that passes (a header whose only fault is its channel is skipped whole); a continuation without a frame, a channel that cannot
// index a slot and a frame that outgrows its slot are dropped and the parser moves on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/core/frame_record.h"
#include "net/core/stream_packet.h"

namespace vesmira {

constexpr uint32_t kStreamReceiveBufferSize = 2097152;
constexpr uint32_t kStreamCompactThreshold = 0x180000;  // compact once the fill passes 1.5 MB
constexpr uint32_t kStreamTimeIntervalMs = 950;

class MediaStreamSink {
 public:
  // Under the frame-queue lock: empty the frame queue and make every channel wait for a key frame.
  // The cutter has emptied its slots. Comes for a bad header and for a frame whose length differs
  // from the length its start announced.
  virtual void OnStreamReset() = 0;
  // Under the frame-queue lock: the channel waits for a key frame (its slot has been emptied).
  virtual void OnChannelReset(int channel) = 0;
  // The stream switched between live and playback packets (and at the first packet): clear the
  // renderer, blank the 16 on-screen texts, empty the frame queue, every channel waits.
  virtual void OnViewSwitch(int is_playback) = 0;
  // A packet of the channel arrived: "LIVE" (with the backup mark) or "SEARCH".
  virtual void OnChannelText(int channel, int is_playback) = 0;
  // At most every 950 ms, for video packets with an 8- or 12-byte extension.
  virtual void OnStreamTime(int is_playback, uint32_t time) = 0;
  // A video frame of this codec (kCodecMpeg4 or kCodecH264) starts: its decode thread must run.
  virtual void OnCodecSeen(int codec) = 0;
  // Audio payload of a channel; slot is the channel's frame slot with the latest packet times.
  virtual void OnAudio(FrameRecord& slot, const uint8_t* payload, uint32_t length,
                       int is_playback) = 0;
  // The slot holds a finished frame (the next frame of the channel, of `codec`, has started).
  // length_matches is false when the new start packet announces lengths and the finished frame's
  // length differs from the length announced for it. Return true to have the stream reset instead
  // of the frame delivered (the cutter then calls OnStreamReset).
  virtual bool OnFrameComplete(FrameRecord& slot, int codec, int is_playback,
                               bool length_matches) = 0;

 protected:
  ~MediaStreamSink() = default;
};

class MediaStreamCutter {
 public:
  MediaStreamCutter();

  // Binds the 16 slots (channels 0..15), each with a kFrameSlotSize data buffer, and starts a new
  // stream: slots emptied, announced lengths cleared, the next packet switches the view. False when a
  // data pointer is null (nothing is bound then).
  bool Start(FrameRecord* slots);
  void Stop();

  // Parses buffer[read, fill) and advances read past every byte it took; bytes of a packet that
  // has not fully arrived stay for the next call. video/audio counts from DvrInfo (0..16).
  void Parse(const uint8_t* buffer, uint32_t fill, uint32_t* read, uint32_t video_count,
             uint32_t audio_count, uint32_t now_ms, MediaStreamSink* sink);

  // Moves the unparsed bytes to the start of the buffer once the fill passes the threshold.
  static void Compact(uint8_t* buffer, uint32_t* fill, uint32_t* read);

  uint32_t CurrentAnnounced(int channel) const { return current_announced_[channel]; }
  uint32_t PreviousAnnounced(int channel) const { return previous_announced_[channel]; }

 private:
  // Handles the whole packet at p (header checked, size bytes follow).
  void HandlePacket(const StreamPacketHeader& header, const uint8_t* p, uint32_t video_count,
                    uint32_t audio_count, uint32_t now_ms, MediaStreamSink* sink);
  enum class ResyncVerdict { Accept, Reject, Wait };
  static ResyncVerdict CheckResyncCandidate(const uint8_t* buffer, uint32_t fill, uint32_t r,
                                            const StreamPacketHeader& h);
  void EmptySlot(FrameRecord& slot);
  void ResetStream(MediaStreamSink* sink, bool clear_previous);

  FrameRecord* slots_;
  uint32_t current_announced_[kFrameSlotCount];
  uint32_t previous_announced_[kFrameSlotCount];
  uint32_t last_time_tick_;
  int last_playback_;
  int key_;
  bool scanning_;       // after a bad header: looking for the next header that passes
  uint32_t skip_left_;  // bytes of a skipped packet that have not arrived yet
};

}  // namespace vesmira
