/*
 * Creates objects of one coclass through its creator function, and turns each factory reference
 * and each LockServer(TRUE) into a module lock, so the lock count cannot reach zero while a client
 * still holds one.
 */
#include "com/class_factory.h"

#include "com/com_module.h"
#include "com/module_state.h"

namespace vesmira {

STDMETHODIMP CComClassFactory::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The factory is a static object: its references keep the module loaded instead of deleting it.
STDMETHODIMP_(ULONG) CComClassFactory::AddRef() {
  _Module.Lock();
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

STDMETHODIMP_(ULONG) CComClassFactory::Release() {
  LONG n = InterlockedDecrement(&refs_);
  _Module.Unlock();
  return static_cast<ULONG>(n);
}

STDMETHODIMP CComClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
  VZ_MANAGE_STATE();
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // A C++ exception must not cross the COM boundary, so whatever the creator throws is returned as
  // E_OUTOFMEMORY.
  try {
    return creator_(outer, riid, ppv);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CComClassFactory::LockServer(BOOL lock) {
  if (lock)
    _Module.Lock();
  else
    _Module.Unlock();
  return S_OK;
}

}  // namespace vesmira
