// Embedding, in-place activation and the control window.
#include "com/control_base.h"

#include "com/module_state.h"

namespace vesmira {

namespace {
// HIMETRIC units are hundredths of a millimetre, and 25.4 mm make an inch.
constexpr LONG kHimetricPerInch = 2540;

// Clears the pointer before calling Release, so code that re-enters the object during the release
// sees null and not a dying interface. Calling it again on the same member does nothing.
template <class T>
void SafeRelease(T*& p) {
  if (p) {
    T* old = p;
    p = nullptr;
    old->Release();
  }
}
}  // namespace

// The connection points get the address of outer_ and not its value, and read it at each AddRef or
// Release. They follow the controlling unknown even if it is assigned after construction.
CComControlBase::CComControlBase(const ControlClassInfo& info)
    : info_(info),
      ownerThread_(GetCurrentThreadId()),
      cpEvents_(*info.eventsIid, this, &outer_, &objectLock_),
      cpPropNotify_(IID_IPropertyNotifySink, this, &outer_, &objectLock_) {
  // The default extent is two inches each way, 2 * 2540 = 5080 HIMETRIC, until a container or a
  // stream sets another.
  m_sizeExtent.cx = 2 * kHimetricPerInch;
  m_sizeExtent.cy = 2 * kHimetricPerInch;
}

// Repeats the release done in FinalRelease; pointers already cleared there are skipped.
CComControlBase::~CComControlBase() { ReleaseSites(); }

void CComControlBase::ReleaseSites() {
  SafeRelease(viewAdviseSink_);
  SafeRelease(dataAdviseHolder_);
  SafeRelease(oleAdviseHolder_);
  SafeRelease(inPlaceSite_);
  SafeRelease(clientSite_);
}

// The order matters: destroying the window sends messages that reach the derived class's virtual
// handlers and may use the sites, so the window goes first, then the event sinks, then the sites.
void CComControlBase::FinalRelease() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  cpEvents_.UnadviseAll();
  cpPropNotify_.UnadviseAll();
  ReleaseSites();
}

HRESULT CComControlBase::BaseQueryInterface(REFIID riid, void** ppv) {
  void* p = nullptr;
  // Each interface is a separate base with its own vtable pointer, so the cast to the exact
  // interface must come before the conversion to void*. Storing a plain this would give callers
  // the wrong vtable.
  if (IsEqualIID(riid, IID_IOleObject))
    p = static_cast<IOleObject*>(this);
  else if (IsEqualIID(riid, IID_IOleInPlaceObjectWindowless) || IsEqualIID(riid, IID_IOleInPlaceObject))
    p = static_cast<IOleInPlaceObjectWindowless*>(this);
  else if (IsEqualIID(riid, IID_IOleWindow))
    p = static_cast<IOleWindow*>(static_cast<IOleInPlaceObjectWindowless*>(this));
  else if (IsEqualIID(riid, IID_IOleInPlaceActiveObject))
    p = static_cast<IOleInPlaceActiveObject*>(this);
  else if (IsEqualIID(riid, IID_IOleControl))
    p = static_cast<IOleControl*>(this);
  else if (IsEqualIID(riid, IID_IViewObjectEx) || IsEqualIID(riid, IID_IViewObject2) ||
           IsEqualIID(riid, IID_IViewObject))
    p = static_cast<IViewObjectEx*>(this);
  else if (IsEqualIID(riid, IID_IPersistStreamInit))
    p = static_cast<IPersistStreamInit*>(this);
  else if (IsEqualIID(riid, IID_IPersist))
    p = static_cast<IPersist*>(static_cast<IPersistStreamInit*>(this));
  else if (IsEqualIID(riid, IID_IPersistStorage))
    p = static_cast<IPersistStorage*>(this);
  else if (IsEqualIID(riid, IID_IQuickActivate))
    p = static_cast<IQuickActivate*>(this);
  else if (IsEqualIID(riid, IID_IDataObject))
    p = static_cast<IDataObject*>(this);
  else if (IsEqualIID(riid, IID_ISpecifyPropertyPages))
    p = static_cast<ISpecifyPropertyPages*>(this);
  else if (IsEqualIID(riid, IID_IProvideClassInfo2) || IsEqualIID(riid, IID_IProvideClassInfo))
    p = static_cast<IProvideClassInfo2*>(this);
  else if (IsEqualIID(riid, IID_IConnectionPointContainer))
    p = static_cast<IConnectionPointContainer*>(this);
  else if (IsEqualIID(riid, IID_IObjectSafety))
    p = static_cast<IObjectSafety*>(this);
  // The output is left untouched here, so the caller's own lookup can go on or clear it.
  if (!p) return E_NOINTERFACE;
  *ppv = p;
  // The reference is counted on the controlling unknown, which owns the lifetime when the control
  // is aggregated.
  outer_->AddRef();
  return S_OK;
}

// ---- IOleObject -------------------------------------------------------------------------

STDMETHODIMP CComControlBase::SetClientSite(IOleClientSite* site) {
  VZ_MANAGE_STATE();
  // The new site is referenced before the old one is released, so setting the same site again
  // cannot drop its last reference.
  if (site) site->AddRef();
  SafeRelease(clientSite_);
  clientSite_ = site;
  return S_OK;
}

STDMETHODIMP CComControlBase::GetClientSite(IOleClientSite** site) {
  if (!site) return E_POINTER;
  *site = clientSite_;
  // Having no site is not an error: the caller gets null with S_OK.
  if (clientSite_) clientSite_->AddRef();
  return S_OK;
}

STDMETHODIMP CComControlBase::Close(DWORD) {
  VZ_MANAGE_STATE();
  // Deactivation still has to notify the in-place site, so it comes before that site is released.
  // The client site stays, and a later DoVerb can activate the control again.
  InPlaceDeactivate();
  SafeRelease(inPlaceSite_);
  if (oleAdviseHolder_) oleAdviseHolder_->SendOnClose();
  return S_OK;
}

STDMETHODIMP CComControlBase::GetMoniker(DWORD, DWORD, IMoniker** mk) {
  if (!mk) return E_POINTER;
  *mk = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP CComControlBase::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT pos) {
  VZ_MANAGE_STATE();
  try {
    switch (verb) {
      case OLEIVERB_PRIMARY:
      case OLEIVERB_SHOW:
      case OLEIVERB_UIACTIVATE:
      case OLEIVERB_INPLACEACTIVATE:
        // The four verbs share one path; InPlaceActivate looks at the verb to decide whether the
        // control also becomes UI active.
        return InPlaceActivate(verb, pos);
      case OLEIVERB_HIDE:
        // Hiding gives up the UI but keeps the window and the in-place active state, so a later
        // show needs no new window.
        UIDeactivate();
        if (m_hWnd) ShowWindow(m_hWnd, SW_HIDE);
        return S_OK;
      case OLEIVERB_OPEN:
      case OLEIVERB_DISCARDUNDOSTATE:
        return S_OK;
      case OLEIVERB_PROPERTIES:
        return E_NOTIMPL;  // the control has no property pages
      default:
        // An unknown positive verb gets a success code that reports the verb as invalid, while an
        // unknown negative one fails. Verb 7 thus returns OLEOBJ_S_INVALIDVERB.
        return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CComControlBase::EnumVerbs(IEnumOLEVERB** e) {
  if (!e) return E_POINTER;
  // The verbs come from the registry entries of the class, so they depend on its registration.
  return OleRegEnumVerbs(*info_.clsid, e);
}

STDMETHODIMP CComControlBase::GetUserClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = *info_.clsid;
  return S_OK;
}

STDMETHODIMP CComControlBase::GetUserType(DWORD form, LPOLESTR* type) {
  if (!type) return E_POINTER;
  return OleRegGetUserType(*info_.clsid, form, type);
}

STDMETHODIMP CComControlBase::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  // The comparison must precede the assignment; setting the same size again does not mark the
  // control as changed.
  if (size->cx != m_sizeExtent.cx || size->cy != m_sizeExtent.cy) dirty_ = true;
  m_sizeExtent = *size;
  return S_OK;
}

STDMETHODIMP CComControlBase::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = m_sizeExtent;
  return S_OK;
}

STDMETHODIMP CComControlBase::Advise(IAdviseSink* sink, DWORD* conn) {
  if (!conn) return E_POINTER;
  *conn = 0;
  // The holder is created at the first Advise, which is why the methods below must cope with its
  // absence.
  if (!oleAdviseHolder_) {
    HRESULT hr = CreateOleAdviseHolder(&oleAdviseHolder_);
    if (FAILED(hr)) return hr;
  }
  return oleAdviseHolder_->Advise(sink, conn);
}

STDMETHODIMP CComControlBase::Unadvise(DWORD conn) {
  if (!oleAdviseHolder_) return OLE_E_NOCONNECTION;
  return oleAdviseHolder_->Unadvise(conn);
}

STDMETHODIMP CComControlBase::EnumAdvise(IEnumSTATDATA** e) {
  if (!e) return E_POINTER;
  *e = nullptr;
  // With no holder there is nothing to enumerate; the output is already null.
  if (!oleAdviseHolder_) return E_FAIL;
  return oleAdviseHolder_->EnumAdvise(e);
}

STDMETHODIMP CComControlBase::GetMiscStatus(DWORD aspect, DWORD* status) {
  // The status flags describe the content aspect; other aspects report no flags.
  if (!status) return E_POINTER;
  *status = aspect == DVASPECT_CONTENT ? info_.miscStatus : 0;
  return S_OK;
}

// ---- in-place activation ----------------------------------------------------------------

HRESULT CComControlBase::InPlaceActivate(LONG verb, const RECT*) {
  // Without a client site there is nowhere to activate, and this is reported as success with
  // nothing changed.
  if (!clientSite_) return S_OK;
  // The in-place site is looked up once and kept until Close or the final release.
  if (!inPlaceSite_) {
    HRESULT hr = clientSite_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlaceSite_));
    if (FAILED(hr) || !inPlaceSite_) {
      inPlaceSite_ = nullptr;
      return E_FAIL;
    }
  }
  if (!inPlaceActive_) {
    // A site refuses with S_FALSE, which is a success code, so the result is compared with S_OK
    // and not tested with SUCCEEDED.
    if (inPlaceSite_->CanInPlaceActivate() != S_OK) return E_FAIL;
    // The flag is set before the site is told, so a call that comes back from the notification
    // does not activate a second time.
    inPlaceActive_ = true;
    inPlaceSite_->OnInPlaceActivate();
  }

  IOleInPlaceFrame* frame = nullptr;
  IOleInPlaceUIWindow* doc = nullptr;
  // Zeroed rectangles and null pointers keep the code below well defined if the site fills in
  // nothing.
  RECT pos = {0, 0, 0, 0}, clip = {0, 0, 0, 0};
  OLEINPLACEFRAMEINFO frameInfo = {};
  frameInfo.cb = sizeof frameInfo;
  inPlaceSite_->GetWindowContext(&frame, &doc, &pos, &clip, &frameInfo);

  // The window is created on the first activation and again after a deactivation has destroyed it.
  if (!m_hWnd) {
    HWND parent = nullptr;
    inPlaceSite_->GetWindow(&parent);
    if (!CreateControlWindow(parent, pos)) {
      // Undoes the steps so far: the frame and document references go, and the site gets a
      // deactivation to match the activation it was told of.
      if (frame) frame->Release();
      if (doc) doc->Release();
      inPlaceActive_ = false;
      inPlaceSite_->OnInPlaceDeactivate();
      return E_FAIL;
    }
  }
  // A new window has only its position so far; this call also applies the clipping.
  SetObjectRects(&pos, &clip);
  ShowWindow(m_hWnd, SW_SHOW);

  // OLEIVERB_SHOW and OLEIVERB_INPLACEACTIVATE stop at the visible window. The flag is set first
  // because SetFocus delivers its messages before it returns, and these handlers may look at it.
  if (!uiActive_ && (verb == OLEIVERB_UIACTIVATE || verb == OLEIVERB_PRIMARY)) {
    uiActive_ = true;
    inPlaceSite_->OnUIActivate();
    if (GetFocus() != m_hWnd) SetFocus(m_hWnd);
    IOleInPlaceActiveObject* active = static_cast<IOleInPlaceActiveObject*>(this);
    if (frame) {
      frame->SetActiveObject(active, nullptr);
      // A null border space tells the frame that the object brings no tool bars of its own.
      frame->SetBorderSpace(nullptr);
    }
    if (doc) {
      doc->SetActiveObject(active, nullptr);
      doc->SetBorderSpace(nullptr);
    }
  }
  // GetWindowContext returned both pointers with references, which are released whether or not the
  // UI part ran.
  if (frame) frame->Release();
  if (doc) doc->Release();
  clientSite_->ShowObject();
  return S_OK;
}

STDMETHODIMP CComControlBase::GetWindow(HWND* hwnd) {
  if (!hwnd) return E_POINTER;
  *hwnd = m_hWnd;
  return m_hWnd ? S_OK : E_FAIL;
}

STDMETHODIMP CComControlBase::InPlaceDeactivate() {
  VZ_MANAGE_STATE();
  if (!inPlaceActive_) return S_OK;
  // The UI state sits on top of the in-place state, so it is taken down first.
  if (uiActive_) UIDeactivate();
  // Cleared before the window is destroyed, so a WM_KILLFOCUS sent during destruction is no longer
  // passed to the site and a nested call returns at once.
  inPlaceActive_ = false;
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
  // The site is told last, when the window is already gone.
  if (inPlaceSite_) inPlaceSite_->OnInPlaceDeactivate();
  return S_OK;
}

STDMETHODIMP CComControlBase::UIDeactivate() {
  if (!uiActive_) return S_OK;
  // Cleared first, so a nested call made by the frame or the site finds nothing left to do.
  uiActive_ = false;
  if (inPlaceSite_) {
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* doc = nullptr;
    RECT pos, clip;
    OLEINPLACEFRAMEINFO frameInfo = {};
    frameInfo.cb = sizeof frameInfo;
    if (SUCCEEDED(inPlaceSite_->GetWindowContext(&frame, &doc, &pos, &clip, &frameInfo))) {
      if (doc) doc->SetActiveObject(nullptr, nullptr);
      if (frame) frame->SetActiveObject(nullptr, nullptr);
    }
    if (frame) frame->Release();
    if (doc) doc->Release();
    // FALSE says that the object keeps no undo state for the container.
    inPlaceSite_->OnUIDeactivate(FALSE);
  }
  return S_OK;
}

STDMETHODIMP CComControlBase::SetObjectRects(LPCRECT pos, LPCRECT clip) {
  if (!pos) return E_POINTER;
  // Remembered even when there is no window yet.
  posRect_ = *pos;
  if (!m_hWnd) return S_OK;
  RECT inter;
  // A region is needed when the clip cuts off part of the window. For pos (10,10,110,60) and clip
  // (0,0,60,60) the intersection is (10,10,60,60), and the offset turns it into window coordinates
  // (0,0,50,50).
  if (clip && IntersectRect(&inter, pos, clip) && !EqualRect(&inter, pos)) {
    OffsetRect(&inter, -pos->left, -pos->top);
    HRGN rgn = CreateRectRgnIndirect(&inter);
    // On success the system owns the region and it must not be deleted here; on failure it is
    // still ours.
    if (rgn && !SetWindowRgn(m_hWnd, rgn, TRUE)) DeleteObject(rgn);
  } else {
    // Removes a region left from an earlier, clipped position.
    SetWindowRgn(m_hWnd, nullptr, TRUE);
  }
  SetWindowPos(m_hWnd, nullptr, pos->left, pos->top, pos->right - pos->left, pos->bottom - pos->top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP CComControlBase::FreezeEvents(BOOL freeze) {
  // Freezes nest, so events resume after as many thaws as freezes. A surplus thaw is ignored and
  // cannot make the count negative.
  if (freeze)
    ++freezeCount_;
  else if (freezeCount_ > 0)
    --freezeCount_;
  return S_OK;
}

// ---- the control window ------------------------------------------------------------------

HWND CComControlBase::CreateControlWindow(HWND parent, const RECT& pos) {
  HINSTANCE inst = _Module.GetModuleInstance();
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  // The class is registered when the lookup fails, normally for the first window. If another
  // thread registers it in between, ERROR_CLASS_ALREADY_EXISTS counts as success.
  if (!GetClassInfoExW(inst, info_.windowClass, &wc)) {
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = info_.windowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return nullptr;
  }
  // The last argument carries this to WM_NCCREATE, where WindowProc binds the window to the
  // object. That is also where m_hWnd is set, before this call returns.
  HWND hwnd = CreateWindowExW(0, info_.windowClass, nullptr,
                              WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, pos.left, pos.top,
                              pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, inst, this);
  // Creation can fail after WM_NCCREATE has stored the handle, so it is cleared here.
  if (!hwnd) m_hWnd = nullptr;
  return hwnd;
}

void CComControlBase::UnregisterWindowClass(HINSTANCE instance, const wchar_t* name) {
  // Windows refuses this while a window of the class still exists, so the controls' windows must
  // be gone first.
  UnregisterClassW(name, instance);
}

LRESULT CALLBACK CComControlBase::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  CComControlBase* self = nullptr;
  // Binds the object to the window; later messages find it in the user data. Messages that arrive
  // before WM_NCCREATE find no object and go to the default procedure.
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
    self = static_cast<CComControlBase*>(cs->lpCreateParams);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    if (self) self->m_hWnd = hwnd;
  } else {
    self = reinterpret_cast<CComControlBase*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  LRESULT result = 0;
  try {
    VZ_MANAGE_STATE();
    // The base sees a message first, and the derived map gets what the base did not finish. The
    // default procedure runs only if both return false.
    if (self->BaseWindowMessage(msg, wp, lp, result) || self->ProcessWindowMessage(hwnd, msg, wp, lp, result))
      return result;
  } catch (...) {
    // Nothing thrown by a handler may leave the window procedure.
    return msg == WM_CREATE ? -1 : 0;
  }
  result = DefWindowProcW(hwnd, msg, wp, lp);
  // This is the last message of a window, so the link is cut in both directions. It is reached
  // only if no handler reported the message as finished.
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    if (self->m_hWnd == hwnd) self->m_hWnd = nullptr;
  }
  return result;
}

// Painting is finished here, while focus and mouse activation are only observed: returning false
// lets the derived map and the default procedure handle them too.
bool CComControlBase::BaseWindowMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) {
  switch (msg) {
    case WM_PAINT:
      OnPaint();
      result = 0;
      return true;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      if (inPlaceActive_ && clientSite_) {
        IOleControlSite* site = nullptr;
        // The control site is optional for a container; without it the focus change is simply not
        // reported.
        if (SUCCEEDED(clientSite_->QueryInterface(IID_IOleControlSite, reinterpret_cast<void**>(&site))) && site) {
          site->OnFocus(msg == WM_SETFOCUS);
          site->Release();
        }
      }
      return false;
    case WM_MOUSEACTIVATE:
      // A click on a control that is active but not UI active makes it UI active before the click
      // is processed.
      if (inPlaceActive_ && !uiActive_) InPlaceActivate(OLEIVERB_UIACTIVATE, nullptr);
      return false;
    default:
      return false;
  }
}

void CComControlBase::OnPaint() {
  PAINTSTRUCT ps;
  // BeginPaint also validates the update region; without the pair, Windows would keep sending
  // WM_PAINT.
  HDC dc = BeginPaint(m_hWnd, &ps);
  if (dc) {
    RECT rc;
    // The bounds passed on are the whole client area and not just the invalid part; the paint DC
    // clips the rest.
    GetClientRect(m_hWnd, &rc);
    OnDraw(dc, rc, true);
  }
  EndPaint(m_hWnd, &ps);
}

}  // namespace vesmira
