// CWaveIn: microphone capture for the upload in MuLawAudio. Construction starts recording on a
// capture thread of its own. The device records 16-bit PCM at 8 kHz mono (mu-law capture is
// missing or silent on some systems) and signals an event for each block; the thread encodes every
// full block of 960 samples as 960 mu-law bytes and hands it to the target window as
// WM_AUDIO_UPLOAD (sent: wParam the block, lParam its length). Destruction stops it.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "com/critical_section.h"
#include "media/core/mulaw_audio.h"

namespace vesmira {

class CWaveIn {
 public:
  explicit CWaveIn(HWND window);
  CWaveIn(const CWaveIn&) = delete;
  CWaveIn& operator=(const CWaveIn&) = delete;

  // Sends the block to the window and returns once the window thread has handled it. Runs on
  // the capture thread: a class that overrides it calls Stop in its own destructor.
  virtual void OnData(const uint8_t* buffer, uint32_t length);
  virtual ~CWaveIn();

  // Thread, device, buffers, recording; a failed step undoes the earlier ones.
  BOOL Start();
  BOOL Stop();

  // Each TRUE when it did its work, FALSE when already in that state or a wave-in call failed.
  BOOL StartThread();
  BOOL StopThread();
  BOOL OpenDevice();
  BOOL CloseDevice();
  BOOL PrepareBuffers();
  BOOL FreeBuffers();
  BOOL StartRecording();
  BOOL StopRecording();

  // Taken at the next OpenDevice. A block is 960 frames in that format, always uploaded as mu-law.
  void SetFormatTag(uint16_t tag) { formatTag_ = tag; }
  void SetChannels(uint16_t channels) { channels_ = channels; }
  void SetSampleRate(uint32_t rate) { sampleRate_ = rate; }
  void SetBitsPerSample(uint16_t bits) { bitsPerSample_ = bits == 8 ? 8 : 16; }
  void SetWindow(HWND window);

  uint16_t BitsPerSample() const { return bitsPerSample_; }
  uint16_t FormatTag() const { return formatTag_; }
  MMRESULT LastResult() const { return lastResult_; }
  bool ThreadRunning() const { return threadRunning_ != 0; }
  bool DeviceOpen() const { return deviceOpen_ != 0; }
  bool BuffersPrepared() const { return buffersPrepared_ != 0; }
  bool Recording() const { return recording_ != 0; }

 private:
  static DWORD WINAPI CaptureThread(void* self);
  void TakeRecordedBlocks();
  void OnBlockRecorded(WAVEHDR* header);

  CCriticalSection lock_;
  uint16_t channels_;
  uint32_t sampleRate_;
  uint16_t bitsPerSample_;
  uint16_t formatTag_;
  HWAVEIN device_;
  MMRESULT lastResult_;
  DWORD threadId_;
  HANDLE thread_;
  HANDLE stopEvent_;   // manual reset: ends the capture thread
  HANDLE blockEvent_;  // auto reset: set by the device for every block it returns
  WAVEHDR headers_[kWaveInBlockCount];
  int32_t nextHeader_;     // the device returns the headers in the order they were queued
  // The format the device was opened with (the setters change only the next one) and the bytes
  // of one recorded block in it.
  WAVEFORMATEX captureFormat_;
  uint32_t captureBytes_;
  uint32_t threadRunning_;
  uint32_t deviceOpen_;
  uint32_t buffersPrepared_;
  uint32_t recording_;
  HWND window_;
};

}  // namespace vesmira
