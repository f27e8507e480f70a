// Capture and snapshot methods. The picture work runs in the presentation layer: Capture hands
// the name to the window thread's WM_CAPTURE handler, GetSnapshot copies on the caller's thread
// under the renderer lock.
#include <cstdint>

#include "control/core/private_messages.h"
#include "control/object/method_frame.h"
#include "control/object/vesmira_ctrl_hdd.h"
#include "media/win/still_capture.h"

namespace vesmira {

// In restricted mode a name is a name in the control's stills folder and never replaces a file;
// the empty name still asks the user with the save dialog.
STDMETHODIMP CVesmira_Ctrl_Hdd::Capture(BSTR filename) {
  VZ_METHOD_BEGIN
  if (m_bFileNameNotText) return S_OK;
  const wchar_t* name = filename;
  wchar_t resolved[kConfinedPathChars];
  if (name && name[0] && !(name = HostFileName(filename, ControlFolder::kStills, resolved))) return S_OK;
  if (m_Stills.SetCaptureFileName(name, !IsUntrustedCaller()) && m_hWnd) PostMessageW(m_hWnd, WM_CAPTURE, 0, 0);
  return S_OK;
  VZ_METHOD_END(S_OK)
}

// The buffer and the three size cells arrive as addresses in 32-bit integers.
STDMETHODIMP CVesmira_Ctrl_Hdd::GetSnapshot(LONG ch, LONG buffer, LONG width, LONG height, LONG bpp,
                                            LONG* pRetval) {
  VZ_METHOD_BEGIN
  if (pRetval) *pRetval = -1;
  if (RefusesAddressMethod(100)) return S_FALSE;
  auto address = [](LONG value) {
    return reinterpret_cast<int32_t*>(static_cast<uintptr_t>(static_cast<ULONG>(value)));
  };
  int32_t result = -1;
  vesmira::GetSnapshot(m_pRenderer, ch, reinterpret_cast<uint8_t*>(address(buffer)), address(width),
                       address(height), address(bpp), &result);
  if (pRetval) *pRetval = result;
  return S_OK;
  VZ_METHOD_END(S_OK)
}

}  // namespace vesmira
