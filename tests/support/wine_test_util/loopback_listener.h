// A listening TCP socket on 127.0.0.1 at a port the system picks, for in-process test peers.
#pragma once
#include <winsock2.h>

#include <cstdint>

namespace vesmira_test {

// The listener (backlog 4); its port in *port.
inline SOCKET ListenOnLoopback(uint16_t* port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  listen(s, 4);
  int len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  return s;
}

}  // namespace vesmira_test
