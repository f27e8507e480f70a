// Persistence of the extent ("_cx", "_cy"), quick activation, property pages, class
// information, the connection-point container and the safety options.
#include "com/control_base.h"

#include "com/com_module.h"
#include "com/module_state.h"

namespace vesmira {

namespace {
// Stream layout of the property map: a version word, then each property as a VARIANT
// (type, value) in map order: "_cx", "_cy", VT_UI4 each.
constexpr DWORD kPropertyMapVersion = 0x0900;
// Load and Save on a storage must agree on this name; changing it would make existing storages
// unreadable.
constexpr wchar_t kContentsStream[] = L"Contents";

// A stream may return a success code at its end with fewer bytes than asked for, so the byte count
// decides and a short read becomes a failure.
HRESULT ReadAll(IStream* s, void* buf, ULONG size) {
  ULONG got = 0;
  HRESULT hr = s->Read(buf, size, &got);
  if (FAILED(hr)) return hr;
  return got == size ? S_OK : E_FAIL;
}

// As with reading, a success code alone does not prove that everything was written; a short write
// is reported as a full medium.
HRESULT WriteAll(IStream* s, const void* buf, ULONG size) {
  ULONG put = 0;
  HRESULT hr = s->Write(buf, size, &put);
  if (FAILED(hr)) return hr;
  return put == size ? S_OK : STG_E_MEDIUMFULL;
}

// One 32-bit property as written by the property map; other integer types of that width are
// accepted as well.
HRESULT ReadExtentValue(IStream* s, LONG& value) {
  VARTYPE vt = VT_EMPTY;
  HRESULT hr = ReadAll(s, &vt, sizeof vt);
  if (FAILED(hr)) return hr;
  // The accepted types are all 32 bits wide, so the same four-byte read fits each. Any other type
  // would put the following reads out of step with the stream.
  if (vt != VT_UI4 && vt != VT_I4 && vt != VT_INT && vt != VT_UINT) return E_FAIL;
  DWORD v = 0;
  hr = ReadAll(s, &v, sizeof v);
  if (FAILED(hr)) return hr;
  // Assigned only after both reads succeeded. The detour through DWORD keeps the bits: -1 is
  // written as 4294967295 and comes back as -1.
  value = static_cast<LONG>(v);
  return S_OK;
}

HRESULT WriteExtentValue(IStream* s, LONG value) {
  VARTYPE vt = VT_UI4;
  HRESULT hr = WriteAll(s, &vt, sizeof vt);
  if (FAILED(hr)) return hr;
  DWORD v = static_cast<DWORD>(value);
  return WriteAll(s, &v, sizeof v);
}
}  // namespace

STDMETHODIMP CComControlBase::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = *info_.clsid;
  return S_OK;
}

STDMETHODIMP CComControlBase::Load(LPSTREAM stream) {
  VZ_MANAGE_STATE();
  if (!stream) return E_POINTER;
  DWORD version = 0;
  HRESULT hr = ReadAll(stream, &version, sizeof version);
  if (FAILED(hr)) return hr;
  // Both values go into locals first, so a stream that ends after "_cx" cannot leave a
  // half-changed extent.
  LONG cx = 0, cy = 0;
  hr = ReadExtentValue(stream, cx);
  if (SUCCEEDED(hr)) hr = ReadExtentValue(stream, cy);
  if (FAILED(hr)) return hr;  // the extent stays as it was
  m_sizeExtent.cx = cx;
  m_sizeExtent.cy = cy;
  // The extent now equals what is stored, so there is nothing to save.
  dirty_ = false;
  return S_OK;
}

STDMETHODIMP CComControlBase::Save(LPSTREAM stream, BOOL clearDirty) {
  VZ_MANAGE_STATE();
  if (!stream) return E_POINTER;
  DWORD version = kPropertyMapVersion;
  HRESULT hr = WriteAll(stream, &version, sizeof version);
  if (SUCCEEDED(hr)) hr = WriteExtentValue(stream, m_sizeExtent.cx);
  if (SUCCEEDED(hr)) hr = WriteExtentValue(stream, m_sizeExtent.cy);
  // A failed write leaves the control marked as changed, and so does a caller that saves a copy
  // and passes FALSE.
  if (SUCCEEDED(hr) && clearDirty) dirty_ = false;
  return hr;
}

STDMETHODIMP CComControlBase::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  // 4 bytes of version plus two properties of 2 + 4 bytes each, 16 in all. It must be kept in step
  // with what Save writes.
  size->QuadPart = sizeof(DWORD) + 2 * (sizeof(VARTYPE) + sizeof(DWORD));
  return S_OK;
}

STDMETHODIMP CComControlBase::InitNew(IStorage*) { return InitNew(); }

STDMETHODIMP CComControlBase::Load(IStorage* storage) {
  if (!storage) return E_POINTER;
  IStream* s = nullptr;
  // Compound files require exclusive sharing for a stream opened inside a storage.
  HRESULT hr = storage->OpenStream(kContentsStream, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &s);
  if (FAILED(hr)) return hr;
  hr = Load(s);
  // The stream is released whether or not the load succeeded; its result is passed on.
  s->Release();
  return hr;
}

STDMETHODIMP CComControlBase::Save(IStorage* storage, BOOL) {
  if (!storage) return E_POINTER;
  IStream* s = nullptr;
  // STGM_CREATE replaces a stream left by an earlier save, so saving twice to the same storage
  // works.
  HRESULT hr = storage->CreateStream(kContentsStream, STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, 0, &s);
  if (FAILED(hr)) return hr;
  // The changed flag is cleared here, since SaveCompleted does nothing.
  hr = Save(s, TRUE);
  s->Release();
  return hr;
}

STDMETHODIMP CComControlBase::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  VZ_MANAGE_STATE();
  if (!container || !control) return E_POINTER;
  // Both sizes are checked before any other field is touched, so a shorter structure is not read
  // or written past its end.
  if (container->cbSize < sizeof(QACONTAINER) || control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
  // The size is put aside because the zeroing wipes it too. Zeroing also gives each cookie the
  // value 0, which stands for no connection.
  ULONG cb = control->cbSize;
  ZeroMemory(control, cb);
  control->cbSize = cb;
  HRESULT hr = SetClientSite(container->pClientSite);
  if (FAILED(hr)) return hr;
  if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  // A sink that is refused does not fail the activation: Advise leaves the cookie at 0, and the
  // container can see from it that nothing was connected.
  if (container->pUnkEventSink) cpEvents_.Advise(container->pUnkEventSink, &control->dwEventCookie);
  if (container->pPropertyNotifySink) cpPropNotify_.Advise(container->pPropertyNotifySink, &control->dwPropNotifyCookie);
  GetMiscStatus(DVASPECT_CONTENT, &control->dwMiscStatus);
  GetViewStatus(&control->dwViewStatus);
  control->dwPointerActivationPolicy = 0;
  return S_OK;
}

// Goes through SetExtent, so the size check and the changed flag work the same on both routes.
STDMETHODIMP CComControlBase::SetContentExtent(LPSIZEL size) { return SetExtent(DVASPECT_CONTENT, size); }

STDMETHODIMP CComControlBase::GetContentExtent(LPSIZEL size) { return GetExtent(DVASPECT_CONTENT, size); }

STDMETHODIMP CComControlBase::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // An empty list with a null array is a success, and it leaves the caller no memory to free.
  pages->cElems = 0;
  pages->pElems = nullptr;
  return S_OK;
}

STDMETHODIMP CComControlBase::GetClassInfo(ITypeInfo** info) {
  VZ_MANAGE_STATE();
  if (!info) return E_POINTER;
  return _Module.GetTypeInfo(*info_.clsid, info);
}

STDMETHODIMP CComControlBase::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  // Only the default source interface can be asked for. A host can pass the returned identifier to
  // FindConnectionPoint and get the events point.
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = *info_.eventsIid;
  return S_OK;
}

STDMETHODIMP CComControlBase::EnumConnectionPoints(IEnumConnectionPoints** e) {
  // The array may be local because the enumerator copies the pointers and references the points.
  // Its order is the order in which a container sees them.
  IConnectionPoint* points[2] = {&cpEvents_, &cpPropNotify_};
  return CreateConnectionPointEnum(points, 2, e);
}

STDMETHODIMP CComControlBase::FindConnectionPoint(REFIID riid, IConnectionPoint** cp) {
  if (!cp) return E_POINTER;
  *cp = nullptr;
  // The points live inside the control, so the AddRef below counts on the control itself and keeps
  // the whole object alive.
  if (IsEqualIID(riid, cpEvents_.Iid()))
    *cp = &cpEvents_;
  else if (IsEqualIID(riid, cpPropNotify_.Iid()))
    *cp = &cpPropNotify_;
  else
    return CONNECT_E_NOCONNECTION;
  (*cp)->AddRef();
  return S_OK;
}

namespace {
constexpr DWORD kSupportedSafety = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
}

STDMETHODIMP CComControlBase::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  *supported = 0;
  *enabled = 0;
  IUnknown* probe = nullptr;
  // The controlling unknown is asked, so interfaces added by the derived class or an outer object
  // count too. The probe only shows that the interface exists and is released at once.
  if (FAILED(outer_->QueryInterface(riid, reinterpret_cast<void**>(&probe))) || !probe) return E_NOINTERFACE;
  probe->Release();
  *supported = kSupportedSafety;
  *enabled = safety_;
  return S_OK;
}

STDMETHODIMP CComControlBase::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  IUnknown* probe = nullptr;
  if (FAILED(outer_->QueryInterface(riid, reinterpret_cast<void**>(&probe))) || !probe) return E_NOINTERFACE;
  probe->Release();
  // A mask with an unsupported bit is rejected as a whole, before anything changes.
  if (mask & ~kSupportedSafety) return E_FAIL;
  // Bits outside the mask keep their value, and bits of enabled outside it are ignored. With
  // safety_ 1, mask 2 and enabled 2 the result is 3; mask 1 with enabled 0 then leaves 2.
  safety_ = (safety_ & ~mask) | (enabled & mask);
  return S_OK;
}

}  // namespace vesmira
