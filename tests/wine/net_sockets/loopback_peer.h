// An in-process recorder stand-in for socket tests: a listener on 127.0.0.1 and the accepted
// connection, with blocking reads that have time limits.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nettest {

class WinsockSession {
 public:
  WinsockSession() { WSAStartup(MAKEWORD(2, 2), &data_); }
  ~WinsockSession() { WSACleanup(); }

 private:
  WSADATA data_;
};

class LoopbackPeer {
 public:
  LoopbackPeer();
  ~LoopbackPeer();
  uint16_t Port() const { return port_; }
  bool Accept(DWORD timeout_ms);
  // Reads exactly n bytes within the time limit; fewer on timeout or close.
  std::vector<uint8_t> Read(size_t n, DWORD timeout_ms);
  // Everything that arrives until the peer closes or the time runs out.
  std::vector<uint8_t> ReadUntilClosed(DWORD timeout_ms);
  bool Send(const std::vector<uint8_t>& bytes);
  void SetReceiveBuffer(int bytes);
  // Closes the accepted connection with a reset (linger 0).
  void Reset();
  SOCKET Connection() const { return conn_; }

 private:
  SOCKET listen_ = INVALID_SOCKET;
  SOCKET conn_ = INVALID_SOCKET;
  uint16_t port_ = 0;
};

// A message-only window that records the messages posted to it.
class NoticeWindow {
 public:
  struct Notice {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
  };
  NoticeWindow();
  ~NoticeWindow();
  HWND Handle() const { return hwnd_; }
  // Pumps messages until `count` notices of message `msg` came or the time ran out.
  std::vector<Notice> WaitFor(UINT msg, size_t count, DWORD timeout_ms);

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_;
  std::vector<Notice> notices_;
};

std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words);

}  // namespace nettest
