// What a backup writer's thread does with the entries it takes: for every second of recording
// time exactly one second of video chunks at the file's frame rate (frames placed by their
// milliseconds or spread evenly, empty chunks elsewhere), 8000 bytes of mu-law audio, filler
// seconds for gaps, and one caption line.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "backup/core/backup_entry.h"

namespace vesmira {

// Where the chunks and captions go (the writer's AVI and SAMI files).
class BackupChunkOutput {
 public:
  // False when the chunk was refused or failed; the writer goes on with its next chunk.
  virtual bool WriteVideo(const uint8_t* data, uint32_t length, bool key) = 0;
  virtual bool WriteAudio(const uint8_t* data, uint32_t length) = 0;
  virtual void WriteCaption(const char* text, size_t length) = 0;
  // True once the writer is being closed: filler seconds stop early.
  virtual bool Stopping() = 0;

 protected:
  ~BackupChunkOutput() = default;
};

class CBackupSecondWriter {
 public:
  static constexpr int kSlots = 50;
  static constexpr uint32_t kSilenceBytes = 1920;
  static constexpr uint32_t kAccumulatorBytes = 40000;
  static constexpr uint32_t kSecondAudioBytes = 8000;
  static constexpr uint8_t kMuLawSilence = 0x7F;
  // The longest gap filled second by second. A longer jump in the recording's time (either
  // way) is one marked filler second, after which the file's clock follows the new time: a
  // single mis-stamped entry cannot grow the file by more than this.
  static constexpr int64_t kMaxFillerSeconds = 3600;

  explicit CBackupSecondWriter(BackupChunkOutput* output);
  ~CBackupSecondWriter();
  CBackupSecondWriter(const CBackupSecondWriter&) = delete;
  CBackupSecondWriter& operator=(const CBackupSecondWriter&) = delete;

  // Writing starts: 25 frames per second for a non-zero video standard (PAL), else 30; the
  // switch time S in seconds since 1970. Allocates the slots; false when memory runs out.
  bool Begin(int32_t video_standard, uint32_t switch_time);
  // Frees the buffers; whatever is held is not written.
  void End();
  bool Running() const { return slots_[0].data != nullptr; }

  // Read at each caption, so it may change while writing.
  void SetDstMode(int32_t mode) { dst_mode_.store(mode); }

  // The slot the next entry is taken into (null before Begin), then Commit() to handle it.
  // Take() does both.
  BackupSlot* NextSlot() { return Running() ? &slots_[held_] : nullptr; }
  void Commit();
  void Take(const BackupEntryHead& head, const uint8_t* data);

  int frames_per_second() const { return fps_; }

 private:
  void WriteSecond(int64_t gap);
  void WriteFillerSeconds(int64_t gap);
  bool WriteFillerSecond();
  void PlaceFrames(int video, int take);
  void WriteEmpty(int* written);
  void WriteFrame(const BackupSlot& slot, int* written);
  void AppendAudio(const BackupSlot& slot);
  void WriteAudioSecond();
  void Caption(const char* text, size_t length);

  BackupChunkOutput* output_;
  std::atomic<int32_t> dst_mode_{0};
  BackupSlot slots_[kSlots] = {};
  uint8_t* silence_ = nullptr;
  uint8_t* accumulator_ = nullptr;
  uint32_t accumulator_fill_ = 0;
  bool audio_absent_ = true;
  int fps_ = 30;
  uint32_t switch_time_ = 0;
  int held_ = 0;               // N: entries held in the slots
  bool first_second_ = true;
  bool key_seen_ = false;      // a file starts at a key frame: nothing before it would decode
  int64_t origin_ = 0;         // recording second at file second 0 (moved by a long jump)
  int64_t last_start_ = 0;     // L: start of the last per-second caption, seconds
};

}  // namespace vesmira
