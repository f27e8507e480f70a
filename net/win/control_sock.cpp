/*
 * Keeps the status link alive and turns the recorder's byte stream into window messages.
 * CreateSocket and ConnectHost prepare the socket, StartThread runs ReceiveLoop on it, and Close
 * ends that thread before the socket goes. A pass of the loop first sends what the keep-alive
 * schedule has due, then feeds received bytes to the parser and posts the resulting notices. The
 * schedule is shared with SendKeepAlive, so both reach it under the send lock; the parser has no
 * lock and relies on a single reader.
 */
#include "net/win/control_sock.h"

#include <cstring>

#include "control/core/private_messages.h"
#include "control/win/thread_kit.h"
#include "net/win/recorder_socket.h"

namespace vesmira {

namespace {

class SendLock {
 public:
  explicit SendLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~SendLock() { LeaveCriticalSection(cs_); }
  SendLock(const SendLock&) = delete;
  SendLock& operator=(const SendLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

}  // namespace

CControlSock::CControlSock()
    : link_lost_event(nullptr), connected(0), notify_window(nullptr), socket_(INVALID_SOCKET) {
  std::memset(&receive_thread, 0, sizeof receive_thread);
  std::memset(&kept_record, 0, sizeof kept_record);
  InitializeCriticalSection(&send_lock_);
}

CControlSock::~CControlSock() {
  // Must come before the lock is deleted: a receive thread still running would enter it for its
  // next keep-alive.
  Close();
  DeleteCriticalSection(&send_lock_);
}

void CControlSock::OnClose(int) {
  connected = 0;
  SignalLinkLost();
}

int CControlSock::CreateSocket(uint32_t, int type, long, const wchar_t*) {
  Close();
  const SOCKET s = ::socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return 0;
  int size = kSendBufferSize;
  if (setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size) != 0) {
    closesocket(s);
    return 0;
  }
  socket_ = s;
  return 1;
}

void CControlSock::ClearStatusRecord() { std::memset(&kept_record, 0, sizeof kept_record); }

int CControlSock::ConnectHost(const wchar_t* host, uint32_t port) {
  if (socket_ == INVALID_SOCKET || host == nullptr) return 0;
  ClearStatusRecord();
  return ConnectRecorderHost(socket_, host, port);
}

int CControlSock::StartThread() {
  StopThread();
  // Only after StopThread, because the old thread feeds this parser without a lock. A message cut
  // off on the previous connection would otherwise be joined to the first bytes of the new one.
  parser_.Reset();
  {
    SendLock lock(&send_lock_);
    keep_alive_.Start(GetTickCount());
  }
  // Stop event plus three wake events, as the record of this thread has always had.
  return StartWorker(receive_thread, 3, &CControlSock::ReceiveThreadProc, this, true) ? 1 : 0;
}

void CControlSock::StopThread() {
  // The receive thread only posts, so the stopper needs no message pumping.
  StopWorkerWaited(receive_thread, false);
}

void CControlSock::Close() {
  // The thread goes first: ReceiveLoop uses socket_ without a lock, and CloseRecorderSocket
  // overwrites it.
  StopThread();
  CloseRecorderSocket(socket_);
}

void CControlSock::SignalLinkLost() {
  if (link_lost_event != nullptr) SetEvent(link_lost_event);
}

bool CControlSock::SendPendingKeepAlive(uint32_t now, bool* whole) {
  *whole = false;
  const uint8_t* bytes = nullptr;
  const size_t n = keep_alive_.Pending(now, &bytes);
  if (n == 0) return false;
  const int sent = ::send(socket_, reinterpret_cast<const char*>(bytes), static_cast<int>(n), 0);
  KeepAliveSend outcome = KeepAliveSend::Sent;
  if (sent == SOCKET_ERROR)
    outcome = WSAGetLastError() == WSAEWOULDBLOCK ? KeepAliveSend::WouldBlock : KeepAliveSend::Failed;
  // The schedule learns the exact count, so a partial send leaves the remaining bytes pending for
  // the next call. An error counts as 0 bytes.
  const bool lost = keep_alive_.OnSendResult(now, outcome, sent > 0 ? static_cast<size_t>(sent) : 0);
  *whole = !lost && !keep_alive_.Unfinished() && outcome == KeepAliveSend::Sent;
  return lost;
}

int CControlSock::SendKeepAlive() {
  if (socket_ == INVALID_SOCKET) return 0;
  bool whole = false;
  bool lost = false;
  {
    SendLock lock(&send_lock_);
    const uint32_t now = GetTickCount();
    // Beginning and sending share one hold of the lock, so the receive thread cannot slip its own
    // send in between.
    keep_alive_.BeginNow(now);
    lost = SendPendingKeepAlive(now, &whole);
  }
  if (lost) SignalLinkLost();
  return whole ? 1 : 0;
}

int CControlSock::OnStatusMessage() {
  if (socket_ == INVALID_SOCKET) return 0;
  u_long waiting = 0;
  if (ioctlsocket(socket_, FIONREAD, &waiting) != 0 || waiting == 0) return 0;
  uint8_t buffer[4096];
  // At most 4096 bytes per call. With 5000 waiting, 4096 are read now; recv re-arms FD_READ, so
  // the other 904 signal the event again.
  const int want = waiting < sizeof buffer ? static_cast<int>(waiting) : static_cast<int>(sizeof buffer);
  const int got = ::recv(socket_, reinterpret_cast<char*>(buffer), want, 0);
  if (got <= 0) return 0;

  size_t pos = 0;
  // One read can hold several messages and the start of another. Feed reports how much it used,
  // and a tail that gives NeedMore is not saved here, so it has to stay in the parser until the
  // next read.
  while (pos < static_cast<size_t>(got)) {
    size_t used = 0;
    StatusMessage message;
    const StatusParseResult r = parser_.Feed(buffer + pos, static_cast<size_t>(got) - pos, &used, &message);
    pos += used;
    if (r == StatusParseResult::LinkLost) {
      // The recorder announced a body no status message has: the stream is out of step.
      SignalLinkLost();
      break;
    }
    if (r == StatusParseResult::NeedMore) break;
    StatusNotice notices[kMaxStatusNotices];
    const size_t n = StatusMessageNotices(message, &kept_record, notices);
    for (size_t i = 0; i < n; ++i)
      PostMessageW(notify_window, WM_CTLSOCK_NOTIFY, notices[i].code,
                   static_cast<LPARAM>(notices[i].value));
  }
  return 1;
}

unsigned __stdcall CControlSock::ReceiveThreadProc(void* owner) {
  static_cast<CControlSock*>(owner)->ReceiveLoop();
  return 0;
}

void CControlSock::ReceiveLoop() {
  WSAEVENT network_event = WSACreateEvent();
  if (network_event == WSA_INVALID_EVENT ||
      WSAEventSelect(socket_, network_event, FD_READ) != 0) {
    if (network_event != WSA_INVALID_EVENT) WSACloseEvent(network_event);
    // Without read events the link cannot be served: report it lost, the connection thread
    // tears it down (the socket is closed there, not under its owner's feet here).
    SignalLinkLost();
    WorkerFinished(receive_thread);
    return;
  }
  int size = kSendBufferSize;
  setsockopt(socket_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&size), sizeof size);

  // The stop event stands first because the wait reports the lowest signalled index: with data
  // waiting too, stopping still wins.
  const HANDLE waits[2] = {receive_thread.events[0], network_event};
  for (;;) {
    // The timeout lets the keep-alive schedule be checked about once a second even when the
    // recorder sends nothing.
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, kReceiveWaitMs);
    if (w == WAIT_OBJECT_0 || w == WAIT_FAILED) break;

    bool lost = false;
    {
      SendLock lock(&send_lock_);
      bool whole = false;
      lost = SendPendingKeepAlive(GetTickCount(), &whole);
    }
    if (lost) SignalLinkLost();

    if (w == WAIT_OBJECT_0 + 1) {
      WSANETWORKEVENTS events;
      // This call also resets the event, which is a manual-reset one; without it the next wait
      // would return at once.
      if (WSAEnumNetworkEvents(socket_, network_event, &events) == 0 &&
          (events.lNetworkEvents & FD_READ) && events.iErrorCode[FD_READ_BIT] == 0)
        OnStatusMessage();
    }
  }
  WSAEventSelect(socket_, network_event, 0);
  WSACloseEvent(network_event);
  WorkerFinished(receive_thread);
}

}  // namespace vesmira
