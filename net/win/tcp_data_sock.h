// The data connection to the recorder: the socket, the 2 MB receive buffer the media-stream thread
// reads the stream into, and a network thread that wakes that thread whenever data has arrived.
// The microphone's audio goes the other way on the same socket, one packet at a time, whole.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "control/win/thread_block.h"
#include "net/core/media_stream_cutter.h"
#include "net/core/stream_packet.h"

namespace vesmira {

class CTcpDataSock {
 public:
  // Reserves, commits and zeroes the receive buffer.
  CTcpDataSock();
  // Closes a connection that is still open, then releases the buffer.
  virtual ~CTcpDataSock();
  CTcpDataSock(const CTcpDataSock&) = delete;
  CTcpDataSock& operator=(const CTcpDataSock&) = delete;

  virtual void OnConnect(int errorCode) { connected = errorCode == 0 ? 1 : 0; }
  virtual void OnReceive(int errorCode) {
    if (errorCode == 0 && data_event != nullptr) SetEvent(data_event);
  }
  virtual void OnClose(int) { connected = 0; }

  void SetNotifyWindow(HWND hwnd) { notify_window = hwnd; }
  // The media-stream thread's data event; not owned.
  void SetDataEvent(HANDLE event) { data_event = event; }
  SOCKET GetSocket() const { return socket_; }

  // Closes an open connection first; an IPv4 socket of the type with its read event selected
  // on a new socket event (which makes it non-blocking). 1; 0 when no socket was created or the
  // selection failed (the socket is then closed). Only the type is used.
  int CreateSocket(uint32_t port, int type, long events, const wchar_t* address);
  int ConnectHost(const wchar_t* host, uint32_t port);

  // Stops a running network thread, then starts a new one. 1, or 0 when it could not start.
  int StartThread();
  void StopThread();
  // Stops the network thread, closes the socket the way every recorder socket is closed and
  // closes the socket event.
  void Close();

  // Sends one microphone packet (header and audio as one buffer, sequence numbers from 0 after
  // ResetMicrophoneSequence) without blocking. The recorder never sees a header without its data:
  // a packet the socket takes nothing of is dropped whole, and the rest of one that went out in
  // part is sent before any later packet (which is dropped while that rest cannot go).
  // 1 when this packet went out whole, 0 otherwise.
  int SendMicrophoneAudio(const uint8_t* audio, uint32_t length);
  void ResetMicrophoneSequence() { microphone_sequence_ = 0; }

  // One receive pass of the media-stream thread: takes at most what waits on the socket and at
  // most the buffer's free space, at the fill offset, then compacts the buffer once the fill has
  // passed its threshold. Returns the bytes added; 0 when the socket is closed, nothing waits, the
  // receive would block or failed (the status link notices a lost recorder).
  uint32_t ReceiveAvailable();
  // Both offsets back to 0 (the media-stream thread starts a stream).
  void ResetReceiveOffsets() { fill_offset = read_offset = 0; }

  uint8_t* ReceiveBuffer() { return receive_buffer; }

  wchar_t host_text[260];
  uint32_t port;
  volatile LONG connected;
  HWND notify_window;
  uint8_t* receive_buffer;  // kStreamReceiveBufferSize bytes
  uint32_t fill_offset;     // bytes received
  uint32_t read_offset;     // bytes parsed
  ThreadBlock network_thread;
  HANDLE data_event;
  WSAEVENT socket_event;

 private:
  static unsigned __stdcall NetworkThreadProc(void* owner);
  void NetworkLoop();
  // Sends what is left of the current microphone packet; true when nothing is left.
  bool FlushMicrophoneRest();

  SOCKET socket_;
  uint32_t microphone_sequence_;
  size_t microphone_total_;  // bytes of the packet in microphone_packet_ (0: none)
  size_t microphone_sent_;   // of which have gone out
  uint8_t microphone_packet_[kStreamPacketHeaderSize + kMaxMicrophonePayload];
};

}  // namespace vesmira
