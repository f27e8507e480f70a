// The media-stream thread: reads the data connection, has the cutter take the packets apart and
// carries out what it asks for (texts, view switches, frames into the frame queue, audio into the
// jitter buffer, the host's per-frame events).
#include <cstddef>
#include <cstring>

#include "control/core/aligned_alloc.h"
#include "control/core/notify_codes.h"
#include "control/core/private_messages.h"
#include "control/core/stream_classify.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/cmm_timer.h"
#include "control/win/thread_kit.h"
#include "media/win/ddraw_x.h"
#include "net/core/media_stream_cutter.h"
#include "net/core/media_stream_decisions.h"
#include "net/win/tcp_data_sock.h"

namespace vesmira {

namespace {

constexpr int kEventData = 1;
// A slot buffer that cannot be had is asked for again a few times before the thread gives up.
constexpr int kSlotAllocAttempts = 20;
constexpr DWORD kSlotAllocRetryMs = 50;

static_assert(offsetof(FrameRecord, data) >= sizeof(FrameRecordHeader), "the queue copies the record's head");

// The first argument of Ctrl_Live_Callback; valid while the event runs.
struct LiveCallbackRecord {
  uint32_t key;
  uint32_t channel;
  uint32_t length;
  SYSTEMTIME recording_time;
};

void FreeSlotBuffers(FrameRecord* slots) {
  for (int i = 0; i < kChannels; ++i) {
    AlignedFree(slots[i].data);
    slots[i].data = nullptr;
  }
}

// False when the stop event came first or memory stayed short.
bool AllocateSlotBuffers(FrameRecord* slots, HANDLE stop) {
  for (int i = 0; i < kChannels; ++i) {
    for (int attempt = 0; slots[i].data == nullptr; ++attempt) {
      slots[i].data = static_cast<uint8_t*>(AlignedMalloc(kFrameSlotSize));
      if (slots[i].data) break;
      if (attempt + 1 >= kSlotAllocAttempts || WaitForSingleObject(stop, kSlotAllocRetryMs) == WAIT_OBJECT_0) {
        FreeSlotBuffers(slots);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

// What the cutter asks the thread to do, carried out on the control.
class CVesmira_Ctrl_Hdd::StreamSink final : public MediaStreamSink {
 public:
  explicit StreamSink(CVesmira_Ctrl_Hdd& c) : c_(c) {}

  void OnStreamReset() override { c_.m_FrameQueue.Reset(); }
  void OnChannelReset(int channel) override { c_.m_FrameQueue.SetKeyFrameWait(static_cast<uint32_t>(channel)); }

  void OnViewSwitch(int) override {
    if (CDDrawX* r = c_.m_pRenderer) {
      r->Clear();
      wchar_t blank[kOsdChannelTextSize];
      FormatBlankOsdText(blank, kOsdChannelTextSize);
      r->SetAllOsdChannelTexts(blank);
    }
    c_.m_FrameQueue.Reset();
  }

  void OnChannelText(int channel, int is_playback) override {
    CDDrawX* r = c_.m_pRenderer;
    if (!r) return;
    wchar_t text[kOsdChannelTextSize];
    FormatChannelOsdText(is_playback, c_.BackupWriterStarted(channel), text, kOsdChannelTextSize);
    r->SetOsdChannelText(channel, text);
  }

  void OnStreamTime(int is_playback, uint32_t time) override {
    PostMessageW(c_.m_hWnd, WM_STREAM_TIME, static_cast<WPARAM>(is_playback), static_cast<LPARAM>(time));
  }

  // A teardown on the window thread (a notice) leaves this thread running: under the start/stop
  // lock, frames still in its buffer start no decode thread once the connected flag is down.
  void OnCodecSeen(int codec) override {
    CCritSecLock guard(c_.m_DecodeThreadLock);
    if (!c_.m_bConnected) return;
    if (codec == kCodecMpeg4 && !c_.m_tbMpeg4Decode.thread) c_.StartMpeg4DecodeThread();
    if (codec == kCodecH264 && !c_.H264DecodeRunning()) c_.StartH264DecodeThread();
  }

  void OnAudio(FrameRecord& slot, const uint8_t* payload, uint32_t length, int) override {
    c_.BackupAudio(&slot, payload, length);  // any channel's audio reaches its own writer
    if (!AudioGoesToPlayer(static_cast<int>(slot.channel), c_.RendererSelectedChannel())) return;
    {
      CCritSecLock guard(c_.m_AudioThreadLock);
      if (!c_.m_bConnected) return;
      c_.StartAudioPlaybackThread();
    }
    LONG args[3] = {static_cast<LONG>(slot.channel), static_cast<LONG>(length),
                    static_cast<LONG>(reinterpret_cast<uintptr_t>(payload))};
    SendMessageW(c_.m_hWnd, WM_FIRE_CALLBACK, kDispCtrlAudioCallback, reinterpret_cast<LPARAM>(args));
    c_.PushAudio(payload, length);
  }

  bool OnFrameComplete(FrameRecord& slot, int codec, int is_playback, bool length_matches) override {
    bool reset = false;
    if (slot.channel < static_cast<uint32_t>(kChannels))
      c_.AviFrameWriter(c_.m_pAviFiles[slot.channel], &slot, static_cast<int32_t>(slot.channel), codec, is_playback);
    switch (DecideFinishedFrame(c_.TimeRangeBackupRunning(), c_.m_OperationMode, is_playback, length_matches)) {
      case FinishedFrameAction::HideForTimeRangeBackup:
        if (c_.m_pRenderer) c_.m_pRenderer->Clear();
        break;
      case FinishedFrameAction::WaitForKeyFrame:
        c_.m_FrameQueue.SetKeyFrameWait(slot.channel);
        break;
      case FinishedFrameAction::ResetStream:
        reset = true;
        break;
      case FinishedFrameAction::Deliver:
        Deliver(slot, codec);
        break;
    }
    if (c_.m_pTimer) c_.m_pTimer->AddFrame(slot.length);
    return reset;
  }

 private:
  void Deliver(FrameRecord& slot, int codec) {
    if (c_.m_hLiveCallbackWnd) {
      LiveCallbackRecord rec = {slot.key, slot.channel, slot.length, {}};
      static_assert(sizeof rec.recording_time == sizeof slot.recording_time, "SYSTEMTIME layout");
      std::memcpy(&rec.recording_time, &slot.recording_time, sizeof rec.recording_time);
      LONG args[2] = {static_cast<LONG>(reinterpret_cast<uintptr_t>(&rec)),
                      static_cast<LONG>(reinterpret_cast<uintptr_t>(slot.data))};
      SendMessageW(c_.m_hWnd, WM_FIRE_CALLBACK, kDispCtrlLiveCallback, reinterpret_cast<LPARAM>(args));
    }
    CCritSecLock guard(c_.m_DecodeThreadLock);
    // Nothing is queued behind a teardown's queue reset.
    if (!c_.m_bConnected || !c_.PushFrame(&slot)) return;
    c_.WakeDecodeThread(codec, slot.channel);
  }

  CVesmira_Ctrl_Hdd& c_;
};

uint32_t CVesmira_Ctrl_Hdd::StartDataStreamThread() {
  StopDataStreamThread();
  if (!m_pDataSock) return 0;
  if (!StartWorker(m_tbDataStream, 1, &CVesmira_Ctrl_Hdd::DataStreamThreadProc, this, false)) return 0;
  m_pDataSock->SetDataEvent(m_tbDataStream.events[kEventData]);
  // Bytes that came before the thread existed found no event to set.
  SetEvent(m_tbDataStream.events[kEventData]);
  return 1;
}

void CVesmira_Ctrl_Hdd::StopDataStreamThread() {
  if (!m_tbDataStream.thread) return;
  // The data socket's network thread lets go of the event before it is closed.
  if (m_pDataSock) {
    m_pDataSock->SetDataEvent(nullptr);
    const bool serving = m_pDataSock->network_thread.thread != nullptr;
    if (serving) {
      m_pDataSock->StopThread();
      m_pDataSock->StartThread();
    }
  }
  StopWorkerWaited(m_tbDataStream, GetCurrentThreadId() == OwnerThreadId());
}

unsigned __stdcall CVesmira_Ctrl_Hdd::DataStreamThreadProc(void* owner) {
  static_cast<CVesmira_Ctrl_Hdd*>(owner)->DataStreamThread();
  return 0;
}

void CVesmira_Ctrl_Hdd::DataStreamThread() {
  ThreadBlock& tb = m_tbDataStream;
  const HANDLE stop = tb.events[0];
  if (!AllocateSlotBuffers(m_FrameSlots, stop)) {
    WaitForSingleObject(stop, INFINITE);
    return;
  }
  MediaStreamCutter cutter;
  cutter.Start(m_FrameSlots);
  StreamSink sink(*this);
  if (m_pDataSock) m_pDataSock->ResetReceiveOffsets();
  for (;;) {
    const DWORD w = WaitForMultipleObjects(2, tb.events, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + kEventData) break;
    CTcpDataSock* sock = m_pDataSock;
    if (!sock || sock->GetSocket() == INVALID_SOCKET || !m_pRenderer || !m_bConnected) continue;
    const uint32_t video = static_cast<uint32_t>(DvrVideoChannels());
    const uint32_t audio = static_cast<uint32_t>(DvrAudioChannels());
    if (sock->ReceiveAvailable() == 0) continue;
    cutter.Parse(sock->ReceiveBuffer(), sock->fill_offset, &sock->read_offset, video > 16 ? 16 : video,
                 audio > 16 ? 16 : audio, GetTickCount(), &sink);
  }
  cutter.Stop();
  FreeSlotBuffers(m_FrameSlots);
}

}  // namespace vesmira
