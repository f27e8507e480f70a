// The command connection to the recorder and its worker thread.
//
// Methods and window handlers never talk to the recorder: they fill a CommandJob and queue
// it; the worker polls the queue every 100 ms, runs one job at a time in queue order, sends
// its requests, reads the fixed-size replies and reports to the notify window with
// WM_CMDSOCK_NOTIFY and the other private messages.
//
// Socket ownership: while a job runs the worker holds the socket. Close() from another thread
// signals the job's waits to give up and leaves the closing to the worker when the job ends,
// so a socket handle is never closed under a running job or reused by a new connection while
// the old job still sends on it. Close() also drops every job queued for the connection; a
// job that reaches the worker on a new connection before its login is dropped too.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "control/win/cz_queue.h"
#include "control/win/thread_block.h"
#include "net/core/command_protocol.h"
#include "net/core/command_reply_store.h"
#include "net/win/command_job.h"

namespace vesmira {

class CCommandSock {
 public:
  static constexpr uint32_t kDefaultReplyTimeoutMs = 10000;
  static constexpr size_t kBufferSize = 260;

  // Starts the worker at once; it runs until the object is destroyed.
  CCommandSock();
  // Stops the worker (serving sent messages while it waits), deletes the queued jobs and
  // closes a socket that is still open.
  virtual ~CCommandSock();
  CCommandSock(const CCommandSock&) = delete;
  CCommandSock& operator=(const CCommandSock&) = delete;

  virtual void OnConnect(int errorCode) { SetConnected(errorCode == 0); }
  virtual void OnReceive(int) {}
  virtual void OnClose(int) { SetConnected(false); }

  void SetNotifyWindow(HWND hwnd) { notifyWindow_ = hwnd; }

  // Closes an open socket first, then creates an IPv4 socket of the type (SOCK_STREAM).
  // 1, or 0 when no socket could be created. Only the type is used.
  int CreateSocket(uint32_t port, int type, long events, const wchar_t* address);
  // 0 when no socket is open or the host is missing/unresolved; 1 unless connect failed (a
  // non-blocking connect in progress counts as failed: wait for writability instead).
  int ConnectHost(const wchar_t* host, uint32_t port);
  // The common recorder-socket close (see recorder_socket.h), deferred to the worker when a
  // job is using the socket; drops the queued jobs. The connected flag is the caller's.
  void Close();

  bool IsOpen();
  // For the connect sequence's non-blocking connect (select on the handle).
  SOCKET Socket();
  bool SetNonBlocking();

  void SetConnected(bool on) { InterlockedExchange(&connected_, on ? 1 : 0); }
  bool IsConnected() { return InterlockedCompareExchange(&connected_, 0, 0) != 0; }

  // Queues a job for the current connection (true), or deletes it when null/refused (false).
  bool QueueJob(CommandJob* job);
  size_t QueuedJobs() { return jobs_.Count(); }

  // A reply wait, or a send that keeps would-blocking, gives up after this long without
  // progress; the job then fails as on a socket error.
  void SetReplyTimeout(uint32_t ms) { replyTimeoutMs_ = ms; }

  // Reply stores, read from the window thread (each a 32-bit value or a text changed only
  // during a login).
  uint32_t VideoChannels() const { return replies_.VideoChannels(); }
  uint32_t AudioChannels() const { return replies_.AudioChannels(); }
  const DvrInfo& Info() const { return replies_.dvr_info; }
  const wchar_t* VersionText() const { return versionText_; }
  const char* ModelName() const { return replies_.model_name; }
  int32_t SensorCount() const { return replies_.sensor_count; }
  int32_t RelayCount() const { return replies_.relay_count; }
  const uint32_t* KeptRecordMap() const { return replies_.record_map; }
  uint32_t UserAccount() const { return userAccount_; }

 private:
  struct RecordMapBuffer {
    uint32_t masks[kRecordMapEntries];
  };
  struct RecordCountBuffer {
    uint32_t counts[kRecordCountValues];
  };

  static unsigned __stdcall WorkerThreadProc(void* self);
  unsigned WorkerLoop();
  void RunJob(CommandJob* job);
  bool BeginJob(const CommandJob* job);
  void EndJob();
  void MarkLoggedIn(const CommandJob* job);

  void LoginPlain(CommandJob* job);
  void LoginWithAccount(CommandJob* job);
  void QueryDetails();

  // Request operations (worker thread, on the job's socket).
  int32_t SendLogin(const wchar_t* password, bool* failed);
  int QueryInfo();
  int QueryVersion();
  void QueryModelName();
  int32_t QueryMaxSensor();
  int32_t QueryMaxRelay();
  int SendLiveRequest(uint32_t mask);
  int32_t SendPlaybackRequest(uint32_t mask);
  int QueryRecordDate(uint32_t value);
  bool ReadRecordMapInto(uint32_t day, uint32_t (&map)[kRecordMapEntries]);
  int SendPlaybackTime(uint32_t time);
  int SendPlaybackControl(uint32_t parameter);
  int32_t SendPanTilt(uint32_t code, uint32_t channel, uint32_t account);
  int SendRequest(const CommandHeader& header);
  void QueryValuePair(uint16_t firstIndex, uint32_t* first, uint32_t* second);
  int SendBackupOpen();
  int32_t SendBackupChannels(uint32_t mask);
  int SendBackupTime(uint32_t time);
  int SendBackupControl(bool on);
  int SendKeyFrameOnly(uint32_t on);

  // Transport (worker thread).
  bool SendHeader(const CommandHeader& header);
  bool SendWhole(const uint8_t* data, size_t n);
  bool WaitForBytes(size_t n);
  bool ReceiveExact(uint8_t* dst, size_t n);
  bool ReadReply(size_t n);  // into replyBuf_
  bool ReadResult(uint32_t* value);
  bool Aborted(DWORD waitMs);

  void PostNotify(uint32_t code, int32_t value);
  void SendNotify(uint32_t code, int32_t value);
  void SendToWindow(UINT msg, WPARAM wParam, LPARAM lParam);
  void PostToWindow(UINT msg, WPARAM wParam, LPARAM lParam);

  CZQueue jobs_;
  HWND notifyWindow_ = nullptr;
  uint8_t sendBuf_[kBufferSize];
  uint8_t replyBuf_[kBufferSize];
  volatile LONG connected_ = 0;
  CommandReplyStore replies_;
  wchar_t versionText_[kVersionTextSize];
  wchar_t host_[kCommandJobTextChars];
  uint32_t port_ = 0;
  uint32_t userAccount_ = 0;
  ThreadBlock worker_;
  uint32_t replyTimeoutMs_ = kDefaultReplyTimeoutMs;

  // Guarded by sockLock_.
  CCriticalSection sockLock_;
  SOCKET socket_ = INVALID_SOCKET;
  SOCKET jobSocket_ = INVALID_SOCKET;  // the socket the running job uses
  bool jobUsesSocket_ = false;
  SOCKET pendingClose_ = INVALID_SOCKET;  // closed by the worker when the job ends
  uint32_t generation_ = 1;
  uint32_t loggedInGeneration_ = 0;
  HANDLE cancel_ = nullptr;  // manual reset: set by Close while a job holds the socket
};

}  // namespace vesmira
