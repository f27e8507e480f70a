// The connect sequence: the status, command and data connections to the recorder, in this order,
// each to the same address and port, and the threads that serve them. Runs on the connection
// thread while it holds the connection mutex.
#include "control/core/private_messages.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "net/win/command_sock.h"
#include "net/win/control_sock.h"
#include "net/win/recorder_socket.h"
#include "net/win/tcp_data_sock.h"

namespace vesmira {

namespace {

constexpr DWORD kConnectWaitMs = 1000;
constexpr DWORD kConnectSliceMs = 50;

// Waits up to a second for a non-blocking connect, in short slices so that the window's
// destruction does not sit out the whole wait. True only when the socket became writable; a
// refused connect (exception set) or a stop request ends the wait at once.
bool WaitConnected(SOCKET s, HANDLE stop) {
  if (s == INVALID_SOCKET) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    if (stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return false;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kConnectWaitMs) return false;
    const DWORD slice = kConnectWaitMs - elapsed < kConnectSliceMs ? kConnectWaitMs - elapsed : kConnectSliceMs;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    timeval tv;
    tv.tv_sec = 0;
    tv.tv_usec = static_cast<long>(slice) * 1000;
    const int n = select(0, nullptr, &writable, &failed, &tv);
    if (n < 0) return false;
    if (n > 0) return FD_ISSET(s, &writable) && !FD_ISSET(s, &failed);
  }
}

void CloseStatus(CControlSock* s) {
  if (!s) return;
  s->Close();
  InterlockedExchange(&s->connected, 0);
}

void CloseCommand(CCommandSock* s) {
  if (!s) return;
  s->Close();
  s->SetConnected(false);
}

void CloseData(CTcpDataSock* s) {
  if (!s) return;
  s->Close();
  InterlockedExchange(&s->connected, 0);
}

}  // namespace

void CVesmira_Ctrl_Hdd::SnapshotConnectionSettings(wchar_t* address, uint32_t* port) {
  CCritSecLock guard(m_SettingsLock);
  CopyBounded(address, kTextChars, m_szAddress);
  *port = m_nPort;
}

void CVesmira_Ctrl_Hdd::CloseSockets() {
  CloseStatus(m_pControlSock);
  CloseData(m_pDataSock);
  CloseCommand(m_pCommandSock);
  m_bConnected = 0;
  m_bLinkLoggedIn = 0;
}

uint32_t CVesmira_Ctrl_Hdd::ConnectSockets() {
  CControlSock* status = m_pControlSock;
  CCommandSock* command = m_pCommandSock;
  CTcpDataSock* data = m_pDataSock;
  if (!status || !command || !data) return 0;
  const HANDLE stop = m_tbConnection.events[kEventStop];

  wchar_t address[kTextChars];
  uint32_t port = 0;
  SnapshotConnectionSettings(address, &port);

  // A new connection starts unpaused and with all frames.
  m_LivePause = 0;
  m_bBandwidthSaving = 0;
  status->ClearStatusRecord();

  // Status connection. The connect results are not looked at: a non-blocking connect is still
  // under way when it returns; writability decides.
  status->CreateSocket(port, SOCK_STREAM, 0, address);
  SetSocketNonBlocking(status->GetSocket());
  status->ConnectHost(address, port);
  if (!WaitConnected(status->GetSocket(), stop)) {
    CloseStatus(status);
    return 0;
  }
  SetSocketNonBlocking(status->GetSocket());
  InterlockedExchange(&status->connected, 1);
  status->StartThread();

  // Command connection.
  command->CreateSocket(port, SOCK_STREAM, 0, address);
  command->SetNonBlocking();
  command->ConnectHost(address, port);
  if (!WaitConnected(command->Socket(), stop)) {
    CloseStatus(status);
    CloseCommand(command);
    return 0;
  }
  command->SetNonBlocking();
  command->SetConnected(true);

  // Data connection; its event selection already makes it non-blocking.
  data->CreateSocket(port, SOCK_STREAM, 0, address);
  SetSocketNonBlocking(data->GetSocket());
  data->ConnectHost(address, port);
  if (!WaitConnected(data->GetSocket(), stop)) {
    CloseStatus(status);
    CloseCommand(command);
    CloseData(data);
    return 0;
  }
  SetSocketNonBlocking(data->GetSocket());
  InterlockedExchange(&data->connected, 1);
  data->StartThread();

  if (m_hWnd) PostMessageW(m_hWnd, WM_LOGIN, 0, 0);
  m_bConnected = 1;
  m_PresentChannelMask = 0;
  m_LogoChannelMask = 0;
  // The recorder's first sight on the status connection; the receive thread sends the rest.
  status->SendKeepAlive();
  return m_bConnected;
}

}  // namespace vesmira
