/*
 * Moves stream data in and microphone audio out over one non-blocking socket. The network thread
 * never reads: it turns the socket's read event into the data event, and the woken reader calls
 * ReceiveAvailable to append to the buffer. SendMicrophoneAudio builds a packet in a member
 * buffer, where an unsent rest survives until the next call. Close ends the thread before it gives
 * up the socket and the event that the thread waits on.
 */
#include "net/win/tcp_data_sock.h"

#include <cstring>

#include "control/win/thread_kit.h"
#include "net/win/recorder_socket.h"

namespace vesmira {

CTcpDataSock::CTcpDataSock()
    : port(0),
      connected(0),
      notify_window(nullptr),
      receive_buffer(nullptr),
      fill_offset(0),
      read_offset(0),
      data_event(nullptr),
      socket_event(WSA_INVALID_EVENT),
      socket_(INVALID_SOCKET),
      microphone_sequence_(0),
      microphone_total_(0),
      microphone_sent_(0) {
  std::memset(host_text, 0, sizeof host_text);
  std::memset(&network_thread, 0, sizeof network_thread);
  // Committed pages come zero-filled.
  receive_buffer = static_cast<uint8_t*>(
      VirtualAlloc(nullptr, kStreamReceiveBufferSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

CTcpDataSock::~CTcpDataSock() {
  Close();
  if (receive_buffer != nullptr) VirtualFree(receive_buffer, 0, MEM_RELEASE);
}

int CTcpDataSock::CreateSocket(uint32_t, int type, long, const wchar_t*) {
  Close();
  SOCKET s = ::socket(AF_INET, type, 0);
  if (s == INVALID_SOCKET) return 0;
  WSAEVENT ev = WSACreateEvent();
  if (ev == WSA_INVALID_EVENT) {
    closesocket(s);
    return 0;
  }
  if (WSAEventSelect(s, ev, FD_READ) != 0) {
    WSACloseEvent(ev);
    closesocket(s);
    return 0;
  }
  // Members are set only after every step has worked. Since Close has already emptied them, a
  // failure above leaves the object plainly closed.
  socket_ = s;
  socket_event = ev;
  return 1;
}

int CTcpDataSock::ConnectHost(const wchar_t* host, uint32_t p) {
  if (socket_ == INVALID_SOCKET || host == nullptr) return 0;
  return ConnectRecorderHost(socket_, host, p);
}

int CTcpDataSock::StartThread() {
  StopThread();
  // The thread waits on this event, so CreateSocket has to succeed first.
  if (socket_event == WSA_INVALID_EVENT) return 0;
  return StartWorker(network_thread, 0, &CTcpDataSock::NetworkThreadProc, this, true) ? 1 : 0;
}

void CTcpDataSock::StopThread() { StopWorkerWaited(network_thread, false); }

void CTcpDataSock::Close() {
  StopThread();
  CloseRecorderSocket(socket_);
  // The rest of a packet belongs to the old connection; sent on the next one, it would arrive as
  // data without its header. The sequence number is left alone here.
  microphone_total_ = microphone_sent_ = 0;
  // Only the owner closes the socket event, after its thread has ended.
  if (socket_event != WSA_INVALID_EVENT) {
    WSACloseEvent(socket_event);
    socket_event = WSA_INVALID_EVENT;
  }
}

uint32_t CTcpDataSock::ReceiveAvailable() {
  if (socket_ == INVALID_SOCKET || receive_buffer == nullptr) return 0;
  u_long waiting = 0;
  if (ioctlsocket(socket_, FIONREAD, &waiting) != 0 || waiting == 0) return 0;
  // The two clamps keep read <= fill <= buffer size, so the subtraction below cannot wrap to a
  // huge free space.
  if (fill_offset > kStreamReceiveBufferSize) fill_offset = kStreamReceiveBufferSize;
  if (read_offset > fill_offset) read_offset = fill_offset;
  const uint32_t space = kStreamReceiveBufferSize - fill_offset;
  const uint32_t want = waiting < space ? static_cast<uint32_t>(waiting) : space;
  if (want == 0) return 0;
  // recv also re-arms FD_READ, so bytes left behind for lack of space signal the network thread
  // again.
  const int got = ::recv(socket_, reinterpret_cast<char*>(receive_buffer + fill_offset),
                         static_cast<int>(want), 0);
  if (got <= 0) return 0;
  fill_offset += static_cast<uint32_t>(got);
  MediaStreamCutter::Compact(receive_buffer, &fill_offset, &read_offset);
  return static_cast<uint32_t>(got);
}

bool CTcpDataSock::FlushMicrophoneRest() {
  const char* p = reinterpret_cast<const char*>(microphone_packet_);
  while (microphone_sent_ < microphone_total_) {
    const int r = ::send(socket_, p + microphone_sent_,
                         static_cast<int>(microphone_total_ - microphone_sent_), 0);
    if (r > 0) {
      microphone_sent_ += static_cast<size_t>(r);
      continue;
    }
    // The counters stay as they are, so the next call goes on at the first unsent byte.
    if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return false;
    // The connection is broken; the status link notices the loss.
    microphone_sent_ = microphone_total_ = 0;
    return false;
  }
  microphone_sent_ = microphone_total_ = 0;
  return true;
}

int CTcpDataSock::SendMicrophoneAudio(const uint8_t* audio, uint32_t length) {
  if (socket_ == INVALID_SOCKET) return 0;
  // A packet that went out in part is finished before any other; until then new audio is dropped.
  if (!FlushMicrophoneRest()) return 0;
  const size_t total = BuildMicrophonePacket(microphone_sequence_, audio, length,
                                             microphone_packet_, sizeof microphone_packet_);
  if (total == 0) return 0;
  microphone_total_ = total;
  microphone_sent_ = 0;
  const bool whole = FlushMicrophoneRest();
  // Tells a packet that never started from one cut short. If 200 of 500 bytes went out, the rest
  // stays pending and the sequence number advances, although the result is 0. After a hard error
  // both counters are already 0, so the number is not used up.
  if (!whole && microphone_sent_ == 0) {
    microphone_total_ = 0;  // nothing of it went out: dropped whole
    return 0;
  }
  ++microphone_sequence_;
  return whole ? 1 : 0;
}

unsigned __stdcall CTcpDataSock::NetworkThreadProc(void* owner) {
  static_cast<CTcpDataSock*>(owner)->NetworkLoop();
  return 0;
}

void CTcpDataSock::NetworkLoop() {
  const HANDLE waits[2] = {network_thread.events[0], socket_event};
  for (;;) {
    const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    if (w != WAIT_OBJECT_0 + 1) break;  // the stop event, or a wait that cannot go on
    // Reading the events resets the socket event. FD_READ is not raised again until the reader has
    // called recv, so the loop does not spin while data waits.
    WSANETWORKEVENTS events;
    if (WSAEnumNetworkEvents(socket_, socket_event, &events) == 0 &&
        (events.lNetworkEvents & FD_READ) && events.iErrorCode[FD_READ_BIT] == 0 &&
        data_event != nullptr)
      SetEvent(data_event);
  }
  WorkerFinished(network_thread);
}

}  // namespace vesmira
