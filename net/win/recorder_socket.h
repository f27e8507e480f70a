// What every recorder socket (status, command, data, search backup) does the same way.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>

namespace vesmira {

// The close of every recorder socket: linger on with time 0 (the close resets the
// connection), the three bytes "BYE" (result ignored), shutdown of the sending side, pending
// I/O on the socket cancelled, closesocket. Leaves s = INVALID_SOCKET; nothing when closed.
void CloseRecorderSocket(SOCKET& s);

// Host text (an IPv4 dotted address, or a name resolved to its first IPv4 address) to an
// address in network byte order; false when it does not resolve. The text is converted to
// ANSI in the thread's code page.
bool ResolveRecorderHost(const wchar_t* host, IN_ADDR* out);

// connect() to an address (network byte order) and port: 1 unless it failed.
int ConnectRecorderAddress(SOCKET s, const IN_ADDR& address, uint32_t port);

// connect() to host:port. 1 unless it failed; a non-blocking connect still under way counts
// as a failure here, and the caller waits for the socket to become writable instead.
int ConnectRecorderHost(SOCKET s, const wchar_t* host, uint32_t port);

// FIONBIO on; false when the socket refused it.
bool SetSocketNonBlocking(SOCKET s);

// Waits up to timeoutMs for a non-blocking connect: true when the socket became writable.
bool WaitSocketConnected(SOCKET s, uint32_t timeoutMs);

}  // namespace vesmira
