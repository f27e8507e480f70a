// The NVR link: a request for the video stream on the recorder's port, and a reader that
// collects what follows. Both threads stop through their stop events alone.
#include <winsock2.h>
#include <windows.h>

#include <new>

#include "control/object/vesmira_ctrl_hdd.h"
#include "control/win/thread_kit.h"
#include "net/core/nvr_stream_buffer.h"
#include "net/win/recorder_socket.h"

namespace vesmira {

namespace {
constexpr int kNvrEventData = 1;        // reader: set by the link when bytes arrive
constexpr DWORD kNvrConnectWaitMs = 1000;

bool WouldBlock() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// Until the answer's first bytes wait. False on a failed query, a closed or failed
// connection, or the stop event.
bool WaitForAnswer(SOCKET s, HANDLE stop) {
  for (;;) {
    u_long waiting = 0;
    if (ioctlsocket(s, FIONREAD, &waiting) != 0) return false;
    if (waiting >= kNvrAnswerMinimum) return true;
    // A peer that closed before answering would hold the wait for ever.
    char probe;
    const int peeked = recv(s, &probe, 1, MSG_PEEK);
    if (peeked == 0 || (peeked < 0 && !WouldBlock())) return false;
    if (WaitForSingleObject(stop, 1) == WAIT_OBJECT_0) return false;
  }
}
}  // namespace

void CVesmira_Ctrl_Hdd::StartNvrThreads() {
  StopNvrThreads();
  if (!StartWorker(m_tbNvrReader, 1, &CVesmira_Ctrl_Hdd::NvrReaderThreadProc, this, false)) return;
  StartWorker(m_tbNvrLink, 1, &CVesmira_Ctrl_Hdd::NvrLinkThreadProc, this, false);
}

// The link goes first: it alone closes the socket and sets the reader's data event.
void CVesmira_Ctrl_Hdd::StopNvrThreads() {
  StopWorkerWaited(m_tbNvrLink, true);
  StopWorkerWaited(m_tbNvrReader, true);
}

LRESULT CVesmira_Ctrl_Hdd::OnConnectNvr(UINT, WPARAM, LPARAM, BOOL&) {
  StartNvrThreads();
  return 0;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::NvrLinkThreadProc(void* owner) {
  static_cast<CVesmira_Ctrl_Hdd*>(owner)->NvrLinkThread();
  return 0;
}

unsigned __stdcall CVesmira_Ctrl_Hdd::NvrReaderThreadProc(void* owner) {
  static_cast<CVesmira_Ctrl_Hdd*>(owner)->NvrReaderThread();
  return 0;
}

void CVesmira_Ctrl_Hdd::NvrLinkThread() {
  const HANDLE stop = m_tbNvrLink.events[0];
  const HANDLE readerData = m_tbNvrReader.events[kNvrEventData];
  char* answer = new (std::nothrow) char[kNvrAnswerBufferSize];
  WSAEVENT net = WSA_INVALID_EVENT;
  // 2.
  m_NvrSocket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const SOCKET s = m_NvrSocket;
  bool linked = answer != nullptr && s != INVALID_SOCKET;
  // 3.
  if (linked) {
    net = WSACreateEvent();
    linked = net != WSA_INVALID_EVENT && WSAEventSelect(s, net, FD_READ) == 0 && SetSocketNonBlocking(s);
  }
  // 4. and 5.
  if (linked) {
    wchar_t address[kTextChars];
    uint32_t port = 0;
    SnapshotConnectionSettings(address, &port);
    IN_ADDR ip;
    linked = ResolveRecorderHost(address, &ip);
    if (linked) {
      ConnectRecorderAddress(s, ip, port);
      linked = WaitSocketConnected(s, kNvrConnectWaitMs) && SetSocketNonBlocking(s);
    }
  }
  // 6.
  uint32_t sent = 0;
  while (linked && sent < kNvrRequestLength) {
    const int n = send(s, kNvrRequest + sent, static_cast<int>(kNvrRequestLength - sent), 0);
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
    } else if (n < 0 && WouldBlock()) {
      if (WaitForSingleObject(stop, 1) == WAIT_OBJECT_0) linked = false;
    } else {
      linked = false;
    }
  }
  // 7. The answer is taken off the stream and not looked at.
  if (linked) linked = WaitForAnswer(s, stop);
  if (linked && recv(s, answer, kNvrAnswerBufferSize, 0) < 0 && !WouldBlock()) linked = false;
  // 8. Until the stop event.
  while (linked) {
    const HANDLE waits[2] = {net, stop};
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0) break;
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(s, net, &events) != 0) break;
    if ((events.lNetworkEvents & FD_READ) && events.iErrorCode[FD_READ_BIT] == 0) SetEvent(readerData);
  }
  // 10.
  if (net != WSA_INVALID_EVENT) WSACloseEvent(net);
  {
    CCritSecLock guard(m_NvrSocketLock);
    CloseRecorderSocket(m_NvrSocket);
  }
  delete[] answer;
}

void CVesmira_Ctrl_Hdd::NvrReaderThread() {
  const HANDLE waits[2] = {m_tbNvrReader.events[0], m_tbNvrReader.events[kNvrEventData]};
  NvrStreamBuffer buffer;
  if (!buffer.Allocate()) {
    // Nothing to receive into: wait for the stop alone.
    WaitForSingleObject(waits[0], INFINITE);
    return;
  }
  for (;;) {
    if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    {
      // The link may close the socket at any moment; its number could then name another one.
      CCritSecLock guard(m_NvrSocketLock);
      const SOCKET s = m_NvrSocket;
      u_long waiting = 0;
      if (s != INVALID_SOCKET && ioctlsocket(s, FIONREAD, &waiting) == 0 && waiting > 0) {
        const uint32_t limit = buffer.ReceiveLimit(static_cast<uint32_t>(waiting));
        if (limit > 0) {
          const int n = recv(s, reinterpret_cast<char*>(buffer.WriteAt()), static_cast<int>(limit), 0);
          if (n > 0) buffer.Commit(static_cast<uint32_t>(n));
        }
      }
    }
    buffer.Compact();
  }
}

}  // namespace vesmira
