// CWaveOut: the wave-out player of the control's sound. Five 1024-byte mu-law blocks are prepared
// once and handed to the device round-robin; the audio feeder thread fills them from the jitter
// buffer, the device callback counts them back.
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <cstdint>

#include "media/core/audio_jitter_buffer.h"
#include "media/core/mulaw_audio.h"

namespace vesmira {

// A plain wave format: block align bits x channels / 8, bytes per second bits x channels x rate / 8,
// no extra bytes. MakeWaveFormat(kMuLawFormatTag, 1, 8000, 8) is MuLawAudio.
WAVEFORMATEX MakeWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits);

struct WaveOutBlock {
  WAVEHDR header;
  uint8_t* data;      // kWaveOutBlockBytes, 16-byte aligned
  HWAVEOUT device;
  uint32_t fill;      // bytes already in data
};

// The message box "Audio device error." (no owner, default caption, OK). Modal: its owner shows it
// on a window thread, whose messages the box's loop goes on serving, never on a media worker.
void ShowAudioDeviceError();

// Called on the device's callback thread for every returned block, before it counts as free.
using WaveOutDoneObserver = void (*)(void* context, const WAVEHDR* header);

class CWaveOut {
 public:
  CWaveOut();
  ~CWaveOut();  // closes the device if still open
  CWaveOut(const CWaveOut&) = delete;
  CWaveOut& operator=(const CWaveOut&) = delete;

  // Opens WAVE_MAPPER in MuLawAudio and prepares the blocks. On failure the player stays closed
  // (Write then does nothing) and false tells the owner to report it. The wake event is the feeder's.
  bool Open(HANDLE wakeEvent);
  void Close();

  // Appends bytes to the current block; every full block goes to the device.
  void Write(const uint8_t* data, uint32_t length);

  // One turn of the feeder: when fewer than five blocks are at the device, block (of
  // kWaveOutBlockBytes) is filled with silence, overlaid with what the jitter buffer gives and
  // written. True when a block was offered.
  bool FeedBlock(CAudioJitterBuffer& jitter, uint8_t* block);

  // Volume 0..15 on both channels (levels above 15 play as 15). FALSE without a device.
  BOOL SetVolume(uint32_t volume);
  // Nothing without a device; else the left channel's volume as 0..15.
  void GetVolume(uint32_t* volume);

  bool IsOpen() const { return open_ != 0; }
  HANDLE WakeEvent() const { return wakeEvent_; }
  LONG QueuedCount() const { return InterlockedCompareExchange(const_cast<volatile LONG*>(&queued_), 0, 0); }
  HWAVEOUT Device() const { return device_; }
  const WaveOutBlock& Block(int index) const { return blocks_[index]; }

  void SetDoneObserver(WaveOutDoneObserver observer, void* context) {
    observer_ = observer;
    observerContext_ = context;
  }

  static void CALLBACK WaveOutProc(HWAVEOUT device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                   DWORD_PTR param2);

 private:
  void FreeBlocks();
  void SendBlock(WaveOutBlock& block);

  uint32_t open_;
  HANDLE wakeEvent_;
  volatile LONG queued_;
  int32_t blockCount_;
  int32_t currentBlock_;
  WaveOutBlock blocks_[kWaveOutBlockCount];
  HWAVEOUT device_;
  WaveOutDoneObserver observer_;
  void* observerContext_;
};

// The body of the control's audio feeder thread: waits for events[0] (stop) or events[1] (wake)
// for at most 125 ms at a time and gives the player one block per turn while it has fewer than
// five queued; returns when the stop event is set. A null player only drains the jitter buffer.
// The caller then closes and deletes the player and clears its running flag.
void RunAudioFeeder(const HANDLE events[2], CWaveOut* player, CAudioJitterBuffer& jitter);

}  // namespace vesmira
