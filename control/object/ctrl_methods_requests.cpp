// Recorder requests, live and playback methods. A request needs the command socket (object or
// open socket, as each method says); without it nothing is queued.
#include <functional>

#include "control/core/private_messages.h"
#include "control/object/address_methods.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "net/win/command_job.h"
#include "net/win/command_sock.h"

namespace vesmira {

bool CVesmira_Ctrl_Hdd::RefusesAddressMethod(DISPID id) const { return IsUntrustedCaller() && IsAddressMethod(id); }

STDMETHODIMP CVesmira_Ctrl_Hdd::SetOperationMode(INT nMode, LONG mask) {
  VZ_METHOD_BEGIN
  if (!m_hWnd) return S_FALSE;
  PostMessageW(m_hWnd, WM_OPERATION_MODE, static_cast<WPARAM>(nMode), static_cast<LPARAM>(mask));
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

bool CVesmira_Ctrl_Hdd::QueueCommand(uint32_t type, const std::function<void(CommandJob&)>& fill) {
  if (!m_pCommandSock) return false;
  CommandJob* job = NewCommandJob(type);
  if (fill) fill(*job);
  return m_pCommandSock->QueueJob(job);
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetRecordDate(LONG stCur) {
  VZ_METHOD_BEGIN
  if (!CommandSocketOpen()) return S_FALSE;
  return QueueCommand(kJobRecordDate, [&](CommandJob& j) { j.param1 = static_cast<uint32_t>(stCur); }) ? S_OK
                                                                                                        : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

// The record map arrives in a buffer of the job and is copied into pData on the window thread
// when the reply is handled (OnCmdSockNotify).
STDMETHODIMP CVesmira_Ctrl_Hdd::GetRecordTime(LONG t, INT, LONG pData) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(12)) return S_FALSE;
  if (!CommandSocketOpen()) return S_FALSE;
  const bool queued = QueueCommand(kJobRecordMap, [&](CommandJob& j) {
    j.param1 = static_cast<uint32_t>(t);
    j.output = reinterpret_cast<void*>(static_cast<uintptr_t>(static_cast<uint32_t>(pData)));
  });
  return queued ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetNetworkPlayback(LONG param1, LONG) {
  VZ_METHOD_BEGIN
  if (CommandSocketOpen())
    QueueCommand(kJobPlaybackControl, [&](CommandJob& j) { j.param2 = static_cast<uint32_t>(param1); });
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetNetworkPlaybackTime(LONG time) {
  VZ_METHOD_BEGIN
  if (!CommandSocketOpen()) return S_FALSE;
  // The pictures queued so far belong to the old position: every channel restarts at a key frame.
  if (!QueueCommand(kJobPlaybackTime, [&](CommandJob& j) { j.param1 = static_cast<uint32_t>(time); }))
    return S_FALSE;
  ResetFrameQueue();
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::StopNetworkPlayback() {
  VZ_METHOD_BEGIN
  if (!CommandSocketOpen()) return S_FALSE;
  const bool queued = QueueCommand(kJobPlaybackRequest, [](CommandJob& j) {
    j.param3 = 0;
    j.param6 = 1;
  });
  return queued ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::StopNetworkLive() {
  VZ_METHOD_BEGIN
  if (!CommandSocketOpen()) return S_FALSE;
  SetRendererLiveMask(0);
  const bool queued = QueueCommand(kJobLiveRequest, [](CommandJob& j) {
    j.param3 = 0;
    j.param6 = 1;
  });
  return queued ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::CameraPanTilt(INT cmd) {
  VZ_METHOD_BEGIN
  if (!CommandSocketExists()) return S_FALSE;
  const bool queued = QueueCommand(kJobPanTilt, [&](CommandJob& j) {
    j.param4 = static_cast<uint32_t>(cmd);
    j.param5 = static_cast<uint32_t>(RendererSelectedChannel());
  });
  return queued ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::CameraPanTilt_UA(LONG cmd, LONG useraccount, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  if (!CommandSocketExists()) return S_FALSE;
  if (!QueueCommand(kJobAccountPanTilt, [&](CommandJob& j) {
        j.param4 = static_cast<uint32_t>(cmd);
        j.param5 = static_cast<uint32_t>(RendererSelectedChannel());
        j.userAccount = static_cast<uint32_t>(useraccount);
      }))
    return S_FALSE;
  if (pRetval) *pRetval = 1;
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetAlarm(LONG status) {
  VZ_METHOD_BEGIN
  QueueCommand(kJobAlarmOrRelay, [&](CommandJob& j) {
    j.param6 = static_cast<uint32_t>(status);
    j.param5 = static_cast<uint32_t>(RendererSelectedChannel() + 1);
  });
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Bit ch of the low 16 bits names the relay; 0x8000 added switches it off. Bit 15 is the
// switch itself, so only relays 0..14 can be named.
constexpr LONG kMaxRelayChannel = 14;
static uint32_t RelayValue(LONG ch, LONG onoff) {
  uint32_t v = 1u << ch;
  if (onoff == 0) v |= 0x8000u;
  return v;
}

STDMETHODIMP CVesmira_Ctrl_Hdd::SetRelay(LONG ch, LONG onoff, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = -1;
  if (ch < 0 || ch > kMaxRelayChannel) return S_OK;
  if (QueueCommand(kJobAlarmOrRelay, [&](CommandJob& j) {
        j.param6 = RelayValue(ch, onoff);
        j.param5 = static_cast<uint32_t>(ch + 1);
      }) &&
      pRetval)
    *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::KeyFrameOnly(LONG onoff, LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = -1;
  if (QueueCommand(kJobKeyFramesOnly, [&](CommandJob& j) { j.param6 = static_cast<uint32_t>(onoff); }) && pRetval)
    *pRetval = 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetStorLimits(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  if (!QueueCommand(kJobStorLimits, nullptr)) return S_FALSE;
  if (pRetval) *pRetval = 1;
  return S_OK;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetDLSInfo(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = 0;
  if (QueueCommand(kJobDlsInfo, nullptr) && pRetval) *pRetval = 1;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// The counts buffer is replaced on every call, also without a connection. It starts zeroed so
// that nothing undefined is ever handed to the host. The worker counts into a buffer of its
// job, and the window thread copies that into the control's current buffer before
// Ctrl_Notify 5 (ctrl_events.cpp); a buffer released here is never written. The job carries a
// request tag instead of the buffer's address: a new buffer may reuse the address of an old one,
// and the reply of an older request must not fill it.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetRecordTime2(LONG t, LONG) {
  VZ_METHOD_BEGIN
  uint32_t* fresh = new uint32_t[kRecordCountEntries]();
  delete[] m_pRecordCounts;
  m_pRecordCounts = fresh;
  if (++m_RecordCountsRequest == 0) m_RecordCountsRequest = 1;
  if (!CommandSocketOpen()) return S_FALSE;
  const bool queued = QueueCommand(kJobRecordCounts, [&](CommandJob& j) {
    j.param1 = static_cast<uint32_t>(t);
    j.output = reinterpret_cast<void*>(m_RecordCountsRequest);
  });
  return queued ? S_OK : S_FALSE;
  VZ_METHOD_END(S_FALSE)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetStorLog2(SAFEARRAY** psaArray) {
  VZ_METHOD_BEGIN
  if (!psaArray) return S_OK;
  *psaArray = nullptr;
  // Before the first GetRecordTime2 there are no counts: an empty array.
  SAFEARRAYBOUND bound = {m_pRecordCounts ? kRecordCountEntries : 0u, 0};
  SAFEARRAY* sa = SafeArrayCreate(VT_VARIANT, 1, &bound);
  if (!sa) return S_OK;
  for (LONG k = 0; k < static_cast<LONG>(bound.cElements); ++k) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(m_pRecordCounts[k]);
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

// The counts come from the command socket, which exists only with the window.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetMaxVideo(LONG* max) {
  VZ_METHOD_BEGIN
  if (max) *max = 0;
  if (!CommandSocketExists()) return S_FALSE;
  if (max) *max = DvrVideoChannels();
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetMaxAudio(LONG* max) {
  VZ_METHOD_BEGIN
  if (max) *max = 0;
  if (!CommandSocketExists()) return S_FALSE;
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
  if (pRetval) *pRetval = (m_bConnected && m_pCommandSock) ? m_pCommandSock->SensorCount() : 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

STDMETHODIMP CVesmira_Ctrl_Hdd::GetMaxRelay(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = (m_bConnected && m_pCommandSock) ? m_pCommandSock->RelayCount() : 0;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// Not connected: the output stays as the host passed it.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetModelName(LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (RefusesAddressMethod(75)) return S_FALSE;
  if (pRetval && m_bConnected && m_pCommandSock)
    *pRetval = static_cast<LONG>(reinterpret_cast<uintptr_t>(m_pCommandSock->ModelName()));
  return S_OK;
  VZ_METHOD_END(S_OK)
}

}  // namespace vesmira
