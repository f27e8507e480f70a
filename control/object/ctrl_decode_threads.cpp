// The two decode-and-render threads, their decoder wrappers (one per codec, replaced on the
// window thread through WM_CREATE_DECODER) and the control's frame queue and jitter buffer.
#include <cstring>

#include "control/core/aligned_alloc.h"
#include "control/core/private_messages.h"
#include "control/core/stream_classify.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "media/core/picture_size.h"
#include "media/win/ddraw_x.h"
#include "media/win/zan_decoder.h"
#include "net/win/command_sock.h"

namespace vesmira {

namespace {

constexpr int kEventWake = 1;
constexpr DWORD kDecodeWaitMs = 10;
constexpr uint32_t kFrameBufferBytes = CFrameQueue::kMaxFrameBytes;
constexpr int kAllocAttempts = 20;
constexpr DWORD kAllocRetryMs = 50;

// An aligned block owned by a decode thread; asked for again a few times while the thread is
// not being stopped.
class ThreadBuffer {
 public:
  ThreadBuffer(uint32_t bytes, HANDLE stop) {
    for (int attempt = 0; attempt < kAllocAttempts && !p_; ++attempt) {
      p_ = static_cast<uint8_t*>(AlignedMalloc(bytes));
      if (!p_ && WaitForSingleObject(stop, kAllocRetryMs) == WAIT_OBJECT_0) break;
    }
  }
  ~ThreadBuffer() { AlignedFree(p_); }
  ThreadBuffer(const ThreadBuffer&) = delete;
  ThreadBuffer& operator=(const ThreadBuffer&) = delete;
  uint8_t* get() const { return p_; }

 private:
  uint8_t* p_ = nullptr;
};

void ToHeader(const FrameRecord& r, FrameRecordHeader* h) { std::memcpy(h, &r, sizeof *h); }
void FromHeader(const FrameRecordHeader& h, FrameRecord* r) { std::memcpy(r, &h, sizeof h); }

}  // namespace

// ---- frame queue and jitter buffer ----

CFrameQueue& CVesmira_Ctrl_Hdd::QueueOfCodec(uint32_t codec) {
  return codec == kCodecIdH264 ? m_FrameQueue.h264 : m_FrameQueue.mpeg4;
}

// A frame goes to the queue of the codec its first bytes name.
uint32_t CVesmira_Ctrl_Hdd::PushFrame(FrameRecord* record) {
  if (!record || !record->data) return 0;
  FrameRecordHeader h;
  ToHeader(*record, &h);
  int key = 0;
  const bool h264 = ClassifyStreamStart(record->data, record->length, &key) == kCodecH264;
  return QueueOfCodec(h264 ? kCodecIdH264 : kCodecIdMpeg4).PushFrame(h, record->data, m_LivePause != 0);
}

uint32_t CVesmira_Ctrl_Hdd::PopFrame(FrameRecord* record, uint32_t capacity, uint32_t codec) {
  if (!record || !record->data) return 0;
  // Split and SelectedChannel are read as they stand (several threads write them).
  const FrameFilter filter = {RendererSplit(), RendererSelectedChannel(), m_bBandwidthSaving != 0};
  FrameRecordHeader h;
  if (!QueueOfCodec(codec).PopFrame(&h, record->data, capacity, filter)) return 0;
  FromHeader(h, record);
  return 1;
}

int32_t CVesmira_Ctrl_Hdd::PendingFrameBytes(uint32_t codec) { return QueueOfCodec(codec).PendingFrameBytes(); }

void CVesmira_Ctrl_Hdd::ResetFrameQueue() { m_FrameQueue.Reset(); }

uint32_t CVesmira_Ctrl_Hdd::PushAudio(const uint8_t* data, uint32_t length) {
  return m_AudioBuffer.PushAudio(data, length);
}

uint32_t CVesmira_Ctrl_Hdd::PopAudio(uint8_t* out) { return m_AudioBuffer.PopAudio(out); }

// ---- decoder wrappers ----

LRESULT CVesmira_Ctrl_Hdd::OnCreateDecoder(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  RecreateDecoder(static_cast<int32_t>(wp), static_cast<uint32_t>(lp));
  return 0;
}

// Only the wrapper of the asked codec is replaced: the other codec's thread may be decoding.
void CVesmira_Ctrl_Hdd::RecreateDecoder(int32_t channels, uint32_t codec) {
  CZan_Decoder*& slot = codec == kCodecIdH264 ? m_pH264Decoder : m_pDecoder;
  delete slot;
  slot = nullptr;
  slot = new CZan_Decoder(0, RendererDisplayDepth(), channels, codec);
}

void CVesmira_Ctrl_Hdd::DeleteDecoderWrappers() {
  delete m_pDecoder;
  m_pDecoder = nullptr;
  delete m_pH264Decoder;
  m_pH264Decoder = nullptr;
}

// ---- starting and stopping ----

void CVesmira_Ctrl_Hdd::StartMpeg4DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  if (m_tbMpeg4Decode.thread) return;
  StartWorker(m_tbMpeg4Decode, 1, &CVesmira_Ctrl_Hdd::Mpeg4DecodeThreadProc, this, true);
}

void CVesmira_Ctrl_Hdd::StartH264DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  if (m_tbH264Decode.thread) return;
  m_nH264Stop = 0;
  StartWorker(m_tbH264Decode, 1, &CVesmira_Ctrl_Hdd::H264DecodeThreadProc, this, true);
}

// The decode workers are polled: the stop event is set until the thread has cleared its running
// flag. Stoppers on the window thread keep serving sent messages meanwhile (WM_CREATE_DECODER).
void CVesmira_Ctrl_Hdd::StopMpeg4DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  StopWorkerPolled(m_tbMpeg4Decode, GetCurrentThreadId() == OwnerThreadId());
}

void CVesmira_Ctrl_Hdd::StopH264DecodeThread() {
  CCritSecLock guard(m_DecodeThreadLock);
  StopWorkerPolled(m_tbH264Decode, GetCurrentThreadId() == OwnerThreadId(), &m_nH264Stop);
}

// ---- the threads ----

unsigned __stdcall CVesmira_Ctrl_Hdd::Mpeg4DecodeThreadProc(void* owner) {
  auto* self = static_cast<CVesmira_Ctrl_Hdd*>(owner);
  self->Mpeg4DecodeThread();
  WorkerFinished(self->m_tbMpeg4Decode);
  return 0;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::H264DecodeThreadProc(void* owner) {
  auto* self = static_cast<CVesmira_Ctrl_Hdd*>(owner);
  self->H264DecodeThread();
  WorkerFinished(self->m_tbH264Decode);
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
  SendMessageW(m_hWnd, WM_CREATE_DECODER, kChannels, kCodecIdMpeg4);
  FrameRecord rec = {};
  for (;;) {
    if (WaitForMultipleObjects(2, tb.events, FALSE, kDecodeWaitMs) == WAIT_OBJECT_0) break;
    const int32_t v = DecodeChannelCount();
    rec.data = frame.get();
    if (!PopFrame(&rec, kFrameBufferBytes, kCodecIdMpeg4)) continue;
    CZan_Decoder* d = m_pDecoder;
    if (!d) continue;
    DecodedPicture pic = {};
    const DecodeResult r = d->DecodeMpeg4Frame(static_cast<int32_t>(rec.channel), rec.data, rec.length,
                                               m_pPictureBuffer, &pic);
    if (r == kDecodeIgnored) continue;
    if (r != kDecodePicture) {
      SetEvent(tb.events[kEventWake]);
      continue;
    }
    if (CDDrawX* renderer = m_pRenderer)
      renderer->ShowDecodedPicture(m_hWnd, static_cast<int32_t>(rec.channel), pic.width, pic.height, v,
                                   m_pPictureBuffer);
    if (PendingFrameBytes(kCodecIdMpeg4) != 0) SetEvent(tb.events[kEventWake]);
  }
}

void CVesmira_Ctrl_Hdd::H264DecodeThread() {
  ThreadBlock& tb = m_tbH264Decode;
  const HANDLE stop = tb.events[0];
  const int32_t n = DecodeChannelCount();
  // Its own picture buffer: the MPEG-4 thread may be drawing from the control's at the same time.
  ThreadBuffer frame(kFrameBufferBytes, stop);
  ThreadBuffer picture(kPictureBufferBytes, stop);
  ThreadBuffer payloads(kFrameBufferBytes * static_cast<uint32_t>(n), stop);
  if (!frame.get() || !picture.get() || !payloads.get()) {
    WaitForSingleObject(stop, INFINITE);
    return;
  }
  SendMessageW(m_hWnd, WM_CREATE_DECODER, static_cast<WPARAM>(n), kCodecIdH264);
  m_FrameQueue.SetAllKeyFrameWait();
  avcor_nal_unit nal[kChannels] = {};
  for (int32_t ch = 0; ch < n; ++ch) nal[ch].payload = payloads.get() + kFrameBufferBytes * ch;
  DecodedPicture last_sps = {0, 0};
  FrameRecord rec = {};
  for (;;) {
    if (WaitForMultipleObjects(2, tb.events, FALSE, kDecodeWaitMs) == WAIT_OBJECT_0 || m_nH264Stop) break;
    rec.data = frame.get();
    if (!PopFrame(&rec, kFrameBufferBytes, kCodecIdH264)) {
      SwitchToThread();
      continue;
    }
    const int32_t ch = static_cast<int32_t>(rec.channel);
    if (ch >= n) continue;  // a channel the recorder did not announce has no decoder
    DecodedPicture pic = {};
    DecodeResult r = kDecodeNoPicture;
    if (CZan_Decoder* d = m_pH264Decoder)
      r = d->DecodeH264Frame(ch, &nal[ch], kFrameBufferBytes, rec.data, rec.length, &last_sps, picture.get(), &pic);
    if (r == kDecodeNewSize) {
      // Every channel's decoder is made anew for the new size; this frame then starts it.
      SendMessageW(m_hWnd, WM_CREATE_DECODER, static_cast<WPARAM>(n), kCodecIdH264);
      r = kDecodeNoPicture;
      if (CZan_Decoder* d = m_pH264Decoder)
        r = d->DecodeH264Frame(ch, &nal[ch], kFrameBufferBytes, rec.data, rec.length, &last_sps, picture.get(),
                               &pic);
    }
    if (r != kDecodePicture) {
      SetEvent(tb.events[kEventWake]);
      SwitchToThread();
      continue;
    }
    if (CDDrawX* renderer = m_pRenderer)
      renderer->ShowDecodedPicture(m_hWnd, ch, pic.width, pic.height, n, picture.get());
    SwitchToThread();
  }
}

}  // namespace vesmira
