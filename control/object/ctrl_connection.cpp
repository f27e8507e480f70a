// The connection thread and the teardown of a connection on the window thread. The connect
// sequence itself belongs to the network client; without it a connect request fails at once.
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

void CVesmira_Ctrl_Hdd::StartConnectionThread() {
  StopConnectionThread();
  StartWorker(m_tbConnection, 3, &CVesmira_Ctrl_Hdd::ConnectionThread, this, false);
}

void CVesmira_Ctrl_Hdd::StopConnectionThread() { StopWorkerWaited(m_tbConnection, true); }

unsigned __stdcall CVesmira_Ctrl_Hdd::ConnectionThread(void* owner) {
  auto* self = static_cast<CVesmira_Ctrl_Hdd*>(owner);
  ThreadBlock& tb = self->m_tbConnection;
  const HWND wnd = self->m_hWnd;
  for (;;) {
    DWORD w = WaitForMultipleObjects(static_cast<DWORD>(tb.eventCount), tb.events, FALSE, INFINITE);
    if (w == WAIT_OBJECT_0 + kEventStop || w == WAIT_FAILED) break;
    if (w == WAIT_OBJECT_0 + kEventConnect) {
      // No connect sequence in this build: every attempt fails like a refused connect.
      SendMessageW(wnd, WM_DISCONNECTED, 1, 0);
      PostMessageW(wnd, WM_FIRE_NOTIFY, kNotifyConnectFailed, 0);
    } else if (w == WAIT_OBJECT_0 + kEventDisconnect || w == WAIT_OBJECT_0 + kEventLinkLost) {
      self->StopDataStreamThread();
      SendMessageW(wnd, WM_DISCONNECTED, 0, 0);
      self->m_bConnected = 0;
    }
  }
  return 0;
}

void CVesmira_Ctrl_Hdd::StopDataStreamThread() { StopWorkerWaited(m_tbDataStream, GetCurrentThreadId() == OwnerThreadId()); }

// The decode and audio workers are polled: the stop event is set until the thread has cleared
// its running flag. Stoppers on the window thread keep serving sent messages meanwhile.
void CVesmira_Ctrl_Hdd::StopMpeg4DecodeThread() {
  StopWorkerPolled(m_tbMpeg4Decode, GetCurrentThreadId() == OwnerThreadId());
}

void CVesmira_Ctrl_Hdd::StopH264DecodeThread() {
  StopWorkerPolled(m_tbH264Decode, GetCurrentThreadId() == OwnerThreadId(), &m_nH264Stop);
}

void CVesmira_Ctrl_Hdd::StopAudioPlaybackThread() {
  StopWorkerPolled(m_tbAudioPlayback, GetCurrentThreadId() == OwnerThreadId());
}

void CVesmira_Ctrl_Hdd::StopNvrThreads() {
  StopWorkerWaited(m_tbNvrLink, true);
  StopWorkerWaited(m_tbNvrReader, true);
}

// The disk playback thread and its reader come with the disk subsystem.
void CVesmira_Ctrl_Hdd::StopDiskPlaybackThread() {}

void CVesmira_Ctrl_Hdd::ResetFrameQueue() {
  CCritSecLock guard(m_FrameQueue.lock);
  m_FrameQueue.readOffset = 0;
  m_FrameQueue.writeOffset = 0;
  for (auto& f : m_KeyFrameWaitFlags) f = 1;
}

LRESULT CVesmira_Ctrl_Hdd::OnDisconnected(UINT, WPARAM wp, LPARAM, BOOL& handled) {
  // 1.
  OnSearchBackupClose(WM_SEARCH_BACKUP_CLOSE, 0, 0, handled);
  // 2.
  StopMpeg4DecodeThread();
  StopH264DecodeThread();
  StopAudioPlaybackThread();
  // 3. CloseSockets.
  if (m_pControlSock) m_pControlSock->Close();
  if (m_pCommandSock) m_pCommandSock->Close();
  if (m_pDataSock) m_pDataSock->Close();
  // 4.
  delete m_pDecoder;
  m_pDecoder = nullptr;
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
