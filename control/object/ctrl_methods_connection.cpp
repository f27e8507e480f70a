// Connection methods: they store the request and wake the connection thread.
#include "control/core/private_messages.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

namespace {
// False when the thread has not been started, the index lies past the block's event count or the
// slot is empty. The connecting methods turn that into S_FALSE.
bool SignalConnectionEvent(ThreadBlock& tb, int index) {
  if (!tb.thread || index >= tb.eventCount || !tb.events[index]) return false;
  return SetEvent(tb.events[index]) != FALSE;
}

// The connection thread reads address and port together under the same lock. True when there
// is an address to connect to.
bool StoreSettings(CVesmira_Ctrl_Hdd& c, BSTR addr, LONG port) {
  CCritSecLock guard(c.m_SettingsLock);
  CopyBounded(c.m_szAddress, kTextChars, BstrText(addr));
  c.m_nPort = static_cast<uint32_t>(port);
  return c.m_szAddress[0] != L'\0';
}

// The whole field is wiped first: no tail of a longer earlier password stays behind the new one.
void StorePassword(CVesmira_Ctrl_Hdd& c, BSTR password) {
  SecureZeroMemory(c.m_szPassword, sizeof c.m_szPassword);
  CopyBounded(c.m_szPassword, kTextChars, BstrText(password));
}
}  // namespace

// A null BSTR is stored as the empty text; without an address nothing is attempted.
STDMETHODIMP CVesmira_Ctrl_Hdd::ConnectToDvr(BSTR szAddr, LONG nPort, LONG, BSTR szPwd) {
  VZ_METHOD_BEGIN
  if (m_bConnected) return S_FALSE;
  m_nUserAccount = 0;
  const bool haveAddress = StoreSettings(*this, szAddr, nPort);
  StorePassword(*this, szPwd);
  if (!m_hWnd || !haveAddress) return S_FALSE;
  m_AutoReconnectFlags[2] = 0;
  m_AutoReconnectFlags[0] = 1;
  return SignalConnectionEvent(m_tbConnection, kEventConnect) ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::DisconnectToDvr() {
  VZ_METHOD_BEGIN
  m_AutoReconnectFlags[0] = 0;
  // The result is dropped: without a running thread the call still gives S_OK.
  SignalConnectionEvent(m_tbConnection, kEventDisconnect);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Only stores the value; no event is signalled, so a waiting thread is not woken by this call.
STDMETHODIMP CVesmira_Ctrl_Hdd::SetAutoReconnect(LONG onoff) {
  VZ_METHOD_BEGIN
  m_AutoReconnectFlags[1] = static_cast<uint32_t>(onoff);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::Connect(BSTR addr, LONG port, LONG user_account, BSTR pwd, LONG* pRetval) {
  VZ_METHOD_BEGIN
  LONG dummy = 0;
  LONG& ret = pRetval ? *pRetval : dummy;
  ret = 0;
  if (m_bConnected) return S_FALSE;
  m_nUserAccount = 0;
  if (user_account < 1 || user_account > 4) return S_FALSE;
  m_nUserAccount = static_cast<uint32_t>(user_account);
  const bool haveAddress = StoreSettings(*this, addr, port);
  StorePassword(*this, pwd);
  if (!m_hWnd || !haveAddress) return S_FALSE;
  m_AutoReconnectFlags[2] = 0;
  m_AutoReconnectFlags[0] = 1;
  if (!SignalConnectionEvent(m_tbConnection, kEventConnect)) return S_FALSE;
  ret = 1;
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::IsConnected(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = static_cast<LONG>(m_bConnected);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::IsConnect(LONG* pRetval) { return IsConnected(pRetval); }

// Takes no password, so the stored one stays. The last argument is not written.
STDMETHODIMP CVesmira_Ctrl_Hdd::ConnectToNVR(BSTR addr, LONG port, LONG*) {
  VZ_METHOD_BEGIN
  if (m_bConnected) return S_FALSE;
  m_nUserAccount = 0;
  const bool haveAddress = StoreSettings(*this, addr, port);
  if (!m_hWnd || !haveAddress) return S_FALSE;
  m_AutoReconnectFlags[2] = 0;
  m_AutoReconnectFlags[0] = 1;
  // The request goes to the window's message queue instead of the thread's event, so S_OK only
  // means it was queued.
  return PostMessageW(m_hWnd, WM_CONNECT_NVR, 0, 0) ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

}  // namespace vesmira
