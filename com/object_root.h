// The object root (interlocked reference count, object lock) and the COM object wrapper that
// implements IUnknown with aggregation, in place of ATL's CComObjectRootEx and CComObject.
#pragma once
#include <windows.h>
#include <unknwn.h>
#include <new>

#include "com/com_module.h"
#include "com/critical_section.h"

namespace vesmira {

class CComObjectRootMT {
 public:
  CComObjectRootMT() = default;
  virtual ~CComObjectRootMT() = default;
  // The object lock: taken by the event proxy while it reads a connection point's sinks.
  void Lock() { objectLock_.Lock(); }
  void Unlock() { objectLock_.Unlock(); }
  CCriticalSection& ObjectLock() { return objectLock_; }
  IUnknown* GetControllingUnknown() const { return outer_; }
  HRESULT FinalConstruct() { return S_OK; }
  void FinalRelease() {}

 protected:
  volatile LONG refCount_ = 0;
  IUnknown* outer_ = nullptr;  // the aggregating object, or the wrapper's own inner unknown
  CCriticalSection objectLock_;
};

// The most derived class of every COM object: T provides InternalQueryInterface for every
// interface but IUnknown. Takes one module lock for its lifetime.
template <class T>
class CComObject final : public T {
 public:
  explicit CComObject(IUnknown* outer) : inner_(this) {
    this->outer_ = outer ? outer : static_cast<IUnknown*>(&inner_);
    _Module.Lock();
  }
  ~CComObject() override { _Module.Unlock(); }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return this->outer_->QueryInterface(riid, ppv); }
  STDMETHODIMP_(ULONG) AddRef() override { return this->outer_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return this->outer_->Release(); }

  IUnknown* InnerUnknown() { return &inner_; }

  // Creates an object (aggregated when outer is given) and asks it for riid.
  static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    CComObject* obj = nullptr;
    try {
      obj = new (std::nothrow) CComObject(outer);
    } catch (...) {
      obj = nullptr;
    }
    if (!obj) return E_OUTOFMEMORY;
    obj->inner_.AddRef();
    HRESULT hr = E_FAIL;
    try {
      hr = obj->FinalConstruct();
    } catch (...) {
      hr = E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) hr = obj->inner_.QueryInterface(riid, ppv);
    obj->inner_.Release();
    return hr;
  }

 private:
  class Inner final : public IUnknown {
   public:
    explicit Inner(CComObject* owner) : owner_(owner) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (IsEqualIID(riid, IID_IUnknown)) {
        *ppv = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
      }
      return owner_->InternalQueryInterface(riid, ppv);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&owner_->refCount_); }
    STDMETHODIMP_(ULONG) Release() override {
      LONG n = InterlockedDecrement(&owner_->refCount_);
      if (n == 0) {
        owner_->refCount_ = 1;  // guards against re-entry during the final release
        try {
          owner_->FinalRelease();
        } catch (...) {
        }
        delete owner_;
      }
      return static_cast<ULONG>(n);
    }

   private:
    CComObject* owner_;
  };
  Inner inner_;
};

}  // namespace vesmira
