// IDispatch of a dual interface through the module's type library, in place of ATL's
// IDispatchImpl. Calls are dispatched by the type information onto the interface's own table.
#pragma once
#include <windows.h>
#include <oaidl.h>

#include "com/com_module.h"
#include "com/module_state.h"

namespace vesmira {

// Type information of a dual interface: the dispatch form (handed to callers) and the
// interface form (used for invoking, so that calls go through the virtual table).
class CDualTypeInfo {
 public:
  explicit CDualTypeInfo(const IID& iid) : iid_(iid) {}
  ~CDualTypeInfo();
  HRESULT Get(ITypeInfo** dispatchInfo, ITypeInfo** invokeInfo);

 private:
  IID iid_;
  ITypeInfo* dispatch_ = nullptr;
  ITypeInfo* invoke_ = nullptr;
};

template <class Iface, const IID* Iid>
class CDispatchImpl : public Iface {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    ITypeInfo* inv = nullptr;
    HRESULT hr = typeInfo_.Get(info, &inv);
    if (inv) inv->Release();
    return hr;
  }
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    VZ_MANAGE_STATE();
    ITypeInfo *disp = nullptr, *inv = nullptr;
    HRESULT hr = typeInfo_.Get(&disp, &inv);
    if (SUCCEEDED(hr)) hr = disp->GetIDsOfNames(names, count, ids);
    if (disp) disp->Release();
    if (inv) inv->Release();
    return hr;
  }
  STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* excep, UINT* argErr) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    VZ_MANAGE_STATE();
    ITypeInfo *disp = nullptr, *inv = nullptr;
    HRESULT hr = typeInfo_.Get(&disp, &inv);
    if (SUCCEEDED(hr)) hr = inv->Invoke(static_cast<Iface*>(this), id, flags, params, result, excep, argErr);
    if (disp) disp->Release();
    if (inv) inv->Release();
    return hr;
  }

 private:
  CDualTypeInfo typeInfo_{*Iid};
};

}  // namespace vesmira
