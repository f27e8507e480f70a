// Capture, snapshot, backup and host-fed playback methods: their work belongs to the
// presentation and backup layers; here they answer as a control without those objects.
#include "control/core/private_messages.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

STDMETHODIMP CVesmira_Ctrl_Hdd::Capture(BSTR filename) {
  VZ_METHOD_BEGIN
  if (!filename) return S_OK;
  CopyBounded(m_szCaptureName, kTextChars, filename);
  if (m_hWnd) PostMessageW(m_hWnd, WM_CAPTURE, 0, 0);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetSnapshot(LONG, LONG, LONG, LONG, LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = -1;
  if (RefusesAddressMethod(100)) return S_FALSE;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Starting a backup needs the three socket objects; stopping one always answers S_OK.
STDMETHODIMP CVesmira_Ctrl_Hdd::LiveAvibackup(LONG, LONG, BSTR, LONG start) {
  VZ_METHOD_BEGIN
  if (start && (!m_pControlSock || !m_pCommandSock || !m_pDataSock)) return S_FALSE;
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::NetworkPbAvibackup(LONG, LONG, LONG, BSTR, INT, LONG, LONG start) {
  VZ_METHOD_BEGIN
  if (start && (!m_pControlSock || !m_pCommandSock || !m_pDataSock)) return S_FALSE;
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::BackupToAvi(LONG, LONG, LONG, BSTR, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SearchAvibackup(LONG, LONG, LONG, BSTR, LONG, LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SearchAvibackup2(LONG, LONG, LONG, BSTR, LONG, LONG, LONG, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

}  // namespace vesmira
