// The disk playback thread: owns the recorder-disk reader, finds the disks, and plays the mounted
// session's frame stream (stream 3) through the host-fed frame path at its recorded pace.
#include "control/core/private_messages.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "disk/core/disk_frame_window.h"
#include "disk/core/dvr_disk_reader.h"
#include "disk/win/hard_disk_mgr.h"

namespace vesmira {

namespace {
constexpr int kEventStop = 0;
constexpr int kEventWake = 1;
constexpr int32_t kFrameStream = 3;

enum class PlayOutcome { Wait, End, Relocate };
}  // namespace

void CVesmira_Ctrl_Hdd::StartDiskPlaybackThread() {
  if (m_pDiskThread) return;
  // Set before the thread runs: the thread reads its events through it.
  m_pDiskThread = new ThreadBlock();
  if (!StartWorker(*m_pDiskThread, 1, &CVesmira_Ctrl_Hdd::DiskPlaybackThreadProc, this, false)) {
    delete m_pDiskThread;
    m_pDiskThread = nullptr;
  }
}

// Waits without a time limit; the thread looks at its stop event between sub-frames. Messages
// sent to the window meanwhile (a decode thread's decoder request) are still served.
void CVesmira_Ctrl_Hdd::StopDiskPlaybackThread() {
  if (!m_pDiskThread) return;
  StopWorkerWaited(*m_pDiskThread, GetCurrentThreadId() == OwnerThreadId());
  delete m_pDiskThread;
  m_pDiskThread = nullptr;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::DiskPlaybackThreadProc(void* owner) {
  static_cast<CVesmira_Ctrl_Hdd*>(owner)->DiskPlaybackThread();
  return 0;
}

void CVesmira_Ctrl_Hdd::DiskPlaybackThread() {
  ThreadBlock& tb = *m_pDiskThread;
  const HANDLE stop = tb.events[kEventStop];
  auto* reader = new CDvrDiskReader(disk::MakeHardDiskMgr);
  {
    CCritSecLock guard(m_ReaderLock);
    m_pDiskReader = reader;
  }
  LONG result = -1;
  if (reader->CreateDiskManager() && reader->ScanDisks() > 0) {
    reader->SelectDisk(0);
    result = 0;
  }
  PostMessageW(m_hWnd, WM_DISK_INITIALIZED, static_cast<WPARAM>(result), 0);
  m_nLocateTime = 0;

  disk::DiskFrameWindow window;
  bool ended = !window.Allocate();
  while (!ended) {
    HANDLE waits[2] = {stop, tb.events[kEventWake]};
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + kEventWake) break;
    PlayOutcome outcome = PlayOutcome::Relocate;
    while (outcome == PlayOutcome::Relocate) {
      const int32_t h = reader->OpenStream(kFrameStream);
      if (h < 0) {
        outcome = PlayOutcome::Wait;  // nothing mounted: nothing to play
        break;
      }
      // The stream handle keeps the session mounted, so its head stays valid while playing.
      const disk::DvrSession* head = reader->MountedHead();
      if (!head) {
        reader->CloseStream(h);
        outcome = PlayOutcome::Wait;
        break;
      }
      const int32_t locate = m_nLocateTime;
      m_nLocateTime = 0;
      // A failed seek leaves h at the start of the stream.
      reader->SeekToTime(h, disk::DiskPlaybackSeekTime(head->firstTime, locate), nullptr);
      window.Start([reader, h](uint8_t* b, int32_t n) { return reader->ReadStreamLocked(h, b, n); },
                   reader->StreamLength(kFrameStream));
      outcome = PlayOutcome::Wait;
      disk::DiskFrameRecordView record;
      bool playing = true;
      while (playing) {
        if (window.Next(&record) == disk::DiskFrameWindow::Step::End) {
          outcome = PlayOutcome::End;
          break;
        }
        for (uint32_t i = 0; i < record.subFrameCount && playing; ++i) {
          const disk::DiskSubFrame& sub = record.subFrames[i];
          switch (disk::DecideSubFrame(m_nPlaySpeed, WorkerStopRequested(tb), m_nLocateTime)) {
            case disk::DiskSubFrameAction::Stop:
              outcome = PlayOutcome::End;
              playing = false;
              continue;
            case disk::DiskSubFrameAction::Relocate:
              outcome = PlayOutcome::Relocate;
              playing = false;
              continue;
            case disk::DiskSubFrameAction::Play:
              break;
          }
          // The delay ends early when the thread is stopped; the next sub-frame then sees it.
          if (sub.delayMs && WaitForSingleObject(stop, sub.delayMs) == WAIT_OBJECT_0) continue;
          FeedLocalPlayback(sub.data, 0, 0, false, sub.length, 0);
        }
        if (!playing) break;
        window.Consume(record);
        if (window.RequestComplete()) break;  // the whole stream played: back to waiting
      }
      reader->CloseStream(h);
    }
    if (outcome == PlayOutcome::End) ended = true;
  }

  CCritSecLock guard(m_ReaderLock);
  m_pDiskReader = nullptr;
  delete reader;
}

}  // namespace vesmira
