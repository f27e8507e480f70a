/*
 * Fetches the type information of a dual interface on first use and keeps it for later calls. Each
 * successful Get hands out one added reference per pointer, which the callers in CDispatchImpl
 * release.
 */
#include "com/dispatch_impl.h"

namespace vesmira {

CDualTypeInfo::~CDualTypeInfo() {
  if (invoke_) invoke_->Release();
  if (dispatch_) dispatch_->Release();
}

HRESULT CDualTypeInfo::Get(ITypeInfo** dispatchInfo, ITypeInfo** invokeInfo) {
  *dispatchInfo = nullptr;
  *invokeInfo = nullptr;
  if (!dispatch_) {
    ITypeInfo* ti = nullptr;
    HRESULT hr = _Module.GetTypeInfo(iid_, &ti);
    if (FAILED(hr)) return hr;
    ITypeInfo* iface = nullptr;
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(ti->GetTypeAttr(&attr))) {
      if (attr->typekind == TKIND_DISPATCH && (attr->wTypeFlags & TYPEFLAG_FDUAL)) {
        HREFTYPE ref = 0;
        // Index -1 asks a dual dispinterface for its virtual table counterpart.
        if (SUCCEEDED(ti->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref))) ti->GetRefTypeInfo(ref, &iface);
      }
      ti->ReleaseTypeAttr(attr);
    }
    dispatch_ = ti;
    // Without that counterpart both members share one object, which needs a second reference
    // because the destructor releases each.
    invoke_ = iface ? iface : (ti->AddRef(), ti);
  }
  dispatch_->AddRef();
  invoke_->AddRef();
  *dispatchInfo = dispatch_;
  *invokeInfo = invoke_;
  return S_OK;
}

}  // namespace vesmira
