// The connection thread and the teardown of a connection on the window thread.
#include <cstdlib>
#include <ctime>

#include "control/core/notify_codes.h"
#include "control/core/private_messages.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "media/win/zan_decoder.h"
#include "net/win/command_job.h"
#include "net/win/command_sock.h"
#include "net/win/control_sock.h"
#include "net/win/tcp_data_sock.h"

namespace vesmira {

namespace {
// Shared by every control of every process in the session: one connect sequence at a time.
constexpr wchar_t kConnectionMutexName[] = L"Zan_AX Connection Mutex";
constexpr DWORD kConnectDelayMs = 1000;
constexpr int kConnectJitterMs = 79;
}  // namespace

void CVesmira_Ctrl_Hdd::StartConnectionThread() {
  StopConnectionThread();
  if (!StartWorker(m_tbConnection, 3, &CVesmira_Ctrl_Hdd::ConnectionThread, this, false)) return;
  if (m_pControlSock) m_pControlSock->SetLinkLostEvent(m_tbConnection.events[kEventLinkLost]);
}

void CVesmira_Ctrl_Hdd::StopConnectionThread() {
  if (!m_tbConnection.thread) return;
  // The connection thread ends first (it starts the status receiver in its sequence); then the
  // receiver lets go of the link-lost event before its handle is closed, its thread held
  // meanwhile, and goes on serving a link that is still open.
  SetEvent(m_tbConnection.events[kEventStop]);
  WaitHandlePumpingSent(m_tbConnection.thread, INFINITE, true);
  if (m_pControlSock) {
    const bool receiving = m_pControlSock->receive_thread.thread != nullptr;
    if (receiving) m_pControlSock->StopThread();
    m_pControlSock->SetLinkLostEvent(nullptr);
    if (receiving && m_pControlSock->GetSocket() != INVALID_SOCKET) m_pControlSock->StartThread();
  }
  StopWorkerWaited(m_tbConnection, true);
}

bool CVesmira_Ctrl_Hdd::RunConnectAttempt(HANDLE mutex) {
  ThreadBlock& tb = m_tbConnection;
  const HANDLE stop = tb.events[kEventStop];
  // 1. The mutex, waited together with the stop event so that a window going away while
  //    another control holds it is never kept waiting. An abandoned mutex is taken over.
  if (mutex) {
    const HANDLE waits[2] = {stop, mutex};
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + 1 && w != WAIT_ABANDONED_0 + 1) return false;
  }
  // 2. 1.000-1.078 s, so that controls started together do not hit the recorder at once.
  srand(static_cast<unsigned>(time(nullptr)));
  const DWORD delay = static_cast<DWORD>(rand() % kConnectJitterMs) + kConnectDelayMs;
  if (WaitForSingleObject(stop, delay) == WAIT_OBJECT_0) {
    if (mutex) ReleaseMutex(mutex);
    return false;
  }
  // 3.-4. A DisconnectToDvr that came while this attempt waited for the mutex or its delay
  // withdrew the request: the recorder is not reached again, the attempt ends as a failed one.
  const uint32_t result = m_AutoReconnectFlags[0] == 0 ? 0 : ConnectSockets();
  if (mutex) ReleaseMutex(mutex);
  if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) {
    // Leaving: the window's own teardown closes whatever stands.
    return false;
  }
  // 5.-6.
  if (result == 1) {
    StartDataStreamThread();
  } else if (m_AutoReconnectFlags[0] == 1 && m_AutoReconnectFlags[1] == 1 && m_AutoReconnectFlags[2] == 1) {
    SetEvent(tb.events[kEventConnect]);
  } else {
    SendMessageW(m_hWnd, WM_DISCONNECTED, 1, 0);
    PostMessageW(m_hWnd, WM_FIRE_NOTIFY, kNotifyConnectFailed, 0);
  }
  return true;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::ConnectionThread(void* owner) {
  auto* self = static_cast<CVesmira_Ctrl_Hdd*>(owner);
  ThreadBlock& tb = self->m_tbConnection;
  const HWND wnd = self->m_hWnd;
  // Without the mutex the connects still work, only unserialised.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, kConnectionMutexName);
  for (;;) {
    const DWORD w = WaitForMultipleObjects(static_cast<DWORD>(tb.eventCount), tb.events, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0 + kEventStop || w == WAIT_FAILED) break;
    if (w == WAIT_OBJECT_0 + kEventConnect) {
      // A second request made while the first was connecting finds the connection standing:
      // connecting again would only tear it down and log in twice.
      if (self->m_bConnected) continue;
      if (!self->RunConnectAttempt(mutex)) break;
    } else if (w == WAIT_OBJECT_0 + kEventDisconnect) {
      self->StopDataStreamThread();
      SendMessageW(wnd, WM_DISCONNECTED, 0, 0);
      self->m_bConnected = 0;
    } else if (w == WAIT_OBJECT_0 + kEventLinkLost) {
      // A loss reported by a link that was already torn down (login failure, the recorder's
      // disconnect message) or never stood is stale: no second teardown, no code 2.
      if (!self->m_bConnected) continue;
      self->StopDataStreamThread();
      SendMessageW(wnd, WM_DISCONNECTED, 0, 0);
      if (self->m_AutoReconnectFlags[0] == 1 && self->m_AutoReconnectFlags[1] == 1 &&
          self->m_AutoReconnectFlags[2] == 1)
        SetEvent(tb.events[kEventConnect]);
      self->m_bConnected = 0;
    }
  }
  if (mutex) CloseHandle(mutex);
  return 0;
}

// The audio worker is polled: the stop event is set until the thread has cleared its running
// flag. Stoppers on the window thread keep serving sent messages meanwhile. The thread lock stays
// held while the feeder ends: the feeder needs only the wave-out lock and the sound driver, never
// the window thread, and a starter waits meanwhile instead of filling the block being cleared.
void CVesmira_Ctrl_Hdd::StopAudioPlaybackThread() {
  CCritSecLock guard(m_AudioThreadLock);
  StopAudioPlaybackWorker();
}

void CVesmira_Ctrl_Hdd::StopAudioPlaybackWorker() {
  StopWorkerPolled(m_tbAudioPlayback, GetCurrentThreadId() == OwnerThreadId());
}

LRESULT CVesmira_Ctrl_Hdd::OnDisconnected(UINT, WPARAM wp, LPARAM, BOOL& handled) {
  // 1.
  OnSearchBackupClose(WM_SEARCH_BACKUP_CLOSE, 0, 0, handled);
  // The flag goes down before the threads stop: a media-stream thread that outlives this
  // teardown (one started from a notice) checks it under the start locks and starts nothing.
  m_bConnected = 0;
  // 2.
  StopMpeg4DecodeThread();
  StopH264DecodeThread();
  StopAudioPlaybackThread();
  // 3.
  CloseSockets();
  // 4.
  DeleteDecoderWrappers();
  // 5.
  ResetFrameQueue();
  // 6.
  RendererClearAndRelease();
  // 7.
  if (wp == 0) Fire_Ctrl_Notify(kNotifyDisconnected, 0, 0);
  // 8.
  m_bConnected = 0;
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnRestartConnection(UINT, WPARAM, LPARAM, BOOL&) {
  StartConnectionThread();
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnQueueConnect(UINT, WPARAM, LPARAM, BOOL&) {
  if (CommandSocketExists()) {
    QueueCommand(kJobConnect, [&](CommandJob& j) {
      CopyBounded(j.host, kCommandJobTextChars, m_szAddress);
      j.port = m_nPort;
    });
  } else if (m_hWnd) {
    PostMessageW(m_hWnd, WM_DISCONNECTED, 0, 0);
  }
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnDataConnect(UINT, WPARAM, LPARAM, BOOL&) {
  if (!m_pDataSock && m_hWnd) PostMessageW(m_hWnd, WM_DISCONNECTED, 0, 0);
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnLogin(UINT, WPARAM, LPARAM, BOOL&) {
  if (!CommandSocketOpen()) return 0;
  const uint32_t account = m_nUserAccount;
  QueueCommand(account ? kJobAccountLogin : kJobLogin, [&](CommandJob& j) {
    if (account) j.userAccount = account;
    CopyBounded(j.password, kCommandJobTextChars, m_szPassword);
  });
  return 0;
}

}  // namespace vesmira
