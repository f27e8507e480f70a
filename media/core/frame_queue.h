// FrameQueue: the byte queue that carries complete video frames of every channel from the
// media-stream thread (and host-fed playback) to the decode threads, and decides on the way out
// which frames are shown (single view, bandwidth saving, restart at a key frame).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vesmira {

// The first 36 bytes of a FrameRecord: everything but the data pointer. An entry of the queue
// is this header followed at once by length data bytes.
struct FrameRecordHeader {
  uint32_t entry_type;
  uint32_t channel;
  uint32_t time;
  uint32_t key;
  uint32_t length;
  uint16_t recording_time[8];  // SYSTEMTIME: year, month, weekday, day, hour, minute, second, ms
};
static_assert(sizeof(FrameRecordHeader) == 36, "queue entries start with the 36-byte record header");

// What PopFrame reads of the renderer and the control when it decides on a frame.
struct FrameFilter {
  uint32_t split;            // renderer Split
  int32_t selected_channel;  // renderer SelectedChannel
  bool bandwidth_saving;     // only key frames pass
};

// Frames thrown away, by cause. Several queues may count into one set.
struct FrameQueueDrops {
  std::atomic<uint32_t> overflow{0};  // queued frames lost, and the frame refused, when the fill would pass the limit
  std::atomic<uint32_t> key_wait{0};  // taken while their channel waited for a key frame
  std::atomic<uint32_t> filtered{0};  // single view, bandwidth saving, LivePause: dropped on purpose
  std::atomic<uint32_t> reset{0};     // queued frames thrown away by Reset (the stream started over)
  std::atomic<uint32_t> refused{0};   // too long for the decode threads' buffer, or a bad entry
};

class CFrameQueue {
 public:
  // A decode thread's share of the channels, four D1 channels at 3 Mbit/s, brings 1.5 MB a
  // second, and their key frames (up to 100 KB each) tend to arrive together: over half a second
  // of that fits below the limit, so a thread that keeps up on average never loses a burst. The
  // buffer holds the limit plus one largest entry.
  static constexpr uint32_t kBufferBytes = 0x140000;
  // Entries are accepted while the fill stays at or below this.
  static constexpr uint32_t kFillLimit = 0x100000;
  // The decode threads' frame buffer; a frame that does not fit it is never queued.
  static constexpr uint32_t kMaxFrameBytes = 131072;
  static constexpr uint32_t kChannels = 16;

  CFrameQueue();
  ~CFrameQueue();
  CFrameQueue(const CFrameQueue&) = delete;
  CFrameQueue& operator=(const CFrameQueue&) = delete;

  // The 1 MB buffer belongs to the control window: made in OnCreate, freed in OnDestroy. Without
  // it every push and pop answers 0. Allocate keeps an existing buffer; false when out of memory.
  bool Allocate();
  void Free();

  // 1 when the frame was queued. 0 for null data, a channel above 15 or a frame longer than
  // kMaxFrameBytes (that channel then waits for its next key frame), and when the queue was
  // reset because LivePause is set or the entry would take the fill above kFillLimit.
  uint32_t PushFrame(const FrameRecordHeader& header, const uint8_t* data, bool live_pause);

  // Takes the oldest entry: its header into *header, its data into data (capacity bytes). 1 when
  // the frame is to be shown; 0 when the queue is empty, an argument is null, or the frame was
  // taken and dropped by the filters.
  uint32_t PopFrame(FrameRecordHeader* header, uint8_t* data, uint32_t capacity, const FrameFilter& filter);

  // Bytes queued.
  int32_t PendingFrameBytes();

  // Empties the queue and makes every channel wait for its next key frame.
  void Reset();
  // Every channel waits for its next key frame; the queue keeps its entries.
  void SetAllKeyFrameWait();
  // The channel waits for its next key frame; channels above 15 are ignored.
  void SetKeyFrameWait(uint32_t channel);
  uint32_t KeyFrameWait(uint32_t channel);

  // The queue counts into its own set unless given another one (that outlives it).
  const FrameQueueDrops& Drops() const { return *drops_; }
  void CountDropsInto(FrameQueueDrops* drops) { drops_ = drops ? drops : &own_drops_; }

 private:
  void ResetLocked();

  std::mutex lock_;
  uint8_t* buffer_ = nullptr;
  uint32_t read_offset_ = 0;
  uint32_t write_offset_ = 0;
  uint32_t entries_ = 0;
  uint32_t key_frame_wait_[kChannels] = {};
  FrameQueueDrops own_drops_;
  FrameQueueDrops* drops_ = &own_drops_;
};

}  // namespace vesmira
