#include "media/win/wave_out.h"

#include <cstdio>
#include <cstring>

#include "control/core/aligned_alloc.h"
#include "control/core/fast_copy.h"
#include "media/win/seh_guard.h"

namespace vesmira {

namespace {

// A 1024-byte block at 8000 bytes per second lasts 128 ms, so a turn every 125 ms comes slightly
// sooner than one block plays out.
constexpr DWORD kFeederTurnMs = 125;
// Counts the Sleep(1) turns in Close; a turn can last longer than a millisecond, so the longest
// wait can exceed one second.
constexpr int kCloseWaitMs = 1000;

void DebugMessage(const char* format, UINT message) {
  char text[64];
  std::snprintf(text, sizeof text, format, static_cast<int>(message));
  OutputDebugStringA(text);
}

}  // namespace

WAVEFORMATEX MakeWaveFormat(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
  WAVEFORMATEX f;
  std::memset(&f, 0, sizeof f);
  f.wFormatTag = tag;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  // Multiplied before dividing: 16 bits on 2 channels give 4 bytes per sample frame, and at 44100
  // Hz 176400 bytes per second.
  f.nBlockAlign = static_cast<WORD>(bits * channels / 8);
  f.nAvgBytesPerSec = static_cast<DWORD>(bits) * channels * rate / 8;
  f.cbSize = 0;
  return f;
}

void ShowAudioDeviceError() { MessageBoxW(nullptr, L"Audio device error.", nullptr, MB_OK); }

CWaveOut::CWaveOut()
    : open_(0),
      wakeEvent_(nullptr),
      queued_(0),
      blockCount_(0),
      currentBlock_(0),
      device_(nullptr),
      observer_(nullptr),
      observerContext_(nullptr) {
  std::memset(blocks_, 0, sizeof blocks_);
}

CWaveOut::~CWaveOut() { Close(); }

bool CWaveOut::Open(HANDLE wakeEvent) {
  Close();
  wakeEvent_ = wakeEvent;
  currentBlock_ = 0;
  blockCount_ = kWaveOutBlockCount;
  std::memset(blocks_, 0, sizeof blocks_);
  device_ = nullptr;
  InterlockedExchange(&queued_, 0);

  WAVEFORMATEX format = MakeWaveFormat(kMuLawFormatTag, kMuLawChannels, kMuLawSampleRate, kMuLawBitsPerSample);
  HWAVEOUT device = nullptr;
  MMRESULT r = waveOutOpen(&device, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(&CWaveOut::WaveOutProc),
                           reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION);
  if (r != MMSYSERR_NOERROR) return false;
  device_ = device;
  open_ = 1;
  for (WaveOutBlock& b : blocks_) {
    b.device = device_;
    b.data = static_cast<uint8_t*>(AlignedMalloc(kWaveOutBlockBytes));
    if (!b.data) {
      // Without all five blocks the player does not play; the device is given back at once
      // rather than kept open with nothing able to close it.
      open_ = 0;
      FreeBlocks();
      waveOutClose(device_);
      device_ = nullptr;
      return false;
    }
    b.header.lpData = reinterpret_cast<LPSTR>(b.data);
    b.header.dwBufferLength = kWaveOutBlockBytes;
    waveOutPrepareHeader(device_, &b.header, sizeof(WAVEHDR));
  }
  return true;
}

void CWaveOut::FreeBlocks() {
  for (WaveOutBlock& b : blocks_) {
    // After an Open that ran out of memory the later blocks are still zeroed, and the flag keeps
    // them from being unprepared. The device must still be open here, so both callers close it
    // afterwards.
    if (b.header.dwFlags & WHDR_PREPARED) waveOutUnprepareHeader(device_, &b.header, sizeof(WAVEHDR));
    AlignedFree(b.data);
    std::memset(&b, 0, sizeof b);
  }
}

void CWaveOut::Close() {
  if (!open_) return;
  open_ = 0;
  waveOutReset(device_);  // every queued block comes back through the callback
  // The callback runs on the device's thread: the blocks are freed, and the player may be
  // deleted, only once it has handed every one of them back.
  for (int i = 0; i < kCloseWaitMs && QueuedCount() > 0; ++i) Sleep(1);
  FreeBlocks();
  waveOutClose(device_);
  device_ = nullptr;
}

void CWaveOut::SendBlock(WaveOutBlock& block) {
  MMRESULT r = MMSYSERR_ERROR;
  WAVEHDR* header = &block.header;
  HWAVEOUT device = device_;
  // The result starts as an error, so a write cut short by a fault is not counted as queued.
  Guarded([&] { r = waveOutWrite(device, header, sizeof(WAVEHDR)); });
  // Only a block the device took comes back through the callback, so only that one counts.
  if (r == MMSYSERR_NOERROR) InterlockedIncrement(&queued_);
}

void CWaveOut::Write(const uint8_t* data, uint32_t length) {
  while (length > 0 && open_ && data) {
    WaveOutBlock& b = blocks_[currentBlock_];
    // A block still at the device is being played: its bytes are not overwritten, the rest of
    // this write is dropped.
    if (b.fill == 0 && (b.header.dwFlags & WHDR_INQUEUE)) return;
    // With 1000 bytes in the block and 100 to write, 24 complete it and it is sent; the other 76
    // start the next block.
    uint32_t n = kWaveOutBlockBytes - b.fill;
    if (n > length) n = length;
    FastCopy(b.data + b.fill, data, n);
    b.fill += n;
    if (b.fill < kWaveOutBlockBytes) return;
    b.fill = 0;
    SendBlock(b);
    currentBlock_ = (currentBlock_ + 1) % kWaveOutBlockCount;
    data += n;
    length -= n;
  }
}

bool CWaveOut::FeedBlock(CAudioJitterBuffer& jitter, uint8_t* block) {
  // With all blocks queued nothing is popped, so the sound stays in the jitter buffer for a later
  // turn.
  if (QueuedCount() >= kWaveOutBlockCount) return false;
  std::memset(block, kMuLawSilence, kWaveOutBlockBytes);
  jitter.PopAudio(block);
  Write(block, kWaveOutBlockBytes);
  return true;
}

BOOL CWaveOut::SetVolume(uint32_t volume) {
  if (!device_) return FALSE;
  waveOutSetVolume(device_, WaveVolumeFromLevel(volume));
  return TRUE;
}

void CWaveOut::GetVolume(uint32_t* volume) {
  if (!device_ || !volume) return;
  DWORD v = 0;
  if (waveOutGetVolume(device_, &v) != MMSYSERR_NOERROR) return;
  *volume = LevelFromWaveVolume(v);
}

void CALLBACK CWaveOut::WaveOutProc(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
  CWaveOut* self = reinterpret_cast<CWaveOut*>(instance);
  switch (message) {
    case WOM_DONE:
      if (!self) return;
      // The observer runs before the count drops, so the wait in Close covers it as well.
      if (self->observer_) self->observer_(self->observerContext_, reinterpret_cast<const WAVEHDR*>(param1));
      InterlockedDecrement(&self->queued_);
      return;
    case WOM_OPEN:
      DebugMessage("WOM_OPEN_____________[%d]\n", message);
      return;
    case WOM_CLOSE:
      DebugMessage("WOM_CLOSE_____________[%d]\n", message);
      return;
    default:
      DebugMessage("WaveCallback________[%d]\n", message);
      return;
  }
}

void RunAudioFeeder(const HANDLE events[2], CWaveOut* player, CAudioJitterBuffer& jitter) {
  alignas(16) uint8_t block[kWaveOutBlockBytes];
  std::memset(block, kMuLawSilence, sizeof block);
  for (;;) {
    // A null wake event leaves only the stop event to wait for. When both are set the lower index
    // is reported, so stop wins over wake; a wake and a timeout both lead to one feeding turn.
    DWORD w = WaitForMultipleObjects(events[1] ? 2 : 1, events, FALSE, kFeederTurnMs);
    if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) return;
    if (player) {
      player->FeedBlock(jitter, block);
    } else {
      jitter.PopAudio(block);
    }
  }
}

}  // namespace vesmira
