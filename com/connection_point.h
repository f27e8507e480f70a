// Connection points of a connectable object, in place of ATL's IConnectionPointImpl: each
// point lives inside its container and delegates its references to the container's
// controlling unknown; sinks are kept under the container's object lock.
#pragma once
#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "com/critical_section.h"

namespace vesmira {

class CConnectionPoint final : public IConnectionPoint {
 public:
  CConnectionPoint(const IID& iid, IConnectionPointContainer* container, IUnknown** controlling,
                   CCriticalSection* lock)
      : iid_(iid), container_(container), controlling_(controlling), lock_(lock) {}
  ~CConnectionPoint();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return (*controlling_)->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return (*controlling_)->Release(); }
  STDMETHODIMP GetConnectionInterface(IID* piid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** ppEnum) override;

  const IID& Iid() const { return iid_; }
  // Number of slots (connected or emptied by Unadvise) at this moment.
  int SlotCount();
  // The sink in slot index with a reference for the caller, or null for an empty slot.
  IUnknown* SinkAt(int index);
  // Drops every sink (the container is going).
  void UnadviseAll();

 private:
  IID iid_;
  IConnectionPointContainer* container_;
  IUnknown** controlling_;
  CCriticalSection* lock_;
  std::vector<IUnknown*> sinks_;  // slot i has cookie i + 1
};

// The enumerator of a container's connection points (the points are AddRef'd through it).
HRESULT CreateConnectionPointEnum(IConnectionPoint* const* points, int count, IEnumConnectionPoints** out);

}  // namespace vesmira
