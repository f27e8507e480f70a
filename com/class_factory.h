// The cached class factory of a coclass: one static instance per class, whose references count
// as module locks, creating objects (aggregated or not) through a creator function.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace vesmira {

class CComClassFactory final : public IClassFactory {
 public:
  using Creator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);
  explicit CComClassFactory(Creator creator) : creator_(creator) {}

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  Creator creator_;
  volatile LONG refs_ = 0;
};

}  // namespace vesmira
