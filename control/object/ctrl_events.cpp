// Window handlers that become events: the hand-over of worker notices, the notice translators
// of the command worker and the status connection, and the one-to-one notices.
#include "control/core/notice_translate.h"
#include "control/core/notify_codes.h"
#include "control/core/private_messages.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "net/win/command_job.h"
#include "net/win/tcp_data_sock.h"

#include <cstring>

namespace vesmira {

LRESULT CVesmira_Ctrl_Hdd::OnFireNotify(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(static_cast<LONG>(wp), 0, static_cast<LONG>(lp));
  return 0;
}

// The sender waits inside SendMessage, so the arguments it points to stay valid during the
// call. The callbacks hand internal addresses to the host: not in restricted mode.
LRESULT CVesmira_Ctrl_Hdd::OnFireCallback(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  const LONG* args = reinterpret_cast<const LONG*>(lp);
  if (!args || IsUntrustedCaller()) return 0;
  if (wp == static_cast<WPARAM>(kDispCtrlLiveCallback))
    Fire_Ctrl_Live_Callback(args[0], args[1]);
  else if (wp == static_cast<WPARAM>(kDispCtrlAudioCallback))
    Fire_Ctrl_Audio_Callback(args[0], args[1], args[2]);
  return 0;
}

namespace {
void ResetVideoPath(CVesmira_Ctrl_Hdd& c) {
  if (c.RendererExists()) c.RendererClearAndRelease();
  c.ResetFrameQueue();
}
}  // namespace

// The record map or counts of notice 7 arrive in a buffer of the job, valid while the notice
// is handled. The map goes to the host's buffer (not for untrusted callers), the counts only
// into the control's current counts buffer, and only for the latest request (its tag rides in the
// job's output field): a reply to a request that a later one has replaced is dropped.
void CVesmira_Ctrl_Hdd::DeliverRecordReply(LPARAM lp) {
  const auto* reply = reinterpret_cast<const RecordReply*>(lp);
  if (!reply || !reply->data || !reply->hostBuffer) return;
  if (reply->size == kRecordCountEntries * sizeof(uint32_t)) {
    if (m_pRecordCounts && reply->hostBuffer == reinterpret_cast<void*>(m_RecordCountsRequest))
      memcpy(m_pRecordCounts, reply->data, reply->size);
    return;
  }
  if (!IsUntrustedCaller()) memcpy(reply->hostBuffer, reply->data, reply->size);
}

LRESULT CVesmira_Ctrl_Hdd::OnCmdSockNotify(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  const NoticeEffect e = TranslateCmdSockNotify(static_cast<uint32_t>(wp), static_cast<int32_t>(lp),
                                                DvrVideoChannels(), DvrAudioChannels());
  if (e.copyRecordReply) DeliverRecordReply(lp);
  if (e.loggedInFlag != NoticeEffect::kKeep) m_AutoReconnectFlags[2] = static_cast<uint32_t>(e.loggedInFlag);
  if (e.loginSucceeded) {
    if (m_hWnd) SendMessageW(m_hWnd, WM_VIDEO_CHANNELS, static_cast<WPARAM>(DvrVideoChannels()), 0);
    m_nUploadSequence = 0;
    if (m_pDataSock) m_pDataSock->ResetMicrophoneSequence();
    m_bLinkLoggedIn = 1;
    m_bAudioErrorShown = 0;
  }
  if (e.disconnectBefore && m_hWnd) SendMessageW(m_hWnd, WM_DISCONNECTED, 1, 0);
  if (e.resetVideo) ResetVideoPath(*this);
  if (e.fire) Fire_Ctrl_Notify(e.code, e.param1, e.param2);
  if (e.releaseSurfacesAfter && RendererExists()) RendererClearAndRelease();
  if (e.disconnectAfter && m_hWnd) SendMessageW(m_hWnd, WM_DISCONNECTED, 1, 0);
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnCtlSockNotify(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  const NoticeEffect e =
      TranslateCtlSockNotify(static_cast<uint32_t>(wp), static_cast<int32_t>(lp), m_OperationMode);
  const uint32_t value = static_cast<uint32_t>(lp);
  if (e.setPresentMask && RendererExists()) {
    m_PresentChannelMask = value;
    SetRendererPresentMask(value);
  }
  if (e.setLogoMask && RendererExists()) {
    m_LogoChannelMask = value;
    SetRendererLogoMask(value);
  }
  if (e.rebuildOsdLetters) {
    RebuildOsdFlagLetters();
    RendererPresent(false);
  }
  if (e.fire) Fire_Ctrl_Notify(e.code, e.param1, e.param2);
  if (e.disconnectAfter && m_hWnd) SendMessageW(m_hWnd, WM_DISCONNECTED, 1, 0);
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnStreamTime(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifyStreamTime, static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnBackupProgress(UINT, WPARAM, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifyBackupProgress, 0, static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnStorLimits(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifyStorLimits, static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnDlsInfo(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifyDlsInfo, static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnSearchBackupStarted(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifySearchBackupStarted, static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnSearchBackupStopped(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifySearchBackupStopped, static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnSearchBackupTime(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifySearchBackupTime, static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnFullScreenClick(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_ClickIn(static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnFullScreenDblClick(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_DbClickIn(static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnDiskInitialized(UINT, WPARAM wp, LPARAM, BOOL&) {
  Fire_VsHdd_Initialized(static_cast<LONG>(wp));
  return 0;
}

}  // namespace vesmira
