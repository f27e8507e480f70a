/*
 * Turns LONG event arguments into automation variants and delivers them on the calling thread, so
 * a slow sink holds up the caller. Each event function lists its arguments in event order and
 * passes them to Fire with a dispatch ID and their number. Fire does the thread check and the sink
 * loop for all of them.
 */
#include "control/object/event_proxy.h"

#include <oaidl.h>

#include "control/core/notify_codes.h"

namespace vesmira {

HRESULT CProxy_IVesmira_Ctrl_HddEvents::Fire(DISPID id, const LONG* args, UINT count) {
  // Sinks live in the host's apartment: a call from any other thread is dropped.
  if (!point_ || GetCurrentThreadId() != fireThread_) return S_OK;
  // Stays S_OK when no sink is connected; otherwise the last sink called decides the result.
  HRESULT last = S_OK;
  int slots = point_->SlotCount();
  for (int i = 0; i < slots; ++i) {
    IUnknown* sink = point_->SinkAt(i);
    if (!sink) continue;
    // Three entries fit the longest event here; count must not exceed that.
    VARIANT v[3];
    for (UINT k = 0; k < count; ++k) {
      VariantInit(&v[k]);
      v[k].vt = VT_I4;
      // Invoke takes arguments last first: for Ctrl_Notify, v[0] gets param2 and v[2] gets
      // nEventType.
      v[k].lVal = args[count - 1 - k];
    }
    DISPPARAMS params = {v, nullptr, count, 0};
    VARIANT result;
    VariantInit(&result);
    // The sink was asked for the events interface, which is an IDispatch.
    IDispatch* disp = static_cast<IDispatch*>(static_cast<void*>(sink));
    last = disp->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    VariantClear(&result);
    sink->Release();
  }
  return last;
}

HRESULT CProxy_IVesmira_Ctrl_HddEvents::Fire_Ctrl_Notify(LONG nEventType, LONG param1, LONG param2) {
  const LONG a[3] = {nEventType, param1, param2};
  return Fire(kDispCtrlNotify, a, 3);
}

HRESULT CProxy_IVesmira_Ctrl_HddEvents::Fire_Ctrl_Live_Callback(LONG param1, LONG param2) {
  const LONG a[2] = {param1, param2};
  return Fire(kDispCtrlLiveCallback, a, 2);
}

HRESULT CProxy_IVesmira_Ctrl_HddEvents::Fire_Ctrl_ClickIn(LONG x, LONG y) {
  const LONG a[2] = {x, y};
  return Fire(kDispCtrlClickIn, a, 2);
}

HRESULT CProxy_IVesmira_Ctrl_HddEvents::Fire_Ctrl_DbClickIn(LONG x, LONG y) {
  const LONG a[2] = {x, y};
  return Fire(kDispCtrlDbClickIn, a, 2);
}

HRESULT CProxy_IVesmira_Ctrl_HddEvents::Fire_Ctrl_Audio_Callback(LONG ch, LONG size, LONG buf) {
  const LONG a[3] = {ch, size, buf};
  return Fire(kDispCtrlAudioCallback, a, 3);
}

HRESULT CProxy_IVesmira_Ctrl_HddEvents::Fire_VsHdd_Initialized(LONG result) {
  const LONG a[1] = {result};
  return Fire(kDispVsHddInitialized, a, 1);
}

}  // namespace vesmira
