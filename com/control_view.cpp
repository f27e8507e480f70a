// Drawing outside the window: IViewObjectEx and the metafile rendering of IDataObject.
#include "com/control_base.h"

#include "com/module_state.h"

namespace vesmira {

// Renders for a caller that supplies its own DC. The aspect and the DC are checked before any
// drawing, and whatever OnDraw throws becomes E_OUTOFMEMORY, so no C++ exception leaves through
// the COM interface.
STDMETHODIMP CComControlBase::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                                   LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  VZ_MANAGE_STATE();
  if (aspect != DVASPECT_CONTENT && aspect != DVASPECT_OPAQUE) return DV_E_DVASPECT;
  if (!dc) return E_INVALIDARG;
  RECT rc;
  // The caller's rectangle wins. Without one the window's client area serves, and with neither
  // there is nothing to size the drawing by, so the call fails.
  if (bounds) {
    rc = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  } else if (m_hWnd) {
    GetClientRect(m_hWnd, &rc);
  } else {
    return E_INVALIDARG;
  }
  try {
    OnDraw(dc, rc, false);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

STDMETHODIMP CComControlBase::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) {
  // The new sink is referenced before the old one is released. If both are the same object, the
  // reverse order could destroy it in between. A null sink ends the connection.
  if (sink) sink->AddRef();
  if (viewAdviseSink_) viewAdviseSink_->Release();
  viewAdviseSink_ = sink;
  viewAdviseAspects_ = aspects;
  viewAdviseFlags_ = advf;
  return S_OK;
}

STDMETHODIMP CComControlBase::GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) {
  if (aspects) *aspects = viewAdviseAspects_;
  if (advf) *advf = viewAdviseFlags_;
  if (sink) {
    *sink = viewAdviseSink_;
    // The caller receives its own reference and must release it; the control keeps the one taken
    // in SetAdvise.
    if (viewAdviseSink_) viewAdviseSink_->AddRef();
  }
  return S_OK;
}

STDMETHODIMP CComControlBase::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = m_sizeExtent;
  return S_OK;
}

STDMETHODIMP CComControlBase::GetViewStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
  return S_OK;
}

// PtInRect leaves out the right and bottom edges: with bounds from 0 to 100, x = 99 is a hit and x
// = 100 is outside.
STDMETHODIMP CComControlBase::QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT pt, LONG, DWORD* hit) {
  if (!hit || !bounds) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  *hit = PtInRect(bounds, pt) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

// Rectangles that only share an edge have an empty intersection and count as outside, for example
// bounds ending at x = 100 and rc starting there.
STDMETHODIMP CComControlBase::QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rc, LONG, DWORD* hit) {
  if (!hit || !bounds || !rc) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return E_FAIL;
  RECT inter;
  *hit = IntersectRect(&inter, bounds, rc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
  return S_OK;
}

// A metafile picture of the control's content at its extent.
STDMETHODIMP CComControlBase::GetData(FORMATETC* format, STGMEDIUM* medium) {
  VZ_MANAGE_STATE();
  if (!format || !medium) return E_POINTER;
  // The medium is emptied before the format checks, so a failed call leaves no stale handle in it.
  // A null pUnkForRelease also means that the receiver frees the medium itself.
  medium->tymed = TYMED_NULL;
  medium->hGlobal = nullptr;
  medium->pUnkForRelease = nullptr;
  // tymed is a bit mask of the media the caller accepts, so it is tested with & and not for
  // equality.
  if (format->cfFormat != CF_METAFILEPICT || !(format->tymed & TYMED_MFPICT)) return DV_E_FORMATETC;
  if (format->dwAspect != DVASPECT_CONTENT) return DV_E_DVASPECT;

  HDC screen = GetDC(nullptr);
  int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  // The extent is in HIMETRIC, 2540 units to the inch. At 96 dpi a width of 5080 gives 5080 * 96 /
  // 2540 = 192 pixels.
  RECT rc = {0, 0, MulDiv(m_sizeExtent.cx, dpiX, 2540), MulDiv(m_sizeExtent.cy, dpiY, 2540)};

  HDC mf = CreateMetaFileW(nullptr);
  if (!mf) return E_OUTOFMEMORY;
  SetMapMode(mf, MM_ANISOTROPIC);
  SetWindowOrgEx(mf, 0, 0, nullptr);
  // Only the window extent is recorded. The viewport is left to whoever plays the metafile, which
  // lets the picture scale to any target size.
  SetWindowExtEx(mf, rc.right, rc.bottom, nullptr);
  try {
    OnDraw(mf, rc, false);
  } catch (...) {
  }
  // Reached even after OnDraw throws, because closing is what ends the recording DC and yields the
  // handle.
  HMETAFILE hmf = CloseMetaFile(mf);
  if (!hmf) return E_OUTOFMEMORY;
  HGLOBAL mem = GlobalAlloc(GMEM_SHARE | GMEM_MOVEABLE, sizeof(METAFILEPICT));
  auto* pict = mem ? static_cast<METAFILEPICT*>(GlobalLock(mem)) : nullptr;
  if (!pict) {
    if (mem) GlobalFree(mem);
    // The metafile does not belong to the medium yet, so it has to be deleted here.
    DeleteMetaFile(hmf);
    return E_OUTOFMEMORY;
  }
  pict->mm = MM_ANISOTROPIC;
  // With MM_ANISOTROPIC these are the suggested size in HIMETRIC, so the extent goes in
  // unconverted and not as the pixels of rc.
  pict->xExt = m_sizeExtent.cx;
  pict->yExt = m_sizeExtent.cy;
  pict->hMF = hmf;
  GlobalUnlock(mem);
  medium->tymed = TYMED_MFPICT;
  medium->hMetaFilePict = mem;
  return S_OK;
}

STDMETHODIMP CComControlBase::DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* conn) {
  if (!conn) return E_POINTER;
  *conn = 0;
  // The holder is created on the first connection and reused afterwards; until then DUnadvise and
  // EnumDAdvise report that there is no connection.
  if (!dataAdviseHolder_) {
    HRESULT hr = CreateDataAdviseHolder(&dataAdviseHolder_);
    if (FAILED(hr)) return hr;
  }
  return dataAdviseHolder_->Advise(static_cast<IDataObject*>(this), format, advf, sink, conn);
}

STDMETHODIMP CComControlBase::DUnadvise(DWORD conn) {
  if (!dataAdviseHolder_) return OLE_E_NOCONNECTION;
  return dataAdviseHolder_->Unadvise(conn);
}

STDMETHODIMP CComControlBase::EnumDAdvise(IEnumSTATDATA** e) {
  if (!e) return E_POINTER;
  *e = nullptr;
  if (!dataAdviseHolder_) return E_FAIL;
  return dataAdviseHolder_->EnumAdvise(e);
}

}  // namespace vesmira
