#include "media/win/wave_in.h"

#include <cstring>
#include <new>

#include "control/core/private_messages.h"
#include "control/win/thread_kit.h"
#include "media/win/wave_out.h"

namespace vesmira {

namespace {

constexpr DWORD kThreadReadyWaitMs = 5000;
constexpr DWORD kThreadStopWaitMs = 500;  // 50 polls of 10 ms
constexpr DWORD kUnprepareRetryMs = 100;
constexpr uint32_t kCaptureBlockBytes = 1024;

struct CaptureThreadStart {
  CWaveIn* self;
  HANDLE ready;  // set once the thread has its message queue
};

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
      threadRunning_(0),
      deviceOpen_(0),
      buffersPrepared_(0),
      recording_(0),
      window_(nullptr) {
  std::memset(headers_, 0, sizeof headers_);
  SetWindow(window);
  SetFormatTag(kMuLawFormatTag);
  SetBitsPerSample(kMuLawBitsPerSample);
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
  CaptureThreadStart start = {this, CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  if (!start.ready) return FALSE;
  DWORD id = 0;
  HANDLE thread = CreateThread(nullptr, 0, &CWaveIn::CaptureThread, &start, 0, &id);
  if (!thread) {
    CloseHandle(start.ready);
    return FALSE;
  }
  // The device posts its blocks to the thread's queue and StopThread posts WM_QUIT there: both
  // would be lost before the queue exists.
  HANDLE waits[2] = {start.ready, thread};
  DWORD w = WaitForMultipleObjects(2, waits, FALSE, kThreadReadyWaitMs);
  CloseHandle(start.ready);
  thread_ = thread;
  threadId_ = id;
  threadRunning_ = 1;
  if (w != WAIT_OBJECT_0) {
    StopThread();
    return FALSE;
  }
  return TRUE;
}

BOOL CWaveIn::StopThread() {
  if (!threadRunning_) return FALSE;
  PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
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
  return TRUE;
}

BOOL CWaveIn::OpenDevice() {
  if (deviceOpen_) return FALSE;
  WAVEFORMATEX f = MakeWaveFormat(formatTag_, channels_, sampleRate_, bitsPerSample_);
  lastResult_ = waveInOpen(nullptr, WAVE_MAPPER, &f, 0, 0, WAVE_FORMAT_QUERY);
  if (lastResult_ != MMSYSERR_NOERROR) return FALSE;
  HWAVEIN device = nullptr;
  lastResult_ = waveInOpen(&device, WAVE_MAPPER, &f, threadId_, 0, CALLBACK_THREAD);
  if (lastResult_ != MMSYSERR_NOERROR) return FALSE;
  device_ = device;
  deviceOpen_ = 1;
  return TRUE;
}

BOOL CWaveIn::CloseDevice() {
  if (!deviceOpen_) return FALSE;
  lastResult_ = waveInClose(device_);
  device_ = nullptr;
  deviceOpen_ = 0;
  return lastResult_ == MMSYSERR_NOERROR;
}

BOOL CWaveIn::PrepareBuffers() {
  if (buffersPrepared_ || !device_) return FALSE;
  waveInReset(device_);
  buffersPrepared_ = 1;  // from here FreeBuffers gives back whatever was made
  for (WAVEHDR& h : headers_) {
    std::memset(&h, 0, sizeof h);
    h.lpData = reinterpret_cast<LPSTR>(new (std::nothrow) uint8_t[kWaveInBlockBytes]);
    if (!h.lpData) {
      FreeBuffers();
      return FALSE;
    }
    h.dwBufferLength = kWaveInBlockBytes;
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

bool CWaveIn::OwnsHeader(const WAVEHDR* header) const {
  for (const WAVEHDR& h : headers_) {
    if (&h == header) return true;
  }
  return false;
}

void CWaveIn::OnBlockRecorded(HWAVEIN device, WAVEHDR* header) {
  uint8_t block[kCaptureBlockBytes];
  if (!OwnsHeader(header) || !header->lpData) return;
  waveInUnprepareHeader(device, header, sizeof(WAVEHDR));
  // A short block is what the device gives back when it is reset: recording is ending.
  if (header->dwBytesRecorded != kWaveInBlockBytes) return;
  std::memset(block, kMuLawSilence, sizeof block);
  std::memcpy(block, header->lpData, kWaveInBlockBytes);
  OnData(block, kWaveInBlockBytes);
  header->dwFlags = 0;
  header->dwBytesRecorded = 0;
  if (waveInPrepareHeader(device, header, sizeof(WAVEHDR)) == MMSYSERR_NOERROR) {
    waveInAddBuffer(device, header, sizeof(WAVEHDR));
  }
}

DWORD WINAPI CWaveIn::CaptureThread(void* arg) {
  CaptureThreadStart* start = static_cast<CaptureThreadStart*>(arg);
  CWaveIn* self = start->self;
  MSG msg;
  PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  SetEvent(start->ready);  // start lives on the starter's stack only until this point
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == MM_WIM_DATA) {
      self->OnBlockRecorded(reinterpret_cast<HWAVEIN>(msg.wParam), reinterpret_cast<WAVEHDR*>(msg.lParam));
    }
  }
  return 0;
}

}  // namespace vesmira
