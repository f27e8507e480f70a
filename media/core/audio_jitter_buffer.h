// AudioJitterBuffer: the selected channel's mu-law bytes on their way to the audio feeder, given
// out in blocks of up to 1024 bytes. When it runs more than a second ahead it is thrown away and
// starts again from silence, so that sound never lags far behind the picture.
#pragma once

#include <cstdint>
#include <mutex>

namespace vesmira {

class CAudioJitterBuffer {
 public:
  static constexpr uint32_t kBufferBytes = 16384;
  static constexpr uint32_t kFillLimit = 8000;  // one second of 8 kHz mu-law
  static constexpr uint32_t kBlockBytes = 1024;
  static constexpr uint8_t kSilence = 0x7F;

  CAudioJitterBuffer();
  ~CAudioJitterBuffer();
  CAudioJitterBuffer(const CAudioJitterBuffer&) = delete;
  CAudioJitterBuffer& operator=(const CAudioJitterBuffer&) = delete;

  // The 16 KB buffer belongs to the control window; it starts empty and filled with silence.
  bool Allocate();
  void Free();

  // 1 when appended; 0 for null data, without a buffer, and when the fill would pass kFillLimit
  // (the buffer then restarts empty and silent, the bytes are not kept).
  uint32_t PushAudio(const uint8_t* data, uint32_t length);

  // Copies up to kBlockBytes into out (which holds kBlockBytes). 1 when bytes were copied, 0 when
  // nothing is buffered or out is null. The caller pre-fills out with silence, so a short take is
  // padded.
  uint32_t PopAudio(uint8_t* out);

  void Reset();
  uint32_t Fill();

 private:
  void ResetLocked();

  std::mutex lock_;
  uint8_t* buffer_ = nullptr;
  uint32_t read_offset_ = 0;
  uint32_t fill_ = 0;
};

}  // namespace vesmira
