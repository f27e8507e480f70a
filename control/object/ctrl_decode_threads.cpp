// The decode-and-render threads (one for MPEG-4, kH264Workers for H.264), their decoder wrappers
// (one per thread, replaced on the window thread through WM_CREATE_DECODER) and the control's
// frame queues and jitter buffer.
#include <cstring>

#include "control/core/aligned_alloc.h"
#include "control/core/private_messages.h"
#include "control/core/stream_classify.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "media/core/picture_size.h"
#include "media/win/ddraw_x.h"
#include "media/win/presentation_probe.h"
#include "media/win/zan_decoder.h"
#include "net/win/command_sock.h"

namespace vesmira {

namespace {

constexpr int kEventWake = 1;
constexpr DWORD kDecodeWaitMs = 10;
constexpr uint32_t kFrameBufferBytes = CFrameQueue::kMaxFrameBytes;
constexpr DWORD kAllocRetryMs = 50;
// Pictures drawn while a backlog is worked off go to the window together at most this long after.
constexpr DWORD kPresentEveryMs = 10;

// An aligned block owned by a decode thread. Running out of memory passes: it is asked for
// again until it is granted or the thread is stopped.
class ThreadBuffer {
 public:
  ThreadBuffer(uint32_t bytes, HANDLE stop) {
    for (;;) {
      if (!FaultStrikes(ThePresentationProbe().fail_allocations)) p_ = static_cast<uint8_t*>(AlignedMalloc(bytes));
      if (p_ || WaitForSingleObject(stop, kAllocRetryMs) == WAIT_OBJECT_0) break;
    }
  }
  ~ThreadBuffer() { AlignedFree(p_); }
  ThreadBuffer(const ThreadBuffer&) = delete;
  ThreadBuffer& operator=(const ThreadBuffer&) = delete;
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_ = nullptr;
};

// WM_CREATE_DECODER's lParam: the codec, and for H.264 the decode thread in the second byte.
LPARAM DecoderOf(uint32_t codec, int worker) { return static_cast<LPARAM>(codec | (static_cast<uint32_t>(worker) << 8)); }

void ToHeader(const FrameRecord& r, FrameRecordHeader* h) { std::memcpy(h, &r, sizeof *h); }
void FromHeader(const FrameRecordHeader& h, FrameRecord* r) { std::memcpy(r, &h, sizeof h); }

}  // namespace

// ---- frame queue and jitter buffer ----

CFrameQueue& CVesmira_Ctrl_Hdd::QueueOfCodec(uint32_t codec, int worker) {
  return codec == kCodecIdH264 ? m_FrameQueue.h264[worker] : m_FrameQueue.mpeg4;
}

// A frame goes to the queue of the codec its first bytes name, an H.264 frame to the queue of
// the thread that decodes its channel.
uint32_t CVesmira_Ctrl_Hdd::PushFrame(FrameRecord* record) {
  if (!record || !record->data) return 0;
  FrameRecordHeader h;
  ToHeader(*record, &h);
  const bool h264 = ClassifyStreamStart(record->data, record->length, nullptr) == kCodecH264;
  CFrameQueue& q = h264 ? m_FrameQueue.h264[H264WorkerOfChannel(h.channel)] : m_FrameQueue.mpeg4;
  return q.PushFrame(h, record->data, m_LivePause != 0);
}

uint32_t CVesmira_Ctrl_Hdd::PopFrame(FrameRecord* record, uint32_t capacity, uint32_t codec, int worker) {
  if (!record || !record->data) return 0;
  // Split and SelectedChannel are read as they stand (several threads write them).
  const FrameFilter filter = {RendererSplit(), RendererSelectedChannel(), m_bBandwidthSaving != 0};
  FrameRecordHeader h;
  if (!QueueOfCodec(codec, worker).PopFrame(&h, record->data, capacity, filter)) return 0;
  FromHeader(h, record);
  return 1;
}

int32_t CVesmira_Ctrl_Hdd::PendingFrameBytes(uint32_t codec, int worker) {
  return QueueOfCodec(codec, worker).PendingFrameBytes();
}

void CVesmira_Ctrl_Hdd::ResetFrameQueue() { m_FrameQueue.Reset(); }

uint32_t CVesmira_Ctrl_Hdd::PushAudio(const uint8_t* data, uint32_t length) {
  return m_AudioBuffer.PushAudio(data, length);
}

uint32_t CVesmira_Ctrl_Hdd::PopAudio(uint8_t* out) { return m_AudioBuffer.PopAudio(out); }

// ---- decoder wrappers ----

LRESULT CVesmira_Ctrl_Hdd::OnCreateDecoder(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  const int worker = static_cast<int>((static_cast<uint32_t>(lp) >> 8) & 0xFF);
  RecreateDecoder(static_cast<int32_t>(wp), static_cast<uint32_t>(lp) & 0xFF, worker < kH264Workers ? worker : 0);
  return 0;
}

CCriticalSection& CVesmira_Ctrl_Hdd::DecoderLockOf(uint32_t codec, int worker) {
  return codec == kCodecIdH264 ? m_H264DecoderLock[worker] : m_Mpeg4DecoderLock;
}

// Only the wrapper of the asking thread is replaced: the other threads may be decoding. The
// slot's lock keeps its own thread out of the old wrapper while it goes.
void CVesmira_Ctrl_Hdd::RecreateDecoder(int32_t channels, uint32_t codec, int worker) {
  CCritSecLock guard(DecoderLockOf(codec, worker));
  CZan_Decoder*& slot = codec == kCodecIdH264 ? m_pH264Decoder[worker] : m_pDecoder;
  delete slot;
  slot = nullptr;
  // An H.264 thread opens the decoders of its own block of channels only.
  const uint32_t block = (1u << kH264WorkerChannels) - 1;
  const uint32_t own = codec == kCodecIdH264 ? block << (worker * kH264WorkerChannels) : 0xFFFF;
  slot = new CZan_Decoder(0, RendererDisplayDepth(), channels, codec, own);
}

void CVesmira_Ctrl_Hdd::DeleteDecoderWrappers() {
  {
    CCritSecLock guard(m_Mpeg4DecoderLock);
    delete m_pDecoder;
    m_pDecoder = nullptr;
  }
  for (int w = 0; w < kH264Workers; ++w) {
    CCritSecLock guard(m_H264DecoderLock[w]);
    delete m_pH264Decoder[w];
    m_pH264Decoder[w] = nullptr;
  }
}

void CVesmira_Ctrl_Hdd::WakeDecodeThread(int codec, uint32_t channel) {
  ThreadBlock& tb = codec == kCodecH264 ? m_tbH264Decode[H264WorkerOfChannel(channel)] : m_tbMpeg4Decode;
  if (tb.thread && tb.events[kEventWake]) SetEvent(tb.events[kEventWake]);
}

// ---- starting and stopping ----

void CVesmira_Ctrl_Hdd::StartMpeg4DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  if (m_tbMpeg4Decode.thread) return;
  StartWorker(m_tbMpeg4Decode, 1, &CVesmira_Ctrl_Hdd::Mpeg4DecodeThreadProc, this, true);
}

void CVesmira_Ctrl_Hdd::StartH264DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  if (H264DecodeRunning()) return;
  m_nH264Stop = 0;
  for (int w = 0; w < kH264Workers; ++w)
    StartWorker(m_tbH264Decode[w], 1, &CVesmira_Ctrl_Hdd::H264DecodeThreadProc, &m_H264Workers[w], true);
}

// The decode workers are polled: the stop event is set until the thread has cleared its running
// flag. Stoppers on the window thread keep serving sent messages meanwhile (WM_CREATE_DECODER).
void CVesmira_Ctrl_Hdd::StopMpeg4DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  StopWorkerPolled(m_tbMpeg4Decode, GetCurrentThreadId() == OwnerThreadId());
}

void CVesmira_Ctrl_Hdd::StopH264DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  m_nH264Stop = 1;
  for (ThreadBlock& tb : m_tbH264Decode) StopWorkerPolled(tb, GetCurrentThreadId() == OwnerThreadId(), &m_nH264Stop);
}

// ---- the threads ----

unsigned __stdcall CVesmira_Ctrl_Hdd::Mpeg4DecodeThreadProc(void* owner) {
  auto* self = static_cast<CVesmira_Ctrl_Hdd*>(owner);
  self->Mpeg4DecodeThread();
  WorkerFinished(self->m_tbMpeg4Decode);
  return 0;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::H264DecodeThreadProc(void* arg) {
  const H264DecodeWorker* w = static_cast<H264DecodeWorker*>(arg);
  w->owner->H264DecodeThread(w->index);
  WorkerFinished(w->owner->m_tbH264Decode[w->index]);
  return 0;
}

// The recorder's video channel count; 16 while it is unknown. Kept within the 16 channels.
int32_t CVesmira_Ctrl_Hdd::DecodeChannelCount() const {
  const int32_t v = DvrVideoChannels();
  if (!m_pCommandSock || (v == 0 && DvrAudioChannels() == 0)) return kChannels;
  if (v < 1) return 1;
  return v > kChannels ? kChannels : v;
}

void CVesmira_Ctrl_Hdd::Mpeg4DecodeThread() {
  ThreadBlock& tb = m_tbMpeg4Decode;
  const HANDLE stop = tb.events[0];
  ThreadBuffer frame(kFrameBufferBytes, stop);
  if (!frame.get() || !m_pPictureBuffer) {
    WaitForSingleObject(stop, INFINITE);
    return;
  }
  PresentationProbe& probe = ThePresentationProbe();
  SendMessageW(m_hWnd, WM_CREATE_DECODER, kChannels, kCodecIdMpeg4);
  FrameRecord rec = {};
  bool unpresented = false;
  for (;;) {
    if (unpresented && PendingFrameBytes(kCodecIdMpeg4) == 0) {
      PresentDrawnPictures();
      unpresented = false;
    }
    if (WaitForMultipleObjects(2, tb.events, FALSE, kDecodeWaitMs) == WAIT_OBJECT_0) break;
    const int32_t v = DecodeChannelCount();
    rec.data = frame.get();
    if (!PopFrame(&rec, kFrameBufferBytes, kCodecIdMpeg4)) continue;
    DecodedPicture pic = {};
    DecodeResult r = kDecodeIgnored;
    {
      CCritSecLock guard(m_Mpeg4DecoderLock);
      if (CZan_Decoder* d = m_pDecoder)
        r = d->DecodeMpeg4Frame(static_cast<int32_t>(rec.channel), rec.data, rec.length, m_pPictureBuffer, &pic);
    }
    if (r == kDecodeIgnored) continue;
    if (r != kDecodePicture) {
      ++probe.no_picture;
      SetEvent(tb.events[kEventWake]);
      continue;
    }
    ++probe.pictures_decoded;
    const bool backlog = PendingFrameBytes(kCodecIdMpeg4) != 0;
    ShowPicture(static_cast<int32_t>(rec.channel), pic, v, m_pPictureBuffer, backlog, &unpresented);
    if (backlog) SetEvent(tb.events[kEventWake]);
  }
}

// Draws a decoded picture. It reaches the window at once, unless more frames wait behind it and
// the canvas went to the window less than kPresentEveryMs ago: then the next present of any
// decode thread brings it, well within a channel's frame interval, and the window is not
// rewritten for every one of sixteen channels' pictures. A renderer that fails (busy, surface
// lost) only loses this picture: the next one of the channel redraws its cell whole.
// *unpresented tells whether this thread has drawn pictures that still wait for a present.
void CVesmira_Ctrl_Hdd::ShowPicture(int32_t channel, const DecodedPicture& pic, int32_t channels,
                                    const uint8_t* pixels, bool backlog, bool* unpresented) {
  PresentationProbe& probe = ThePresentationProbe();
  CDDrawX* renderer = m_pRenderer;
  if (!renderer) return;
  const DWORD now = GetTickCount();
  const bool present = !backlog || now - static_cast<DWORD>(m_nLastPresentTick) >= kPresentEveryMs;
  HRESULT hr = static_cast<HRESULT>(probe.show_failure.load());
  if (!FaultStrikes(probe.fail_shows))
    hr = renderer->ShowDecodedPicture(m_hWnd, channel, pic.width, pic.height, channels, pixels, present);
  if (FAILED(hr)) {
    ++probe.show_failures;
    return;
  }
  ++probe.pictures_shown;
  if (present) m_nLastPresentTick = static_cast<LONG>(now);
  *unpresented = !present;
}

void CVesmira_Ctrl_Hdd::PresentDrawnPictures() {
  if (CDDrawX* renderer = m_pRenderer) renderer->Present(FALSE);
  m_nLastPresentTick = static_cast<LONG>(GetTickCount());
}

// One H.264 thread: the channels of its block, from its own queue, with its own wrapper. No
// failure is final while it runs: a channel without a decoder waits for its next key frame,
// where the open is tried again.
void CVesmira_Ctrl_Hdd::H264DecodeThread(int worker) {
  ThreadBlock& tb = m_tbH264Decode[worker];
  CFrameQueue& queue = m_FrameQueue.h264[worker];
  PresentationProbe& probe = ThePresentationProbe();
  const HANDLE stop = tb.events[0];
  // Its own picture buffer: the other decode threads may be drawing from theirs at the same time.
  ThreadBuffer frame(kFrameBufferBytes, stop);
  ThreadBuffer picture(kPictureBufferBytes, stop);
  const int32_t first = worker * kH264WorkerChannels;
  ThreadBuffer payloads(kFrameBufferBytes * kH264WorkerChannels, stop);
  if (!frame.get() || !picture.get() || !payloads.get()) return;  // stopped while memory was short
  avcor_nal_unit nal[kChannels] = {};
  for (int32_t k = 0; k < kH264WorkerChannels; ++k) nal[first + k].payload = payloads.get() + kFrameBufferBytes * k;
  int32_t n = 0;
  DecodedPicture last_sps = {0, 0};
  FrameRecord rec = {};
  bool unpresented = false;
  for (;;) {
    // A backlog is worked off without waiting; the wait only bounds a missed wake.
    const bool backlog = PendingFrameBytes(kCodecIdH264, worker) != 0;
    if (unpresented && !backlog) {
      PresentDrawnPictures();
      unpresented = false;
    }
    const DWORD wait = backlog ? 0 : kDecodeWaitMs;
    if (WaitForMultipleObjects(2, tb.events, FALSE, wait) == WAIT_OBJECT_0 || m_nH264Stop) break;
    // The recorder's counts may arrive after the thread started: new decoders for the new count.
    const int32_t v = DecodeChannelCount();
    if (v != n) {
      n = v;
      SendMessageW(m_hWnd, WM_CREATE_DECODER, static_cast<WPARAM>(n), DecoderOf(kCodecIdH264, worker));
      queue.SetAllKeyFrameWait();
      last_sps = DecodedPicture{0, 0};
    }
    rec.data = frame.get();
    if (!PopFrame(&rec, kFrameBufferBytes, kCodecIdH264, worker)) {
      SwitchToThread();
      continue;
    }
    const int32_t ch = static_cast<int32_t>(rec.channel);
    if (ch >= n || H264WorkerOfChannel(rec.channel) != worker) {  // not announced, or not this thread's
      ++probe.no_decoder;
      continue;
    }
    DecodedPicture pic = {};
    const auto decode = [&] {
      CCritSecLock guard(m_H264DecoderLock[worker]);
      CZan_Decoder* d = m_pH264Decoder[worker];
      return d ? d->DecodeH264Frame(ch, &nal[ch], kFrameBufferBytes, rec.data, rec.length, &last_sps, picture.get(),
                                    &pic)
               : kDecodeNoDecoder;
    };
    DecodeResult r = decode();
    if (r == kDecodeNewSize) {
      // Every channel's decoder of this thread is made anew for the new size; this frame then starts it.
      SendMessageW(m_hWnd, WM_CREATE_DECODER, static_cast<WPARAM>(n), DecoderOf(kCodecIdH264, worker));
      r = decode();
    }
    if (r == kDecodeNoDecoder) {
      ++probe.no_decoder;
      queue.SetKeyFrameWait(static_cast<uint32_t>(ch));
      continue;
    }
    if (r != kDecodePicture) {
      ++probe.no_picture;
      SwitchToThread();
      continue;
    }
    ++probe.pictures_decoded;
    ShowPicture(ch, pic, n, picture.get(), PendingFrameBytes(kCodecIdH264, worker) != 0, &unpresented);
    SwitchToThread();
  }
}

}  // namespace vesmira

// For tests: the process's presentation counters and fault budgets.
extern "C" vesmira::PresentationProbe* VesmiraPresentationProbe() { return &vesmira::ThePresentationProbe(); }
