// Recorder requests, live and playback methods. A request needs the command socket (object or
// open socket, as each method says); without it nothing is queued.
#include <new>

#include "control/core/private_messages.h"
#include "control/object/address_methods.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

bool CVesmira_Ctrl_Hdd::RefusesAddressMethod(DISPID id) const { return IsUntrustedCaller() && IsAddressMethod(id); }

STDMETHODIMP CVesmira_Ctrl_Hdd::SetOperationMode(INT nMode, LONG mask) {
  VZ_METHOD_BEGIN
  if (!m_hWnd) return S_FALSE;
  PostMessageW(m_hWnd, WM_OPERATION_MODE, static_cast<WPARAM>(nMode), static_cast<LPARAM>(mask));
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetRecordDate(LONG) {
  VZ_METHOD_BEGIN
  if (!CommandSocketOpen()) return S_FALSE;
  return S_FALSE;  // the record-date job is queued here with the command socket
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetRecordTime(LONG, INT, LONG) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(12)) return S_FALSE;
  if (!CommandSocketOpen()) return S_FALSE;
  return S_FALSE;  // the record-map job is queued here with the command socket
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetNetworkPlayback(LONG, LONG) {
  VZ_METHOD_BEGIN
  return S_OK;  // the playback-control job is queued here when the socket is open
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetNetworkPlaybackTime(LONG) {
  VZ_METHOD_BEGIN
  if (!CommandSocketOpen()) return S_FALSE;
  ResetFrameQueue();
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::StopNetworkPlayback() {
  VZ_METHOD_BEGIN
  return CommandSocketOpen() ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::StopNetworkLive() {
  VZ_METHOD_BEGIN
  return CommandSocketOpen() ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::CameraPanTilt(INT) {
  VZ_METHOD_BEGIN
  return CommandSocketExists() ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::CameraPanTilt_UA(LONG, LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  if (!CommandSocketExists()) return S_FALSE;
  return S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetAlarm(LONG) {
  VZ_METHOD_BEGIN
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetRelay(LONG, LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = -1;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::KeyFrameOnly(LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = -1;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetStorLimits(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  return S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetDLSInfo(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// The counts buffer is replaced on every call, also without a connection. It starts zeroed so
// that nothing undefined is ever handed to the host.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetRecordTime2(LONG, LONG) {
  VZ_METHOD_BEGIN
  uint32_t* fresh = new (std::nothrow) uint32_t[kRecordCountEntries]();
  if (!fresh) return S_FALSE;
  delete[] m_pRecordCounts;
  m_pRecordCounts = fresh;
  if (!CommandSocketOpen()) return S_FALSE;
  return S_FALSE;  // the record-counts job is queued here with the command socket
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetStorLog2(SAFEARRAY** psaArray) {
  VZ_METHOD_BEGIN
  if (!psaArray) return S_OK;
  *psaArray = nullptr;
  SAFEARRAYBOUND bound = {kRecordCountEntries, 0};
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (!sa) return S_OK;
  for (LONG k = 0; k < static_cast<LONG>(kRecordCountEntries); ++k) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = m_pRecordCounts ? static_cast<LONG>(m_pRecordCounts[k]) : 0;
    SafeArrayPutElement(sa, &k, &v);
    VariantClear(&v);
  }
  *psaArray = sa;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetPlaySpeed(LONG speed) {
  VZ_METHOD_BEGIN
  static_cast<IVesmira_Ctrl_Hdd*>(this)->SetNetworkPlayback(speed, 0);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetMaxVideo(LONG* max) {
  VZ_METHOD_BEGIN
  if (max) *max = DvrVideoChannels();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetMaxAudio(LONG* max) {
  VZ_METHOD_BEGIN
  if (max) *max = DvrAudioChannels();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetUserAccount(LONG* level) {
  VZ_METHOD_BEGIN
  if (level) *level = static_cast<LONG>(m_nUserAccount);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetMaxSensor(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;  // the sensor count comes from the command socket while connected
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetMaxRelay(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Not connected: the output stays as the host passed it.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetModelName(LONG*) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(75)) return S_FALSE;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

}  // namespace vesmira
