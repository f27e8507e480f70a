// The control window: its message map (first matching entry wins) and the handlers of the
// standard messages and of the private messages that belong to the window itself.
#include "control/core/notify_codes.h"
#include "control/core/private_messages.h"
#include "control/object/split_hit_test.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "media/win/full_screen_dlg.h"
#include "media/win/zan_decoder.h"
#include "net/win/command_job.h"
#include "net/win/command_sock.h"
#include "net/win/control_sock.h"
#include "net/win/tcp_data_sock.h"
#include "module/resource.h"

namespace vesmira {

namespace {

// Routes the control window's messages to handlers and carries out the window's own part of the
// work: background drawing, mouse selection, split changes, operation modes and socket clean-up.
// ProcessWindowMessage looks the message up in kMessageMap and calls the member function found
// there. The handlers act on shared members such as the renderer, the sockets and m_OperationMode,
// and many test that the object exists before using it. Slower or repeated work is passed on, as
// command jobs for the recorder or as messages posted back to this window.
enum class Match { kMessage, kCommand };

// One row of the map. For kMessage the number alone decides; kCommand adds the test of the menu
// item made in ProcessWindowMessage.
struct MapEntry {
  UINT message;
  Match match;
  CVesmira_Ctrl_Hdd::Handler handler;
};

using C = CVesmira_Ctrl_Hdd;

// In the order of the map; +141 to +157 follow WM_TIMER as one run.
const MapEntry kMessageMap[] = {
    {WM_DESTROY, Match::kMessage, &C::OnDestroy},
    {WM_CREATE, Match::kMessage, &C::OnCreate},
    {WM_IGNORED_100, Match::kMessage, &C::OnIgnored},
    {WM_CLEAR_CONNECTED, Match::kMessage, &C::OnClearConnected},
    {WM_FIRE_NOTIFY, Match::kMessage, &C::OnFireNotify},
    {WM_FIRE_CALLBACK, Match::kMessage, &C::OnFireCallback},
    {WM_RESTART_CONNECTION, Match::kMessage, &C::OnRestartConnection},
    {WM_DISCONNECTED, Match::kMessage, &C::OnDisconnected},
    {WM_QUEUE_CONNECT, Match::kMessage, &C::OnQueueConnect},
    {WM_DATA_CONNECT, Match::kMessage, &C::OnDataConnect},
    {WM_LOGIN, Match::kMessage, &C::OnLogin},
    {WM_CREATE_DECODER, Match::kMessage, &C::OnCreateDecoder},
    {WM_ERASEBKGND, Match::kMessage, &C::OnEraseBkgnd},
    {WM_SIZE, Match::kMessage, &C::OnSize},
    {WM_MOVE, Match::kMessage, &C::OnMove},
    {WM_LBUTTONDBLCLK, Match::kMessage, &C::OnLButtonDblClk},
    {WM_LBUTTONDOWN, Match::kMessage, &C::OnLButtonDown},
    {WM_SET_SPLIT, Match::kMessage, &C::OnSetSplit},
    {WM_STATISTICS, Match::kMessage, &C::OnStatistics},
    {WM_CONTEXTMENU, Match::kMessage, &C::OnContextMenu},
    {WM_COMMAND, Match::kCommand, &C::OnMenuConnect},
    {WM_IGNORED_131, Match::kMessage, &C::OnIgnored},
    {WM_IGNORED_132, Match::kMessage, &C::OnIgnored},
    {WM_IGNORED_133, Match::kMessage, &C::OnIgnored},
    {WM_VIDEO_CHANNELS, Match::kMessage, &C::OnIgnored},
    {WM_CMDSOCK_NOTIFY, Match::kMessage, &C::OnCmdSockNotify},
    {WM_CTLSOCK_NOTIFY, Match::kMessage, &C::OnCtlSockNotify},
    {WM_OPERATION_MODE, Match::kMessage, &C::OnOperationMode},
    {WM_CMDSOCK_STATE, Match::kMessage, &C::OnCmdSockState},
    {WM_CAPTURE, Match::kMessage, &C::OnCapture},
    {WM_AUDIO_UPLOAD, Match::kMessage, &C::OnAudioUpload},
    {WM_AUDIO_DEVICE_ERROR, Match::kMessage, &C::OnAudioDeviceError},
    {WM_TIMER, Match::kMessage, &C::OnIgnored},
    {WM_IGNORED_141, Match::kMessage, &C::OnIgnored},
    {WM_AVI_WRITE_ERROR, Match::kMessage, &C::OnAviWriteError},
    {WM_QUEUE_JOB12, Match::kMessage, &C::OnQueueJob12},
    {WM_RESET_SOCKETS, Match::kMessage, &C::OnResetSockets},
    {WM_DELETE_SOCKETS, Match::kMessage, &C::OnDeleteSockets},
    {WM_STREAM_TIME, Match::kMessage, &C::OnStreamTime},
    {WM_BACKUP_PROGRESS, Match::kMessage, &C::OnBackupProgress},
    {WM_STOR_LIMITS, Match::kMessage, &C::OnStorLimits},
    {WM_DLS_INFO, Match::kMessage, &C::OnDlsInfo},
    {WM_SEARCH_BACKUP_STARTED, Match::kMessage, &C::OnSearchBackupStarted},
    {WM_SEARCH_BACKUP_STOPPED, Match::kMessage, &C::OnSearchBackupStopped},
    {WM_SEARCH_BACKUP_OPEN, Match::kMessage, &C::OnSearchBackupOpen},
    {WM_SEARCH_BACKUP_CLOSE, Match::kMessage, &C::OnSearchBackupClose},
    {WM_SEARCH_BACKUP_TIME, Match::kMessage, &C::OnSearchBackupTime},
    {WM_FULLSCREEN, Match::kMessage, &C::OnFullScreen},
    {WM_IGNORED_156, Match::kMessage, &C::OnIgnored},
    {WM_FULLSCREEN_CLICK, Match::kMessage, &C::OnFullScreenClick},
    {WM_FULLSCREEN_DBLCLICK, Match::kMessage, &C::OnFullScreenDblClick},
    {WM_CONNECT_NVR, Match::kMessage, &C::OnConnectNvr},
    {WM_GET_LOGO_MASK, Match::kMessage, &C::OnGetLogoMask},
    {WM_DISK_INITIALIZED, Match::kMessage, &C::OnDiskInitialized},
};

constexpr COLORREF kTitleColour = RGB(255, 137, 5);

}  // namespace

// Returns true when the message is dealt with and result holds the answer. Handled starts as TRUE,
// so a handler that ignores the argument still ends the processing; false means that no row
// matched or that the handler declined.
bool CVesmira_Ctrl_Hdd::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  for (const MapEntry& e : kMessageMap) {
    if (e.message != msg) continue;
    // Only the connect item chosen from a menu, with notification code 0, matches. Other commands
    // go on through the map and end as not handled.
    if (e.match == Match::kCommand && !(LOWORD(wp) == ID_MENU_CONNECT && HIWORD(wp) == 0)) continue;
    BOOL handled = TRUE;
    try {
      result = (this->*e.handler)(msg, wp, lp, handled);
    } catch (...) {
      // Nothing thrown by a handler leaves the window procedure.
      result = msg == WM_CREATE ? -1 : 0;
    }
    return handled != FALSE;
  }
  return false;
}

// Painting goes through the background: WM_PAINT itself draws nothing over it; a drawing
// outside the window (printing, metafiles) gets the idle picture.
void CVesmira_Ctrl_Hdd::OnDraw(HDC dc, const RECT& bounds, bool fromPaint) {
  if (fromPaint) return;
  DrawIdlePicture(dc, bounds);
}

void CVesmira_Ctrl_Hdd::DrawIdlePicture(HDC dc, const RECT& rc) {
  FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // While live view is paused the picture stays plain black, without title or version.
  if (m_LivePause) return;
  // The sum of both edges is halved because the rectangle need not start at 0: for edges 100 and
  // 500 the centre is 300, not 200.
  const int x = (rc.left + rc.right) / 2;
  const int y = (rc.top + rc.bottom) / 2;
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, kTitleColour);
  {
    CSelectGdi font(dc, m_LargeFont.Handle());
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    // An empty title falls back to the fixed text. The length is capped at kTextChars - 1, so a
    // title without a terminator is not read past its array.
    const wchar_t* title = m_szTitle[0] ? m_szTitle : L"Web Client";
    TextOutW(dc, x, y, title, static_cast<int>(BoundedLength(title, kTextChars - 1)));
  }
  {
    CSelectGdi font(dc, m_SmallFont.Handle());
    wchar_t line[kTextChars];
    // A version text set by the host is shown as it is; only without one is the line built from
    // the file version.
    if (m_szHostVersion[0])
      CopyBounded(line, kTextChars, m_szHostVersion);
    else
      FormatBounded(line, kTextChars, L"               Ver %ls", m_FileVersionText.c_str());
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    // The second baseline lies one large-font height below the first, or 24 units if that height
    // is still 0, so that the two lines do not overlap.
    TextOutW(dc, x, y + (m_nLargeHeight ? m_nLargeHeight : 24), line, static_cast<int>(BoundedLength(line, kTextChars)));
  }
}

LRESULT CVesmira_Ctrl_Hdd::OnEraseBkgnd(UINT, WPARAM wp, LPARAM, BOOL&) {
  // Tested before anything is filled: in this mode the renderer repaints its own picture, and a
  // black fill first would show as flicker.
  if (RendererExists() && RendererHasFrameSurface() && RendererSizeMode() == 4) {
    RendererUpdateWindowRect();
    RendererRepaint();
    return 0;
  }
  HDC dc = reinterpret_cast<HDC>(wp);
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  // A paused view is blacked out first, then the renderer puts its picture back on top.
  if (m_LivePause) {
    FillRect(dc, &rc, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RendererUpdateWindowRect();
    RendererRepaint();
    return 0;
  }
  DrawIdlePicture(dc, rc);
  return 0;
}

// Shared by the map rows that need no action. Having a row still matters: the message counts as
// handled with result 0 and gets no default processing.
LRESULT CVesmira_Ctrl_Hdd::OnIgnored(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CVesmira_Ctrl_Hdd::OnClearConnected(UINT, WPARAM, LPARAM, BOOL&) {
  // From here on GetMaxSensor and GetMaxRelay report 0 and GetModelName leaves its output alone,
  // even if the command socket object still exists.
  m_bConnected = 0;
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnSize(UINT, WPARAM, LPARAM, BOOL&) {
  if (RendererExists()) RendererUpdateWindowRect();
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnMove(UINT, WPARAM, LPARAM, BOOL&) {
  if (RendererExists()) {
    RendererUpdateWindowRect();
    RendererRefresh();
  }
  return 0;
}

// Tells whether the point lies in the split grid and, as a side effect, selects the channel under
// it. A cell without a channel still gives TRUE but keeps the old selection.
BOOL CVesmira_Ctrl_Hdd::HitTest(POINT pt) {
  if (!RendererExists() || !m_hWnd) return FALSE;
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  // A client rectangle starts at 0,0, so right and bottom are the width and height.
  SplitHit hit = HitTestSplit(RendererSplit(), rc.right, rc.bottom, pt.x, pt.y);
  if (!hit.grid) return FALSE;
  if (hit.channel >= 0) SetRendererSelectedChannel(hit.channel);
  return TRUE;
}

LRESULT CVesmira_Ctrl_Hdd::OnLButtonDown(UINT, WPARAM, LPARAM lp, BOOL&) {
  const LONG x = LOWORD(lp), y = HIWORD(lp);  // unsigned words
  // The selection changes before the event fires, so a CameraPanTilt that the host calls from its
  // click handler goes to the channel just clicked.
  if (RendererExists() && HitTest(POINT{x, y})) {
    RendererPresent(true);
    Fire_Ctrl_ClickIn(x, y);
  }
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnLButtonDblClk(UINT, WPARAM, LPARAM lp, BOOL&) {
  // Mode 4 is left out because disk playback runs with a split of 1, set in OnOperationMode.
  if (!RendererExists() || !CommandSocketExists() || m_OperationMode == 4) return 0;
  const LONG x = LOWORD(lp), y = HIWORD(lp);
  // Switches between one picture and the last split. From split 9, the first double click stores 9
  // and sets 1; the next one finds 1 and restores 9.
  if (RendererSplit() == 1) {
    SetRendererSplit(RendererPreviousSplit());
  } else {
    // Must run before the split changes, as it finds the channel with the current layout. Its
    // result is not used: a point outside the grid also leads to split 1, with the selection
    // unchanged.
    HitTest(POINT{x, y});
    SetRendererPreviousSplit(RendererSplit());
    SetRendererSplit(1);
  }
  // Posted, not called, so the repainting in OnSetSplit happens after this handler has returned.
  if (m_hWnd) PostMessageW(m_hWnd, WM_SET_SPLIT, RendererSplit(), 0);
  Fire_Ctrl_DbClickIn(x, y);
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnSetSplit(UINT, WPARAM wp, LPARAM, BOOL&) {
  SetRendererSplit(static_cast<uint32_t>(wp));
  if (m_hWnd) {
    // Only marks the area; the erase that follows arrives in OnEraseBkgnd. RendererPresent asks
    // for the picture without waiting for that.
    InvalidateRect(m_hWnd, nullptr, TRUE);
    RendererPresent(true);
  }
  if (m_pFullScreen && m_pFullScreen->Window()) {
    InvalidateRect(m_pFullScreen->Window(), nullptr, TRUE);
    RendererPresent(true);
  }
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnStatistics(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  Fire_Ctrl_Notify(kNotifyStatistics, static_cast<LONG>(wp), static_cast<LONG>(lp));
  return 0;
}

// Forwarded only to an owner window that exists: a stale or unset owner gets nothing, so the
// message never lands in some other window or in this thread's own queue.
LRESULT CVesmira_Ctrl_Hdd::OnContextMenu(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  if (m_hOwner && IsWindow(m_hOwner)) PostMessageW(m_hOwner, WM_CONTEXTMENU, wp, lp);
  return 0;
}

// Uses up the menu command without doing anything, so it gets no default processing either.
LRESULT CVesmira_Ctrl_Hdd::OnMenuConnect(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

// Second half of SetOperationMode, which posts the mode in wp and the channel mask in lp. The host
// already has its S_OK by now, so a refused job is not reported back.
LRESULT CVesmira_Ctrl_Hdd::OnOperationMode(UINT, WPARAM wp, LPARAM lp, BOOL&) {
  const uint32_t mode = static_cast<uint32_t>(wp);
  if (RendererExists()) SetRendererOperationMode(mode, 16);
  // Disk playback needs no recorder and is therefore handled before the socket test. Stopping
  // first means that a repeated request restarts playback instead of adding a second thread.
  if (mode == 4) {
    m_OperationMode = 4;
    StopDiskPlaybackThread();
    StartDiskPlaybackThread();
    if (RendererExists()) {
      SetRendererOperationMode(mode, 1);
      SetRendererSplit(1);
    }
    return 0;
  }
  // Modes 1 to 3 need the open command socket; without it m_OperationMode keeps its former value.
  if (!CommandSocketOpen()) return 0;
  switch (mode) {
    case 1:
      m_OperationMode = 1;
      // The renderer learns the mask before the request is queued, so it is already set when the
      // first live pictures of that request arrive.
      SetRendererLiveMask(static_cast<uint32_t>(lp));
      QueueCommand(kJobLiveRequest, [&](CommandJob& j) { j.param3 = static_cast<uint32_t>(lp); });
      break;
    case 2:
      m_OperationMode = 2;
      QueueCommand(kJobPlaybackRequest, [&](CommandJob& j) { j.param3 = static_cast<uint32_t>(lp); });
      break;
    case 3:
      // Queues nothing for the recorder; it only ends both decoding threads.
      m_OperationMode = 3;
      StopH264DecodeThread();
      StopMpeg4DecodeThread();
      break;
    default:
      break;
  }
  return 0;
}

LRESULT CVesmira_Ctrl_Hdd::OnCmdSockState(UINT, WPARAM, LPARAM, BOOL&) { return 0; }

LRESULT CVesmira_Ctrl_Hdd::OnGetLogoMask(UINT, WPARAM, LPARAM, BOOL&) {
  // The mask travels as the message result, so the message has to be sent; a posted one would lose
  // the answer.
  return static_cast<LRESULT>(m_LogoChannelMask);
}

// Handlers whose work belongs to layers that are not part of the control object itself; each
// does nothing while its object does not exist.
LRESULT CVesmira_Ctrl_Hdd::OnCapture(UINT, WPARAM, LPARAM, BOOL&) {
  // The file name was stored by Capture before it posted the message; only the picture work is
  // left for the window thread.
  return m_Stills.CaptureToBitmap(m_hWnd, m_pRenderer);
}
LRESULT CVesmira_Ctrl_Hdd::OnQueueJob12(UINT, WPARAM, LPARAM lp, BOOL&) {
  // Here 1 means that the socket was not open. 0 says only that the job was offered; whether the
  // queue took it is not passed on.
  if (!CommandSocketOpen()) return 1;
  QueueCommand(kJobQueueJob12, [&](CommandJob& j) { j.param3 = static_cast<uint32_t>(lp); });
  return 0;
}
// New stream sockets for the objects that exist (each closes its open socket first); no connect.
LRESULT CVesmira_Ctrl_Hdd::OnResetSockets(UINT, WPARAM, LPARAM, BOOL&) {
  if (m_pControlSock) m_pControlSock->CreateSocket(0, SOCK_STREAM, 0, nullptr);
  if (m_pCommandSock) m_pCommandSock->CreateSocket(0, SOCK_STREAM, 0, nullptr);
  if (m_pDataSock) m_pDataSock->CreateSocket(0, SOCK_STREAM, 0, nullptr);
  return 1;
}

LRESULT CVesmira_Ctrl_Hdd::OnDeleteSockets(UINT, WPARAM, LPARAM, BOOL&) {
  // All three sockets are closed and marked as not connected before the first object is deleted.
  if (m_pControlSock) {
    if (m_pControlSock->GetSocket() != INVALID_SOCKET) m_pControlSock->Close();
    InterlockedExchange(&m_pControlSock->connected, 0);
  }
  if (m_pCommandSock) {
    if (m_pCommandSock->IsOpen()) m_pCommandSock->Close();
    m_pCommandSock->SetConnected(false);
  }
  if (m_pDataSock) {
    if (m_pDataSock->GetSocket() != INVALID_SOCKET) m_pDataSock->Close();
    InterlockedExchange(&m_pDataSock->connected, 0);
  }
  delete m_pControlSock;
  // Cleared because the rest of the control takes a null pointer as "no socket", as OnResetSockets
  // does. A second message then finds nothing to close and just returns 1.
  m_pControlSock = nullptr;
  delete m_pCommandSock;
  m_pCommandSock = nullptr;
  delete m_pDataSock;
  m_pDataSock = nullptr;
  return 1;
}
// Any older full-screen window goes first; it detaches itself from the renderer on the way.
LRESULT CVesmira_Ctrl_Hdd::OnFullScreen(UINT, WPARAM, LPARAM, BOOL&) {
  delete m_pFullScreen;
  // Open may leave the pointer without a usable window, which is why OnSetSplit tests both the
  // object and its window.
  m_pFullScreen = CFullScreenDlg::Open(m_hWnd, m_pRenderer);
  return 0;
}

}  // namespace vesmira
