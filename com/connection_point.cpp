/*
 * Keeps the sinks of a connectable object in numbered slots and hands out snapshot enumerators
 * over sinks and over connection points. A sink enters through Advise, which stores the reference
 * that its QueryInterface returned, and leaves through Unadvise or UnadviseAll, which take it out
 * of the table under the lock and release it after the lock is dropped. SlotCount and SinkAt let a
 * caller walk the slots while holding its own reference to the current sink. The slot table is
 * shared state under the container's lock, whereas an enumerator works on a private copy and takes
 * no lock.
 */
#include "com/connection_point.h"

#include <olectl.h>

#include <new>

namespace vesmira {

namespace {

// Snapshot enumerator over AddRef'd items; T is IConnectionPoint* or CONNECTDATA.
template <class Iface, class Item, const IID* Iid>
class CEnumSnapshot final : public Iface {
 public:
  explicit CEnumSnapshot(std::vector<Item> items) : items_(std::move(items)) {
    // The enumerator takes its own reference on each element, so the caller's references stay the
    // caller's to release.
    for (Item& i : items_) AddItem(i);
  }
  ~CEnumSnapshot() {
    for (Item& i : items_) ReleaseItem(i);
  }
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, *Iid)) {
      *ppv = static_cast<Iface*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // The count starts at zero, so whoever creates an enumerator must AddRef it before handing it
  // out.
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  STDMETHODIMP Next(ULONG count, Item* out, ULONG* fetched) override {
    // COM lets the caller omit the fetched count when asking for a single item, since the return
    // code then tells the same.
    if (!out || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    while (n < count && pos_ < items_.size()) {
      out[n] = items_[pos_++];
      AddItem(out[n]);
      ++n;
    }
    if (fetched) *fetched = n;
    // A short batch is still delivered: with 3 items and pos_ at 2, Next(2) hands out one item,
    // sets fetched to 1 and returns S_FALSE.
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    size_t left = items_.size() - pos_;
    // Comparing with what is left, instead of adding first, keeps a huge count from overflowing
    // pos_. With 5 items and pos_ at 3, Skip(4) sees 2 left, moves to 5 and returns S_FALSE.
    if (count > left) {
      pos_ = items_.size();
      return S_FALSE;
    }
    pos_ += count;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Iface** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto* c = new (std::nothrow) CEnumSnapshot(items_);
    if (!c) return E_OUTOFMEMORY;
    // The clone goes on from the current position, as IEnumXXXX::Clone requires, and not from the
    // start.
    c->pos_ = pos_;
    c->AddRef();
    *out = c;
    return S_OK;
  }

 private:
  static void AddItem(IConnectionPoint* p) { p->AddRef(); }
  static void ReleaseItem(IConnectionPoint* p) { p->Release(); }
  static void AddItem(CONNECTDATA& d) { d.pUnk->AddRef(); }
  static void ReleaseItem(CONNECTDATA& d) { d.pUnk->Release(); }

  std::vector<Item> items_;
  size_t pos_ = 0;
  volatile LONG refs_ = 0;
};

using CEnumConnections = CEnumSnapshot<IEnumConnections, CONNECTDATA, &IID_IEnumConnections>;
using CEnumConnectionPoints = CEnumSnapshot<IEnumConnectionPoints, IConnectionPoint*, &IID_IEnumConnectionPoints>;

}  // namespace

// After an earlier UnadviseAll the table is already empty and this does nothing.
CConnectionPoint::~CConnectionPoint() { UnadviseAll(); }

STDMETHODIMP CConnectionPoint::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IConnectionPoint)) {
    *ppv = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  return E_NOINTERFACE;
}

STDMETHODIMP CConnectionPoint::GetConnectionInterface(IID* piid) {
  if (!piid) return E_POINTER;
  *piid = iid_;
  return S_OK;
}

STDMETHODIMP CConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (!ppCPC) return E_POINTER;
  *ppCPC = container_;
  // The container pointer is handed out with a reference that the caller must release.
  container_->AddRef();
  return S_OK;
}

STDMETHODIMP CConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  IUnknown* typed = nullptr;
  // The sink is asked for the exact interface of this point, so a stored pointer can be cast to
  // that interface later. It runs before the lock is taken because it calls foreign code.
  if (FAILED(sink->QueryInterface(iid_, reinterpret_cast<void**>(&typed))) || !typed)
    return CONNECT_E_CANNOTCONNECT;
  CCritSecLock guard(*lock_);
  try {
    for (size_t i = 0; i < sinks_.size(); ++i) {
      // The first empty slot is reused before the table grows. With slots {A, null, C} a new sink
      // lands in slot 1 and gets cookie 2, so a cookie can come back after its Unadvise.
      if (!sinks_[i]) {
        sinks_[i] = typed;
        *cookie = static_cast<DWORD>(i + 1);
        return S_OK;
      }
    }
    sinks_.push_back(typed);
  } catch (...) {
    // The table did not take the pointer, so the reference from QueryInterface is given back here.
    typed->Release();
    return E_OUTOFMEMORY;
  }
  *cookie = static_cast<DWORD>(sinks_.size());
  return S_OK;
}

STDMETHODIMP CConnectionPoint::Unadvise(DWORD cookie) {
  IUnknown* old = nullptr;
  {
    CCritSecLock guard(*lock_);
    // Valid cookies run from 1 to the number of slots; 0 is never issued, which lets callers use
    // it for "not connected".
    if (cookie == 0 || cookie > sinks_.size() || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
    old = sinks_[cookie - 1];
    // The slot is emptied and not erased, because erasing would shift later sinks and make their
    // cookies wrong.
    sinks_[cookie - 1] = nullptr;
  }
  old->Release();  // outside the lock: the sink may call back into the control
  return S_OK;
}

STDMETHODIMP CConnectionPoint::EnumConnections(IEnumConnections** ppEnum) {
  if (!ppEnum) return E_POINTER;
  *ppEnum = nullptr;
  try {
    std::vector<CONNECTDATA> items;
    {
      CCritSecLock guard(*lock_);
      for (size_t i = 0; i < sinks_.size(); ++i)
        if (sinks_[i]) items.push_back(CONNECTDATA{sinks_[i], static_cast<DWORD>(i + 1)});
      for (CONNECTDATA& d : items) d.pUnk->AddRef();  // kept alive until the enumerator holds them
    }
    auto* e = new (std::nothrow) CEnumConnections(items);
    // The temporary references are dropped whether or not the enumerator was allocated; a created
    // one holds its own by now.
    for (CONNECTDATA& d : items) d.pUnk->Release();
    if (!e) return E_OUTOFMEMORY;
    e->AddRef();
    *ppEnum = e;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

int CConnectionPoint::SlotCount() {
  CCritSecLock guard(*lock_);
  return static_cast<int>(sinks_.size());
}

IUnknown* CConnectionPoint::SinkAt(int index) {
  CCritSecLock guard(*lock_);
  // The table may have been emptied since the caller read SlotCount, so an index past the end is
  // answered with null.
  if (index < 0 || static_cast<size_t>(index) >= sinks_.size()) return nullptr;
  IUnknown* s = sinks_[static_cast<size_t>(index)];
  // The reference is taken while the lock is held; otherwise an Unadvise on another thread could
  // release the sink first.
  if (s) s->AddRef();
  return s;
}

void CConnectionPoint::UnadviseAll() {
  std::vector<IUnknown*> old;
  {
    CCritSecLock guard(*lock_);
    // Swapping the table out lets the releases run without the lock, and a sink that calls back
    // meanwhile finds an empty table.
    old.swap(sinks_);
  }
  for (IUnknown* s : old)
    if (s) s->Release();
}

HRESULT CreateConnectionPointEnum(IConnectionPoint* const* points, int count, IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    std::vector<IConnectionPoint*> items(points, points + count);
    auto* e = new (std::nothrow) CEnumConnectionPoints(items);
    if (!e) return E_OUTOFMEMORY;
    e->AddRef();
    *out = e;
    return S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace vesmira
