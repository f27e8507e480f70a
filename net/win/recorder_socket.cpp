/*
 * Connects, waits on and closes sockets for the connection classes, which keep ownership of the
 * handle. A host text goes through ResolveRecorderHost to an IPv4 address and then to connect; for
 * a non-blocking socket, WaitSocketConnected supplies the outcome that connect could not give yet.
 */
#include "net/win/recorder_socket.h"

#include <ws2tcpip.h>

#include <cstring>

namespace vesmira {

void CloseRecorderSocket(SOCKET& s) {
  if (s == INVALID_SOCKET) return;
  linger lg;
  lg.l_onoff = 1;
  lg.l_linger = 0;
  setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&lg), sizeof lg);
  send(s, "BYE", 3, 0);
  shutdown(s, SD_SEND);
  CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
  closesocket(s);
  // The caller's own variable is cleared, so a second close returns at the top and cannot hit a
  // reused handle.
  s = INVALID_SOCKET;
}

bool ResolveRecorderHost(const wchar_t* host, IN_ADDR* out) {
  if (host == nullptr || host[0] == L'\0') return false;
  char ansi[260];
  const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, host, -1, ansi, sizeof ansi, nullptr, nullptr);
  if (n <= 0) return false;
  ansi[sizeof ansi - 1] = '\0';
  const unsigned long dotted = inet_addr(ansi);
  // inet_addr returns INADDR_NONE both for text it cannot parse and for the broadcast address, so
  // that one address is told apart by its text.
  if (dotted != INADDR_NONE || std::strcmp(ansi, "255.255.255.255") == 0) {
    out->s_addr = dotted;
    return true;
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (getaddrinfo(ansi, nullptr, &hints, &result) != 0 || result == nullptr) return false;
  bool found = false;
  for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
    // The address is copied to the caller here, before freeaddrinfo releases the list.
    if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
      *out = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr;
      found = true;
      break;
    }
  }
  freeaddrinfo(result);
  return found;
}

int ConnectRecorderAddress(SOCKET s, const IN_ADDR& address, uint32_t port) {
  if (s == INVALID_SOCKET) return 0;
  sockaddr_in addr;
  std::memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr = address;
  return connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 ? 1 : 0;
}

int ConnectRecorderHost(SOCKET s, const wchar_t* host, uint32_t port) {
  IN_ADDR address;
  if (s == INVALID_SOCKET || !ResolveRecorderHost(host, &address)) return 0;
  return ConnectRecorderAddress(s, address, port);
}

bool SetSocketNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

bool WaitSocketConnected(SOCKET s, uint32_t timeoutMs) {
  if (s == INVALID_SOCKET) return false;
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s, &writable);
  FD_SET(s, &failed);
  timeval tv;
  tv.tv_sec = static_cast<long>(timeoutMs / 1000);
  // The remainder is in milliseconds and the field in microseconds: 2500 gives 2 s and 500000 us.
  tv.tv_usec = static_cast<long>(timeoutMs % 1000) * 1000;
  // Winsock ignores the first argument. A refused connect shows up in the failed set, which ends
  // the wait early; the test of the writable set then makes the result false.
  return select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(s, &writable);
}

}  // namespace vesmira
