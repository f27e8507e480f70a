// The status connection to the recorder: its receive thread turns status messages into
// WM_CTLSOCK_NOTIFY posts to the control window and sends the keep-alive every 5 seconds.
//
// The receive thread owns the socket's reads; sends of the keep-alive (by the thread, and the one
// the connect sequence sends) go through one schedule under a lock, so a keep-alive that went out
// only in part has its rest sent before anything else and two senders never interleave. A keep-alive
// never blocks: the socket is non-blocking, and only a hard send error or a peer that takes nothing
// for a long stretch counts as a lost link (the link-lost event of the connection thread is set).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "control/win/thread_block.h"
#include "net/core/keep_alive_schedule.h"
#include "net/core/status_protocol.h"

namespace vesmira {

class CControlSock {
 public:
  static constexpr DWORD kReceiveWaitMs = 1000;
  static constexpr int kSendBufferSize = 12;

  CControlSock();
  // Closes a connection that is still open (which stops the receive thread).
  virtual ~CControlSock();
  CControlSock(const CControlSock&) = delete;
  CControlSock& operator=(const CControlSock&) = delete;

  virtual void OnConnect(int errorCode) { connected = errorCode == WSAECONNREFUSED ? 0 : 1; }
  virtual void OnClose(int errorCode);

  void SetNotifyWindow(HWND hwnd) { notify_window = hwnd; }
  // The connection thread's link-lost event; not owned.
  void SetLinkLostEvent(HANDLE event) { link_lost_event = event; }
  SOCKET GetSocket() const { return socket_; }

  // Closes an open connection first; an IPv4 socket of the type with a 12-byte send buffer.
  // 1, or 0 when no socket was created or the option failed. Only the type is used.
  int CreateSocket(uint32_t port, int type, long events, const wchar_t* address);
  // Clears the kept status record, then connects (1 unless connect failed; a non-blocking
  // connect under way counts as failed, the caller waits for writability).
  int ConnectHost(const wchar_t* host, uint32_t port);
  void ClearStatusRecord();

  // Stops a running receive thread, then starts a new one. 1, or 0 when it could not start.
  int StartThread();
  void StopThread();
  // Stops the receive thread, then closes the socket the way every recorder socket is closed.
  void Close();

  // Starts a keep-alive now and sends what the socket takes without blocking. 1 when it went out
  // whole; 0 when the socket is closed or it did not (its rest then follows from the thread).
  int SendKeepAlive();

  // Reads what waits on the socket and handles every complete message in it. 1 when bytes were
  // read; 0 when the socket is closed, nothing waits or the read failed.
  int OnStatusMessage();

  HANDLE link_lost_event;
  volatile LONG connected;
  HWND notify_window;
  ThreadBlock receive_thread;
  DvrStatusRecord kept_record;

 private:
  static unsigned __stdcall ReceiveThreadProc(void* owner);
  void ReceiveLoop();
  // Sends what the schedule has pending (caller holds send_lock_); true when the link is lost.
  bool SendPendingKeepAlive(uint32_t now, bool* whole);
  void SignalLinkLost();

  SOCKET socket_;
  StatusStreamParser parser_;
  CRITICAL_SECTION send_lock_;
  KeepAliveSchedule keep_alive_;
};

}  // namespace vesmira
