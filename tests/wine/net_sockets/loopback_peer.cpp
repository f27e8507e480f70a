/*
 * Supplies the far end of a socket test and a window that collects notices. The constructor
 * listens and learns its port, the code under test connects to it, and Accept must succeed before
 * Read, Send or Reset, which work on the accepted connection. Posted notices stay in the thread's
 * message queue until WaitFor dispatches them to the window procedure, which stores them. The
 * window therefore has to be created and pumped on the same thread.
 */
#include "tests/wine/net_sockets/loopback_peer.h"

#include <cstring>

#include "tests/support/wine_test_util/loopback_listener.h"

namespace nettest {

LoopbackPeer::LoopbackPeer() {
  listen_ = vesmira_test::ListenOnLoopback(&port_);
}

LoopbackPeer::~LoopbackPeer() {
  if (conn_ != INVALID_SOCKET) closesocket(conn_);
  if (listen_ != INVALID_SOCKET) closesocket(listen_);
}

bool LoopbackPeer::Accept(DWORD timeout_ms) {
  fd_set r;
  FD_ZERO(&r);
  FD_SET(listen_, &r);
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 and 500000.
  timeval tv = {static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  if (select(0, &r, nullptr, nullptr, &tv) <= 0) return false;
  conn_ = accept(listen_, nullptr, nullptr);
  return conn_ != INVALID_SOCKET;
}

std::vector<uint8_t> LoopbackPeer::Read(size_t n, DWORD timeout_ms) {
  std::vector<uint8_t> out;
  const DWORD start = GetTickCount();
  while (out.size() < n) {
    // The limit holds for the whole call, not for each recv: after 300 of 1000 ms the next select
    // may wait 700. The unsigned subtraction stays right when the tick count wraps.
    const DWORD spent = GetTickCount() - start;
    if (spent >= timeout_ms) break;
    const DWORD left = timeout_ms - spent;
    // select overwrites the set, so it is built again in each round.
    fd_set r;
    FD_ZERO(&r);
    FD_SET(conn_, &r);
    timeval tv = {static_cast<long>(left / 1000), static_cast<long>(left % 1000) * 1000};
    if (select(0, &r, nullptr, nullptr, &tv) <= 0) break;
    char buf[65536];
    // Asking for no more than is still missing leaves later bytes in the socket for the next Read.
    const size_t want = n - out.size() < sizeof buf ? n - out.size() : sizeof buf;
    const int got = recv(conn_, buf, static_cast<int>(want), 0);
    if (got <= 0) break;
    out.insert(out.end(), buf, buf + got);
  }
  return out;
}

std::vector<uint8_t> LoopbackPeer::ReadUntilClosed(DWORD timeout_ms) {
  // Half the range of size_t cannot be reached, so only a close, an error or the time limit ends
  // the read.
  return Read(static_cast<size_t>(-1) / 2, timeout_ms);
}

bool LoopbackPeer::Send(const std::vector<uint8_t>& bytes) {
  size_t off = 0;
  while (off < bytes.size()) {
    const int r = send(conn_, reinterpret_cast<const char*>(bytes.data()) + off,
                       static_cast<int>(bytes.size() - off), 0);
    if (r <= 0) return false;
    off += static_cast<size_t>(r);
  }
  return true;
}

void LoopbackPeer::SetReceiveBuffer(int bytes) {
  // Set on the listener because an accepted socket inherits it; the call has to come before the
  // connection.
  setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

void LoopbackPeer::Reset() {
  // Linger switched on with zero seconds makes closesocket send a reset instead of an orderly
  // close.
  linger lg = {1, 0};
  setsockopt(conn_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
  closesocket(conn_);
  conn_ = INVALID_SOCKET;
}

NoticeWindow::NoticeWindow() {
  WNDCLASSW wc;
  std::memset(&wc, 0, sizeof wc);
  wc.lpfnWndProc = &NoticeWindow::Proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VesmiraNetTestNotices";
  // The result is ignored: a second window in the same process finds the class already registered
  // and can use it.
  RegisterClassW(&wc);
  hwnd_ = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                          wc.hInstance, nullptr);
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NoticeWindow::~NoticeWindow() { DestroyWindow(hwnd_); }

LRESULT CALLBACK NoticeWindow::Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<NoticeWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
  // Messages sent during creation arrive before the pointer is stored, and system messages lie
  // below WM_USER; both need the default handling.
  if (self != nullptr && m >= WM_USER) {
    self->notices_.push_back({m, w, l});
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

// Notices are kept between calls, so the count and the result include matching ones from earlier
// waits. The result may hold more than count.
std::vector<NoticeWindow::Notice> NoticeWindow::WaitFor(UINT msg, size_t count, DWORD timeout_ms) {
  const DWORD start = GetTickCount();
  auto matching = [&] {
    std::vector<Notice> v;
    for (const auto& n : notices_)
      if (n.msg == msg) v.push_back(n);
    return v;
  };
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    std::vector<Notice> v = matching();
    if (v.size() >= count || GetTickCount() - start >= timeout_ms) return v;
    // Wakes early on new messages; the 20 ms limit keeps the deadline check running when none
    // come.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Lowest byte first: 9 becomes 09 00 00 00.
std::vector<uint8_t> Le32(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> b;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return b;
}

}  // namespace nettest
