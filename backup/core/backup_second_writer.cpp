#include "backup/core/backup_second_writer.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "backup/core/sami_text.h"

namespace vesmira {

namespace {

int64_t Seconds(const CivilTime& t) {
  uint32_t s = 0;
  CivilToUnix(t, &s);
  return s;
}

}  // namespace

CBackupSecondWriter::CBackupSecondWriter(BackupChunkOutput* output) : output_(output) {}

CBackupSecondWriter::~CBackupSecondWriter() { End(); }

bool CBackupSecondWriter::Begin(int32_t video_standard, uint32_t switch_time) {
  End();
  fps_ = video_standard != 0 ? 25 : 30;
  switch_time_ = switch_time;
  for (BackupSlot& slot : slots_) {
    slot.data = static_cast<uint8_t*>(std::calloc(1, kBackupEntryMaxData));
    if (slot.data == nullptr) {
      End();
      return false;
    }
  }
  silence_ = static_cast<uint8_t*>(std::malloc(kSilenceBytes));
  accumulator_ = static_cast<uint8_t*>(std::malloc(kAccumulatorBytes));
  if (silence_ == nullptr || accumulator_ == nullptr) {
    End();
    return false;
  }
  std::memset(silence_, kMuLawSilence, kSilenceBytes);
  std::memset(accumulator_, kMuLawSilence, kAccumulatorBytes);
  accumulator_fill_ = 0;
  audio_absent_ = true;
  held_ = 0;
  first_second_ = true;
  key_seen_ = false;
  origin_ = 0;
  last_start_ = 0;
  return true;
}

void CBackupSecondWriter::End() {
  for (BackupSlot& slot : slots_) {
    std::free(slot.data);
    slot = BackupSlot{};
  }
  std::free(silence_);
  std::free(accumulator_);
  silence_ = accumulator_ = nullptr;
  held_ = 0;
}

void CBackupSecondWriter::Take(const BackupEntryHead& head, const uint8_t* data) {
  // An entry no slot can hold is refused whole rather than cut.
  if (!Running() || head.length > kBackupEntryMaxData) return;
  BackupSlot* slot = NextSlot();
  slot->head = head;
  if (data == nullptr) slot->head.length = 0;
  if (slot->head.length > 0) std::memcpy(slot->data, data, slot->head.length);
  Commit();
}

void CBackupSecondWriter::Commit() {
  if (!Running()) return;
  const BackupSlot& newest = slots_[held_];
  // Frames before the file's first key frame reference pictures it does not hold; the audio
  // beside them goes with them.
  if (!key_seen_) {
    if (newest.head.type == kBackupEntryAudio || newest.head.key == 0) return;
    key_seen_ = true;
  }
  // A second starts with video: audio before the first frame of a second has no place.
  if (held_ == 0 && newest.head.type == kBackupEntryAudio) return;
  ++held_;
  if (held_ < 2) return;
  // Audio carries time 0, so it never ends a second.
  const int64_t gap = newest.head.type == kBackupEntryAudio
                          ? -1
                          : static_cast<int64_t>(newest.head.time) - slots_[0].head.time;
  if (gap >= 1 || gap < -kMaxFillerSeconds) {
    WriteSecond(gap);
    return;
  }
  if (held_ < kSlots) return;
  // The slots are full while the time does not advance (a jump back in playback time, a
  // flood within one second): a frame ends the second, audio that finds no slot is dropped.
  if (newest.head.type == kBackupEntryAudio) {
    --held_;
    return;
  }
  WriteSecond(0);
}

void CBackupSecondWriter::Caption(const char* text, size_t length) {
  if (length > 0) output_->WriteCaption(text, length);
}

void CBackupSecondWriter::WriteEmpty(int* written) {
  output_->WriteVideo(nullptr, 0, false);
  ++*written;
}

void CBackupSecondWriter::WriteFrame(const BackupSlot& slot, int* written) {
  output_->WriteVideo(slot.data, slot.head.length, slot.head.key != 0);
  ++*written;
}

void CBackupSecondWriter::AppendAudio(const BackupSlot& slot) {
  // Audio beyond what the accumulator holds within one second is dropped.
  uint32_t n = slot.head.length;
  if (n > kAccumulatorBytes - accumulator_fill_) n = kAccumulatorBytes - accumulator_fill_;
  std::memcpy(accumulator_ + accumulator_fill_, slot.data, n);
  accumulator_fill_ += n;
}

void CBackupSecondWriter::WriteAudioSecond() {
  output_->WriteAudio(accumulator_, kSecondAudioBytes);
  if (accumulator_fill_ <= kSecondAudioBytes) {
    std::memset(accumulator_, kMuLawSilence, kAccumulatorBytes);
    accumulator_fill_ = 0;
    return;
  }
  accumulator_fill_ -= kSecondAudioBytes;
  std::memmove(accumulator_, accumulator_ + kSecondAudioBytes, accumulator_fill_);
  std::memset(accumulator_ + accumulator_fill_, kMuLawSilence,
              kAccumulatorBytes - accumulator_fill_);
}

bool CBackupSecondWriter::WriteFillerSecond() {
  bool ok = true;
  for (int f = 0; f < fps_; ++f) ok = output_->WriteVideo(nullptr, 0, false) && ok;
  ok = output_->WriteAudio(accumulator_, kSecondAudioBytes) && ok;
  std::memset(accumulator_, kMuLawSilence, kAccumulatorBytes);
  accumulator_fill_ = 0;
  return ok;
}

void CBackupSecondWriter::WriteFillerSeconds(int64_t gap) {
  char text[kSamiCaptionMax];
  const bool jump = gap > kMaxFillerSeconds || gap < -kMaxFillerSeconds;
  Caption(text, SamiGapCaption((last_start_ + 1) * 1000, gap < 0 ? -gap : gap, text));
  const int64_t fill = jump ? 1 : gap - 1;
  // A gap comes from the recording's times; once the file takes no more, filling it is over.
  for (int64_t i = 0; i < fill && !output_->Stopping(); ++i) {
    if (!WriteFillerSecond()) break;
  }
  // After a jump the file goes on right behind its filler second, at the new time.
  if (jump) origin_ = Seconds(slots_[held_ - 1].head.when) - (last_start_ + 2);
}

void CBackupSecondWriter::PlaceFrames(int video, int take) {
  const int fps = fps_;
  int written = 0;
  int placed = 0;
  bool timed = false;
  for (int i = 0; i <= video - 2; ++i) timed = timed || slots_[i].head.when.milliseconds != 0;
  const int half = static_cast<int>(fps * 0.5 + 0.5);

  const int period = 1000 / fps;
  int missing = fps - video;
  const int spacing = video > half ? video / (video - missing) : 0;
  const int extra = video > 0 ? fps / video - 1 : 0;

  for (int i = 0; i < take; ++i) {
    const BackupSlot& slot = slots_[i];
    if (slot.head.type == kBackupEntryAudio) {
      AppendAudio(slot);
      continue;
    }
    if (placed == video) continue;
    ++placed;
    if (timed) {
      int target = slot.head.when.milliseconds / period;
      if (target >= fps) target = fps - 1;  // the second's last position
      while (written < target) WriteEmpty(&written);
      if (written == target) WriteFrame(slot, &written);
    } else if (video > half) {
      WriteFrame(slot, &written);
      if (spacing > 0 && missing > 0 && written % spacing == 0) {
        WriteEmpty(&written);
        --missing;
      }
    } else {
      WriteFrame(slot, &written);
      for (int e = 0; e < extra && written < fps; ++e) WriteEmpty(&written);
    }
  }
  while (written < fps) WriteEmpty(&written);
}

void CBackupSecondWriter::WriteSecond(int64_t gap) {
  const int done = held_ - 1;  // slots 0..done-1 are the second; slot done is the newest
  const int32_t dst = dst_mode_.load();
  char text[kSamiCaptionMax];
  if (first_second_) {
    first_second_ = false;
    origin_ = Seconds(slots_[0].head.when);
    Caption(text, SamiFirstCaption(0, slots_[0].head.when, dst, switch_time_, text));
  }

  int audio = 0;
  for (int i = 0; i < done; ++i) audio += slots_[i].head.type == kBackupEntryAudio;
  if (audio == 0) {
    audio_absent_ = true;
  } else if (audio_absent_) {
    audio_absent_ = false;
    output_->WriteAudio(silence_, kSilenceBytes);
  }
  int video = done - audio;
  if (video > fps_) video = fps_;
  const int take = audio + video < done ? audio + video : done;
  PlaceFrames(video, take);
  WriteAudioSecond();
  // The seconds without recording follow the second before them, so that the file's
  // timeline stays the recording's and every caption stays on its second.
  if (gap >= 2 || gap < -kMaxFillerSeconds) WriteFillerSeconds(gap);

  std::swap(slots_[0], slots_[done]);
  for (int i = 1; i < kSlots; ++i) slots_[i].head = BackupEntryHead{};
  held_ = 1;
  last_start_ = Seconds(slots_[0].head.when) - origin_;
  Caption(text, SamiSecondCaption(last_start_, slots_[0].head.when, dst_mode_.load(),
                                  switch_time_, static_cast<uint32_t>(video), audio > 0, text));
}

}  // namespace vesmira
