// The ActiveX control base, in place of ATL's CComControl and its OLE interface
// implementations: embedding (IOleObject), in-place activation with the control's own child
// window (always windowed), drawing (IViewObjectEx, IDataObject), persistence of the extent
// (IPersistStreamInit, IPersistStorage), quick activation, class information, the two
// connection points (events first, then IPropertyNotifySink) and IObjectSafety.
#pragma once
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include "com/connection_point.h"
#include "com/object_root.h"

namespace vesmira {

// Describes one control class to the base. The control copies the struct but not what it points
// to, so the identifiers and the name must outlive the control.
struct ControlClassInfo {
  // Identifies the class in registry lookups, in GetClassID and in the type information lookup.
  const CLSID* clsid;
  const IID* eventsIid;     // default source dispinterface
  // Registered when the first window is created; UnregisterWindowClass needs the same name.
  const wchar_t* windowClass;
  DWORD miscStatus;         // OLEMISC_ flags for DVASPECT_CONTENT
};

// A control moves from loaded to in-place active, with a window, and on to UI active, with the
// focus and the frame's active object. InPlaceActivate climbs these steps; UIDeactivate and
// InPlaceDeactivate go back down. The derived class supplies drawing and message handling and
// answers QueryInterface through BaseQueryInterface. The object holds references to its sites,
// which FinalRelease drops.
class CComControlBase : public CComObjectRootMT,
                        public IOleObject,
                        public IOleInPlaceObjectWindowless,
                        public IOleInPlaceActiveObject,
                        public IOleControl,
                        public IViewObjectEx,
                        public IPersistStreamInit,
                        public IPersistStorage,
                        public IQuickActivate,
                        public IDataObject,
                        public ISpecifyPropertyPages,
                        public IProvideClassInfo2,
                        public IConnectionPointContainer,
                        public IObjectSafety {
 public:
  // Records the calling thread as the owner, so it must run on the apartment thread of the host.
  explicit CComControlBase(const ControlClassInfo& info);
  ~CComControlBase() override;

  // The interfaces of this base (not IUnknown); the most derived class asks here after its own.
  HRESULT BaseQueryInterface(REFIID riid, void** ppv);
  // Destroys a window that still exists while the object is still whole, and drops the sites.
  void FinalRelease();

  // Set by the window procedure at WM_NCCREATE and cleared at WM_NCDESTROY or on deactivation;
  // null means that no window exists.
  HWND m_hWnd = nullptr;
  bool m_bWindowOnly = false;  // the control is always windowed
  // At 96 pixels per inch the default of 5080 corresponds to 192 pixels.
  SIZEL m_sizeExtent;          // HIMETRIC; persisted as "_cx", "_cy"

  // True once a container has asked for INTERFACESAFE_FOR_UNTRUSTED_CALLER.
  bool IsUntrustedCaller() const { return (safety_ & INTERFACESAFE_FOR_UNTRUSTED_CALLER) != 0; }
  // Stays true while the control is UI active as well, and while its window is hidden by
  // OLEIVERB_HIDE.
  bool IsInPlaceActive() const { return inPlaceActive_; }
  // The point is a member of the control, so the reference is valid only as long as the control
  // is.
  CConnectionPoint& EventsPoint() { return cpEvents_; }
  // The thread that created the object (the host's apartment thread).
  DWORD OwnerThreadId() const { return ownerThread_; }

  // Unregisters the window class (module unload).
  static void UnregisterWindowClass(HINSTANCE instance, const wchar_t* name);

 protected:
  // The derived map; returns true when a handler took the message.
  virtual bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) = 0;
  // Drawing for WM_PAINT (fromPaint) and for IViewObject::Draw and metafiles.
  virtual void OnDraw(HDC dc, const RECT& bounds, bool fromPaint) = 0;

 public:
  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override;
  STDMETHODIMP GetClientSite(IOleClientSite** site) override;
  // The names are accepted but not kept.
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD saveOption) override;
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** mk) override;
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT pos) override;
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** e) override;
  // The control holds no linked or cached data that could go stale, so it reports itself as up to
  // date.
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* clsid) override;
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* conn) override;
  STDMETHODIMP Unadvise(DWORD conn) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** e) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow (both in-place interfaces)
  STDMETHODIMP GetWindow(HWND* hwnd) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceObject(Windowless)
  STDMETHODIMP InPlaceDeactivate() override;
  // Leaves the window in place; InPlaceDeactivate calls it first and then destroys the window.
  STDMETHODIMP UIDeactivate() override;
  STDMETHODIMP SetObjectRects(LPCRECT pos, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override { return E_NOTIMPL; }
  // Window messages reach the control through its own WindowProc, so a message forwarded by the
  // container is reported as not handled.
  STDMETHODIMP OnWindowMessage(UINT, WPARAM, LPARAM, LRESULT*) override { return S_FALSE; }
  STDMETHODIMP GetDropTarget(IDropTarget**) override { return E_NOTIMPL; }
  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
  // The control puts no tool bars into the frame or document window, so activation and resizing
  // there need no action.
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO*) override { return E_NOTIMPL; }
  STDMETHODIMP OnMnemonic(MSG*) override { return E_NOTIMPL; }
  // Accepted without effect in this base.
  STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
  // Calls are counted, so each freeze needs its own thaw.
  STDMETHODIMP FreezeEvents(BOOL freeze) override;

  // IViewObjectEx
  STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* td, HDC targetDev, HDC dc,
                    LPCRECTL bounds, LPCRECTL wbounds, BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR),
                    ULONG_PTR contArg) override;
  STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
  STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) override;
  STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override;
  // This is the IViewObject2 overload; the shorter GetExtent above belongs to IOleObject.
  STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* td, LPSIZEL size) override;
  STDMETHODIMP GetRect(DWORD, LPRECTL) override { return E_NOTIMPL; }
  STDMETHODIMP GetViewStatus(DWORD* status) override;
  STDMETHODIMP QueryHitPoint(DWORD aspect, LPCRECT bounds, POINT pt, LONG, DWORD* hit) override;
  STDMETHODIMP QueryHitRect(DWORD aspect, LPCRECT bounds, LPCRECT rc, LONG, DWORD* hit) override;
  STDMETHODIMP GetNaturalExtent(DWORD, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO*, LPSIZEL) override {
    return E_NOTIMPL;
  }

  // IPersist, IPersistStreamInit, IPersistStorage
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // By the COM contract S_OK means changed and S_FALSE means unchanged, so the result must not be
  // tested with SUCCEEDED.
  STDMETHODIMP IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  STDMETHODIMP Load(LPSTREAM stream) override;
  STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
  // A new control keeps the extent that the constructor gave it.
  STDMETHODIMP InitNew() override { return S_OK; }
  STDMETHODIMP InitNew(IStorage* storage) override;
  STDMETHODIMP Load(IStorage* storage) override;
  STDMETHODIMP Save(IStorage* storage, BOOL sameAsLoad) override;
  // Load and Save close their stream before returning and keep no pointer to the storage, so there
  // is nothing to let go of or reopen here.
  STDMETHODIMP SaveCompleted(IStorage*) override { return S_OK; }
  STDMETHODIMP HandsOffStorage() override { return S_OK; }

  // IQuickActivate
  STDMETHODIMP QuickActivate(QACONTAINER* container, QACONTROL* control) override;
  STDMETHODIMP SetContentExtent(LPSIZEL size) override;
  STDMETHODIMP GetContentExtent(LPSIZEL size) override;

  // IDataObject
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
  STDMETHODIMP DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* conn) override;
  STDMETHODIMP DUnadvise(DWORD conn) override;
  STDMETHODIMP EnumDAdvise(IEnumSTATDATA** e) override;

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  // IProvideClassInfo2
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
  // Answers for the default source interface, the same one that the events point is built on.
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** e) override;
  STDMETHODIMP FindConnectionPoint(REFIID riid, IConnectionPoint** cp) override;

  // IObjectSafety
  STDMETHODIMP GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) override;
  // Replaces the options named in the mask and leaves the others as they were.
  STDMETHODIMP SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) override;

 private:
  // Static because Windows calls it without an object; it finds the control through the user data
  // of the window.
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // True means that the message is finished and result holds the answer; false passes it on to the
  // derived map.
  bool BaseWindowMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  // Can be called in any state: steps already taken are skipped, so it also raises an active
  // control to UI active.
  HRESULT InPlaceActivate(LONG verb, const RECT* pos);
  // Returns null on failure, with m_hWnd null as well.
  HWND CreateControlWindow(HWND parent, const RECT& pos);
  void OnPaint();
  // Clears each pointer as it releases it, so it may run from both FinalRelease and the
  // destructor.
  void ReleaseSites();

  ControlClassInfo info_;
  // Fixed at construction.
  DWORD ownerThread_;
  // An owned reference, as are the four pointers that follow; null until the container sets a
  // site.
  IOleClientSite* clientSite_ = nullptr;
  // Obtained from the client site at the first activation and dropped by Close.
  IOleInPlaceSite* inPlaceSite_ = nullptr;
  // Created by the first Advise, so it stays null in a control that nobody has advised.
  IOleAdviseHolder* oleAdviseHolder_ = nullptr;
  IDataAdviseHolder* dataAdviseHolder_ = nullptr;
  IAdviseSink* viewAdviseSink_ = nullptr;
  DWORD viewAdviseAspects_ = 0;
  DWORD viewAdviseFlags_ = 0;
  bool inPlaceActive_ = false;
  // InPlaceActivate sets this only after inPlaceActive_, and InPlaceDeactivate clears it first.
  bool uiActive_ = false;
  // Set when SetExtent changes the size; cleared by a successful Load, or by a Save that was asked
  // to clear it.
  bool dirty_ = false;
  // Nesting depth of FreezeEvents; zero means that events are not frozen.
  LONG freezeCount_ = 0;
  // INTERFACESAFE_ bits that a container has asked for. Zero at the start, so IsUntrustedCaller is
  // false until SetInterfaceSafetyOptions is called.
  DWORD safety_ = 0;
  RECT posRect_ = {0, 0, 0, 0};
  // Both points keep the addresses of the inherited outer_ and objectLock_. Members are destroyed
  // before base classes, so the lock still exists when their destructors empty the sink tables.
  CConnectionPoint cpEvents_;
  CConnectionPoint cpPropNotify_;
};

}  // namespace vesmira
