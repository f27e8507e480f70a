// The event proxy of _IVesmira_Ctrl_HddEvents: one firing function per fired event. Every sink
// of the events connection point is called in turn through IDispatch::Invoke; the sink list
// is read under the object lock, which is not held during the call.
#pragma once
#include <windows.h>

#include "com/connection_point.h"

namespace vesmira {

class CProxy_IVesmira_Ctrl_HddEvents {
 public:
  CProxy_IVesmira_Ctrl_HddEvents() = default;
  // The events point and the only thread on which events may be fired (the window thread,
  // which is the host's apartment thread).
  void BindEvents(CConnectionPoint* point, DWORD fireThread) {
    point_ = point;
    fireThread_ = fireThread;
  }

  HRESULT Fire_Ctrl_Notify(LONG nEventType, LONG param1, LONG param2);
  HRESULT Fire_Ctrl_Live_Callback(LONG param1, LONG param2);
  HRESULT Fire_Ctrl_ClickIn(LONG x, LONG y);
  HRESULT Fire_Ctrl_DbClickIn(LONG x, LONG y);
  HRESULT Fire_Ctrl_Audio_Callback(LONG ch, LONG size, LONG buf);
  HRESULT Fire_VsHdd_Initialized(LONG result);

 private:
  // args in the order of the event; they are passed in reverse as VT_I4.
  HRESULT Fire(DISPID id, const LONG* args, UINT count);

  CConnectionPoint* point_ = nullptr;
  DWORD fireThread_ = 0;
};

}  // namespace vesmira
