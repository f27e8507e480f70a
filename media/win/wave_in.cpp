#include "media/win/wave_in.h"

#include <cstring>
#include <new>

#include "control/core/private_messages.h"
#include "control/win/thread_kit.h"
#include "media/core/mulaw_codec.h"
#include "media/win/wave_out.h"

namespace vesmira {

namespace {

constexpr DWORD kThreadStopWaitMs = 500;  // 50 polls of 10 ms
constexpr DWORD kUnprepareRetryMs = 100;
constexpr uint32_t kCaptureBlockBytes = 1024;
constexpr DWORD_PTR kHeaderLeftOut = 1;  // dwUser of a header no longer queued at the device

}  // namespace

CWaveIn::CWaveIn(HWND window)
    : channels_(0),
      sampleRate_(0),
      bitsPerSample_(0),
      formatTag_(0),
      device_(nullptr),
      lastResult_(MMSYSERR_NOERROR),
      threadId_(0),
      thread_(nullptr),
      stopEvent_(nullptr),
      blockEvent_(nullptr),
      nextHeader_(0),
      captureBytes_(0),
      threadRunning_(0),
      deviceOpen_(0),
      buffersPrepared_(0),
      recording_(0),
      window_(nullptr) {
  std::memset(headers_, 0, sizeof headers_);
  std::memset(&captureFormat_, 0, sizeof captureFormat_);
  SetWindow(window);
  // 16-bit PCM, which every capture device records; the blocks are encoded as mu-law here.
  SetFormatTag(kPcmFormatTag);
  SetBitsPerSample(16);
  SetSampleRate(kMuLawSampleRate);
  SetChannels(kMuLawChannels);
  Start();
}

CWaveIn::~CWaveIn() { Stop(); }

void CWaveIn::SetWindow(HWND window) {
  // Not under the object's lock: the window thread may set it while a block waits for that thread.
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&window_), window);
}

void CWaveIn::OnData(const uint8_t* buffer, uint32_t length) {
  CCritSecLock hold(lock_);
  HWND window = static_cast<HWND>(InterlockedCompareExchangePointer(reinterpret_cast<void* volatile*>(&window_),
                                                                     nullptr, nullptr));
  if (window) SendMessageW(window, WM_AUDIO_UPLOAD, reinterpret_cast<WPARAM>(buffer), static_cast<LPARAM>(length));
}

BOOL CWaveIn::Start() {
  if (!StartThread()) return FALSE;
  if (!OpenDevice()) {
    StopThread();
    return FALSE;
  }
  if (!PrepareBuffers()) {
    CloseDevice();
    StopThread();
    return FALSE;
  }
  if (!StartRecording()) {
    FreeBuffers();
    CloseDevice();
    StopThread();
    return FALSE;
  }
  return TRUE;
}

BOOL CWaveIn::Stop() {
  StopThread();
  StopRecording();
  FreeBuffers();
  CloseDevice();
  return TRUE;
}

BOOL CWaveIn::StartThread() {
  if (threadRunning_) return FALSE;
  stopEvent_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // A device still open signals the event it was opened with.
  if (!blockEvent_) blockEvent_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  DWORD id = 0;
  HANDLE thread = stopEvent_ && blockEvent_ ? CreateThread(nullptr, 0, &CWaveIn::CaptureThread, this, 0, &id) : nullptr;
  if (!thread) {
    if (stopEvent_) CloseHandle(stopEvent_);
    stopEvent_ = nullptr;
    if (blockEvent_ && !deviceOpen_) {
      CloseHandle(blockEvent_);
      blockEvent_ = nullptr;
    }
    return FALSE;
  }
  thread_ = thread;
  threadId_ = id;
  threadRunning_ = 1;
  return TRUE;
}

BOOL CWaveIn::StopThread() {
  if (!threadRunning_) return FALSE;
  SetEvent(stopEvent_);
  // Messages sent to this thread are handled meanwhile, so a block that the capture thread is
  // sending to a window of this thread completes instead of holding the thread up.
  if (WaitHandlePumpingSent(thread_, kThreadStopWaitMs, true) != WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeThread(thread_, &code) && code == STILL_ACTIVE) TerminateThread(thread_, 0);
  }
  CloseHandle(thread_);
  thread_ = nullptr;
  threadId_ = 0;
  threadRunning_ = 0;
  // The device may still signal the block event until it is closed: that handle stays until then.
  CloseHandle(stopEvent_);
  stopEvent_ = nullptr;
  if (!deviceOpen_) {
    CloseHandle(blockEvent_);
    blockEvent_ = nullptr;
  }
  return TRUE;
}

BOOL CWaveIn::OpenDevice() {
  if (deviceOpen_ || !blockEvent_) return FALSE;
  WAVEFORMATEX f = MakeWaveFormat(formatTag_, channels_, sampleRate_, bitsPerSample_);
  lastResult_ = waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY);
  if (lastResult_ != MMSYSERR_NOERROR) return FALSE;
  // An event rather than thread messages: mu-law capture through wine's mapper never posts its
  // blocks to a thread, and an event is signalled the same way on every system.
  HWAVEIN device = nullptr;
  lastResult_ = waveInOpen(&device, WAVE_MAPPER, &f, reinterpret_cast<DWORD_PTR>(blockEvent_), 0, CALLBACK_EVENT);
  if (lastResult_ != MMSYSERR_NOERROR) return FALSE;
  device_ = device;
  deviceOpen_ = 1;
  captureFormat_ = f;
  captureBytes_ = kWaveInBlockBytes * CaptureFrameBytes(f.wBitsPerSample, f.nChannels ? f.nChannels : 1);
  return TRUE;
}

BOOL CWaveIn::CloseDevice() {
  if (!deviceOpen_) return FALSE;
  lastResult_ = waveInClose(device_);
  device_ = nullptr;
  deviceOpen_ = 0;
  if (!threadRunning_ && blockEvent_) {
    CloseHandle(blockEvent_);
    blockEvent_ = nullptr;
  }
  return lastResult_ == MMSYSERR_NOERROR;
}

BOOL CWaveIn::PrepareBuffers() {
  if (buffersPrepared_ || !device_) return FALSE;
  waveInReset(device_);
  buffersPrepared_ = 1;  // from here FreeBuffers gives back whatever was made
  nextHeader_ = 0;
  for (WAVEHDR& h : headers_) {
    std::memset(&h, 0, sizeof h);
    h.lpData = reinterpret_cast<LPSTR>(new (std::nothrow) uint8_t[captureBytes_]);
    if (!h.lpData) {
      FreeBuffers();
      return FALSE;
    }
    h.dwBufferLength = captureBytes_;
    lastResult_ = waveInPrepareHeader(device_, &h, sizeof h);
    if (lastResult_ == MMSYSERR_NOERROR) lastResult_ = waveInAddBuffer(device_, &h, sizeof h);
    if (lastResult_ != MMSYSERR_NOERROR) {
      MMRESULT failed = lastResult_;
      FreeBuffers();
      lastResult_ = failed;
      return FALSE;
    }
  }
  return TRUE;
}

BOOL CWaveIn::FreeBuffers() {
  if (!buffersPrepared_) return FALSE;
  // Buffers still queued at the device come back first; unpreparing one that is queued fails.
  if (device_) waveInReset(device_);
  for (WAVEHDR& h : headers_) {
    if (!h.lpData) continue;
    if (device_ && (h.dwFlags & WHDR_PREPARED)) {
      lastResult_ = waveInUnprepareHeader(device_, &h, sizeof h);
      if (lastResult_ != MMSYSERR_NOERROR) {
        // The device may still write into it: the buffer is left to it.
        Sleep(kUnprepareRetryMs);
        continue;
      }
    }
    delete[] reinterpret_cast<uint8_t*>(h.lpData);
    std::memset(&h, 0, sizeof h);
  }
  buffersPrepared_ = 0;
  return TRUE;
}

BOOL CWaveIn::StartRecording() {
  if (recording_ || !device_) return FALSE;
  lastResult_ = waveInStart(device_);
  if (lastResult_ != MMSYSERR_NOERROR) return FALSE;
  recording_ = 1;
  return TRUE;
}

BOOL CWaveIn::StopRecording() {
  if (!recording_) return FALSE;
  lastResult_ = waveInReset(device_);
  recording_ = 0;
  return TRUE;
}

void CWaveIn::TakeRecordedBlocks() {
  // One signal may stand for several blocks; they come back in queue order, so the first one
  // not yet returned ends the turn. A header that could not be queued again is passed over.
  for (int32_t n = 0; n < kWaveInBlockCount; ++n) {
    WAVEHDR& h = headers_[nextHeader_];
    if (h.dwUser != kHeaderLeftOut) {
      if (!h.lpData || !(h.dwFlags & WHDR_DONE) || !(h.dwFlags & WHDR_PREPARED)) return;
      OnBlockRecorded(&h);
    }
    nextHeader_ = (nextHeader_ + 1) % kWaveInBlockCount;
  }
}

void CWaveIn::OnBlockRecorded(WAVEHDR* header) {
  uint8_t block[kCaptureBlockBytes];
  HWAVEIN device = device_;
  waveInUnprepareHeader(device, header, sizeof(WAVEHDR));
  // A short block is what the device gives back when it is reset: recording is ending.
  if (header->dwBytesRecorded != captureBytes_ || captureBytes_ == 0) {
    header->dwFlags = 0;
    header->dwUser = kHeaderLeftOut;
    return;
  }
  std::memset(block, kMuLawSilence, sizeof block);
  MuLawFromCapture(reinterpret_cast<const uint8_t*>(header->lpData), kWaveInBlockBytes, captureFormat_.wFormatTag,
                   captureFormat_.wBitsPerSample, captureFormat_.nChannels, block);
  OnData(block, kWaveInBlockBytes);
  header->dwFlags = 0;
  header->dwBytesRecorded = 0;
  if (waveInPrepareHeader(device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
      waveInAddBuffer(device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR)
    header->dwUser = kHeaderLeftOut;
}

DWORD WINAPI CWaveIn::CaptureThread(void* arg) {
  CWaveIn* self = static_cast<CWaveIn*>(arg);
  const HANDLE waits[2] = {self->stopEvent_, self->blockEvent_};
  for (;;) {
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + 1) break;  // the stop event, or a wait that cannot go on
    self->TakeRecordedBlocks();
  }
  return 0;
}

}  // namespace vesmira
