// The control's interface table: its own dual interface first, then the control base's.
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

HRESULT CVesmira_Ctrl_Hdd::InternalQueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IVesmira_Ctrl_Hdd) || IsEqualIID(riid, IID_IDispatch)) {
    *ppv = static_cast<IVesmira_Ctrl_Hdd*>(this);
    GetControllingUnknown()->AddRef();
    return S_OK;
  }
  return BaseQueryInterface(riid, ppv);
}

}  // namespace vesmira
