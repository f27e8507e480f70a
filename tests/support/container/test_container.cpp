/*
 * Hosts an in-process COM control as an ActiveX container would, so that tests can drive it by
 * name and read back what it fired. Create makes the host window, creates the control, gives it a
 * Site and then advises a Sink. Activate hands the control that site, the host window and rect_,
 * and the site answers the control's questions with the same values. Calls go out through
 * IDispatch with their arguments reversed, and events come back into the Sink, where a mutex
 * guards the record. Destroy undoes Create step by step and also copes with a Create that stopped
 * halfway.
 */
#include "tests/support/container/test_container.h"

#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <mutex>

namespace vesmira_test {

// ---- registration -----------------------------------------------------------------------

namespace {

// The default value under this key is the path of the DLL that serves the class, which
// RegisteredFrom compares with the path it was given.
const wchar_t kClassKey[] = L"CLSID\\{5C2E9A41-7B03-4D8F-A6E2-19F0C4B7D358}\\InprocServer32";
const wchar_t kProgIdKey[] = L"Qor_Ctrl_Hdd.Vesmira_Ctrl_Hdd.1\\CLSID";

// True when the control is registered from this very file: tests running in parallel then leave
// the registry alone instead of renewing keys under each other's feet.
bool RegisteredFrom(const wchar_t* path) {
  wchar_t value[MAX_PATH * 2] = {};
  // RegQueryValueW counts this size in bytes, not characters.
  LONG size = sizeof value;
  if (RegQueryValueW(HKEY_CLASSES_ROOT, kClassKey, value, &size) != ERROR_SUCCESS) return false;
  wchar_t full[MAX_PATH * 2] = {};
  if (!GetFullPathNameW(path, MAX_PATH * 2, full, nullptr)) return false;
  HKEY progId = nullptr;
  // Only the presence of the ProgID key matters here. If it is missing, the answer is false even
  // when the class key names the right DLL, so the registration runs again and writes both.
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kProgIdKey, 0, KEY_READ, &progId) != ERROR_SUCCESS) return false;
  RegCloseKey(progId);
  // The registry may hold the full path or the path just as the caller wrote it, so either form
  // counts as a match, without regard to case.
  return lstrcmpiW(value, full) == 0 || lstrcmpiW(value, path) == 0;
}

// Runs the export inside this process. A DLL that does not load gives the Win32 error as an
// HRESULT, and one without the export gives E_NOINTERFACE.
HRESULT CallServerEntry(const wchar_t* path, bool unregister) {
  HMODULE dll = LoadLibraryW(path);
  if (!dll) return HRESULT_FROM_WIN32(GetLastError());
  using Fn = HRESULT(STDAPICALLTYPE*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(dll, unregister ? "DllUnregisterServer" : "DllRegisterServer")));
  HRESULT hr = fn ? fn() : E_NOINTERFACE;
  FreeLibrary(dll);
  return hr;
}

}  // namespace

// The check for an existing registration happens while the mutex is held, so a process that waited
// for another one to register the same DLL finds the work done and returns S_OK without writing.
// Unregistering skips the check and calls the DLL each time.
HRESULT RegisterServerDll(const wchar_t* path, bool unregister) {
  // One registration at a time across the test processes of this prefix.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"vesmira-test-registration");
  if (mutex) WaitForSingleObject(mutex, 60000);
  HRESULT hr = (!unregister && RegisteredFrom(path)) ? S_OK : CallServerEntry(path, unregister);
  if (mutex) {
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  }
  return hr;
}

int RunRegsvr32(const wchar_t* path, bool unregister) {
  std::wstring cmd = L"regsvr32.exe /s ";
  if (unregister) cmd += L"/u ";
  // The quotes keep a path with spaces together as one argument.
  cmd += L"\"";
  cmd += path;
  cmd += L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  WaitForSingleObject(pi.hProcess, 60000);
  // Starting from -1 means that a failed exit code query returns the same value as a failed
  // launch.
  DWORD code = static_cast<DWORD>(-1);
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

VARIANT ArgLong(LONG v) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_I4;
  x.lVal = v;
  return x;
}

// The BSTR allocated here belongs to the VARIANT. Passing it to Call or CallLong hands it over,
// and Call frees it, so the caller must not clear it again.
VARIANT ArgStr(const wchar_t* s) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BSTR;
  x.bstrVal = s ? SysAllocString(s) : nullptr;
  return x;
}

// The VARIANT only points at the caller's LONG, which must outlive the call. VariantClear leaves
// the target of a by-reference value alone, so an output written there can still be read
// afterwards.
VARIANT ArgRefLong(LONG* p) {
  VARIANT x;
  VariantInit(&x);
  x.vt = VT_BYREF | VT_I4;
  x.plVal = p;
  return x;
}

// ---- the site: client site, in-place site and frame -------------------------------------

class TestContainer::Site final : public IOleClientSite, public IOleInPlaceSite, public IOleInPlaceFrame {
 public:
  explicit Site(TestContainer* owner) : owner_(owner) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The class inherits IUnknown along three paths. COM identity needs the same pointer for each
    // IUnknown query, so that one always goes through IOleClientSite. IOleWindow is ambiguous in
    // the same way and goes through the in-place site.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleClientSite))
      *ppv = static_cast<IOleClientSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceSite) || IsEqualIID(riid, IID_IOleWindow))
      *ppv = static_cast<IOleInPlaceSite*>(this);
    else if (IsEqualIID(riid, IID_IOleInPlaceFrame) || IsEqualIID(riid, IID_IOleInPlaceUIWindow))
      *ppv = static_cast<IOleInPlaceFrame*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    // The new count is kept in a local because refs_ no longer exists once the object has deleted
    // itself.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  // IOleClientSite
  STDMETHODIMP SaveObject() override { return S_OK; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** mk) override {
    if (mk) *mk = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** c) override {
    if (c) *c = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  // IOleWindow
  STDMETHODIMP GetWindow(HWND* hwnd) override {
    if (!hwnd) return E_POINTER;
    *hwnd = owner_ ? owner_->host_ : nullptr;
    // After Detach there is no owner and so no window, and a control that still holds the site
    // gets E_FAIL instead of a stale handle.
    return *hwnd ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override {
    ++inPlaceActivations;
    return S_OK;
  }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // The frame is this same object, with a reference added for the control to release. A null
  // document window tells the control that the frame is also the document window. Position and
  // clip are both rect_, so the control may draw in its whole area.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** doc, LPRECT pos, LPRECT clip,
                                LPOLEINPLACEFRAMEINFO info) override {
    if (frame) {
      *frame = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (doc) *doc = nullptr;
    if (pos && owner_) *pos = owner_->rect_;
    if (clip && owner_) *clip = owner_->rect_;
    if (info) {
      info->fMDIApp = FALSE;
      info->hwndFrame = owner_ ? owner_->host_ : nullptr;
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override {
    ++inPlaceDeactivations;
    return S_OK;
  }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
  // IOleInPlaceUIWindow / IOleInPlaceFrame
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return S_OK; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return S_OK; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }
  // S_FALSE says that the frame did not use the key, which leaves it to the control.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // Destroy calls this before dropping its own reference, because the control may keep the site
  // alive longer than the container.
  void Detach() { owner_ = nullptr; }
  int inPlaceActivations = 0;
  int inPlaceDeactivations = 0;

 private:
  TestContainer* owner_;
  // The count starts at zero, so whoever creates the object must call AddRef straight away to own
  // it.
  volatile LONG refs_ = 0;
};

// ---- the event sink ---------------------------------------------------------------------

class TestContainer::Sink final : public IDispatch {
 public:
  explicit Sink(const IID& iid) : iid_(iid) {}
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // A connection point usually asks the sink for the event interface itself, so iid_ is accepted
    // as another name for IDispatch.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, iid_)) {
      *ppv = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
  STDMETHODIMP_(ULONG) Release() override {
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) delete this;
    return static_cast<ULONG>(n);
  }
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    // The thread id is taken here, on the thread that fires the event, so a test can check where
    // the control calls from.
    RecordedEvent e{id, {}, GetCurrentThreadId()};
    if (params) {
      // For an event with parameters (10, 20) the array holds 20, 10. The loop starts at i = 2,
      // reads rgvarg[1] and so records 10 first. Counting down to 1 also avoids running an
      // unsigned index below zero.
      for (UINT i = params->cArgs; i > 0; --i) {  // arguments arrive last first
        VARIANT v;
        VariantInit(&v);
        LONG value = 0;
        // An argument that cannot become a LONG is recorded as 0, so the later ones keep their
        // positions.
        if (SUCCEEDED(VariantChangeType(&v, &params->rgvarg[i - 1], 0, VT_I4))) value = v.lVal;
        VariantClear(&v);
        e.args.push_back(value);
      }
    }
    std::lock_guard<std::mutex> lock(mu);
    events.push_back(e);
    return S_OK;
  }

  // Guards events: Invoke appends under it, and Events and ClearEvents take it from the
  // container's side.
  mutable std::mutex mu;
  std::vector<RecordedEvent> events;

 private:
  IID iid_;
  volatile LONG refs_ = 0;
};

// ---- the container ----------------------------------------------------------------------

namespace {
const wchar_t kHostClass[] = L"VesmiraTestContainerHost";

LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // Reporting the background as erased stops the default handling, so the host does not paint over
  // its area before the control draws.
  if (msg == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Asks the control itself for its default event interface, so no event IID is written into the
// container. Create and Destroy both use it and so reach the same connection point.
bool EventsIid(IUnknown* control, IID* iid) {
  IProvideClassInfo2* pci = nullptr;
  if (FAILED(control->QueryInterface(IID_IProvideClassInfo2, reinterpret_cast<void**>(&pci))) || !pci) return false;
  HRESULT hr = pci->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, iid);
  pci->Release();
  return SUCCEEDED(hr);
}
}  // namespace

TestContainer::TestContainer() {
  WNDCLASSEXW wc = {};
  wc.cbSize = sizeof wc;
  // The window class is shared by the containers of a process, and a second registration of the
  // same name would fail, so it is looked up first.
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), kHostClass, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassExW(&wc);
  }
}

TestContainer::~TestContainer() {
  // The control goes first, while the host window around it and the sink that records its closing
  // events still exist.
  Destroy();
  if (sink_) sink_->Release();
  sink_ = nullptr;
  if (host_) DestroyWindow(host_);
  host_ = nullptr;
}

// Starts by dropping the previous control and its event record. On failure it returns at once and
// leaves what it has already obtained in the members, where the next Destroy releases it.
HRESULT TestContainer::Create(const wchar_t* progId, int width, int height, bool untrustedCaller) {
  Destroy();
  if (sink_) sink_->Release();
  sink_ = nullptr;
  if (!host_) {
    RECT r = {0, 0, width, height};
    // This grows the rectangle outwards so that the client area keeps the wanted size. Left and
    // top turn negative, which is why the window size below is taken as a difference of edges.
    AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
    host_ = CreateWindowExW(0, kHostClass, L"Vesmira test container", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!host_) return HRESULT_FROM_WIN32(GetLastError());
    ShowWindow(host_, SW_SHOW);
    UpdateWindow(host_);
  }
  rect_ = {0, 0, width, height};
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&control_));
  if (FAILED(hr)) return hr;
  // A control may lack either interface. The pointer then stays null, and Activate, Call and Get
  // test for that.
  control_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch_));
  control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&oleObject_));
  if (untrustedCaller) {
    IObjectSafety* safety = nullptr;
    // A control without IObjectSafety is let through, but one that refuses the option ends Create
    // with its error.
    if (SUCCEEDED(control_->QueryInterface(IID_IObjectSafety, reinterpret_cast<void**>(&safety))) && safety) {
      hr = safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                             INTERFACESAFE_FOR_UNTRUSTED_CALLER);
      safety->Release();
      if (FAILED(hr)) return hr;
    }
  }
  site_ = new Site(this);
  site_->AddRef();
  if (oleObject_) {
    hr = oleObject_->SetClientSite(static_cast<IOleClientSite*>(site_));
    if (FAILED(hr)) return hr;
  }
  IPersistStreamInit* psi = nullptr;
  if (SUCCEEDED(control_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&psi))) && psi) {
    psi->InitNew();
    psi->Release();
  }
  // The sink is connected last, so events fired during SetClientSite or InitNew are not recorded.
  // A control without an event interface still gives S_OK, and Events then returns an empty list.
  IID eventsIid;
  if (EventsIid(control_, &eventsIid)) {
    IConnectionPointContainer* cpc = nullptr;
    if (SUCCEEDED(control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc))) && cpc) {
      IConnectionPoint* cp = nullptr;
      if (SUCCEEDED(cpc->FindConnectionPoint(eventsIid, &cp)) && cp) {
        sink_ = new Sink(eventsIid);
        sink_->AddRef();
        cp->Advise(static_cast<IDispatch*>(sink_), &sinkCookie_);
        cp->Release();
      }
      cpc->Release();
    }
  }
  return S_OK;
}

HRESULT TestContainer::Activate() {
  if (!oleObject_) return E_UNEXPECTED;
  return oleObject_->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, host_, &rect_);
}

// Takes the control out of its in-place state but keeps it, its site and its sink, unlike Destroy.
HRESULT TestContainer::Deactivate() {
  if (!control_) return E_UNEXPECTED;
  IOleInPlaceObject* ipo = nullptr;
  HRESULT hr = control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&ipo));
  if (FAILED(hr) || !ipo) return hr;
  hr = ipo->InPlaceDeactivate();
  ipo->Release();
  return hr;
}

void TestContainer::Destroy() {
  // Close first, so that the events of the teardown still reach the sink.
  if (oleObject_) oleObject_->Close(OLECLOSE_NOSAVE);
  // The cookie is nonzero only after a successful Advise, so a control that was never connected
  // skips this part.
  if (control_ && sinkCookie_) {
    IConnectionPointContainer* cpc = nullptr;
    IID eventsIid;
    if (EventsIid(control_, &eventsIid) &&
        SUCCEEDED(control_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&cpc))) && cpc) {
      IConnectionPoint* cp = nullptr;
      if (SUCCEEDED(cpc->FindConnectionPoint(eventsIid, &cp)) && cp) {
        cp->Unadvise(sinkCookie_);
        cp->Release();
      }
      cpc->Release();
    }
  }
  sinkCookie_ = 0;
  if (oleObject_) {
    // The control lets go of the site here, before the container gives up its own references to
    // the control and then to the site.
    oleObject_->SetClientSite(nullptr);
    oleObject_->Release();
    oleObject_ = nullptr;
  }
  if (dispatch_) dispatch_->Release();
  dispatch_ = nullptr;
  if (control_) control_->Release();
  control_ = nullptr;
  if (site_) {
    site_->Detach();
    site_->Release();
  }
  site_ = nullptr;
  // The sink's record stays readable until the next Create.
}

HWND TestContainer::ControlWindow() const {
  if (!control_) return nullptr;
  IOleWindow* w = nullptr;
  HWND hwnd = nullptr;
  // IOleInPlaceObject derives from IOleWindow, so its pointer can be used as one. The handle
  // starts as null and stays so if the control has no window to report.
  if (SUCCEEDED(control_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&w))) && w) {
    w->GetWindow(&hwnd);
    w->Release();
  }
  return hwnd;
}

// Without a control the result is E_UNEXPECTED, but the arguments are still cleared, so ownership
// passes to this method whatever happens.
HRESULT TestContainer::Call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result) {
  HRESULT hr = E_UNEXPECTED;
  if (dispatch_) {
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR n = const_cast<LPOLESTR>(name);
    hr = dispatch_->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
    if (SUCCEEDED(hr)) {
      // IDispatch wants the last argument first. These are plain bit copies that share their BSTRs
      // with args, so only args is cleared below; clearing both would free each string twice.
      std::vector<VARIANT> rev(args.rbegin(), args.rend());
      DISPPARAMS dp = {rev.empty() ? nullptr : rev.data(), nullptr, static_cast<UINT>(rev.size()), 0};
      VARIANT local;
      VariantInit(&local);
      hr = dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &dp, result ? result : &local,
                             nullptr, nullptr);
      VariantClear(&local);
    }
  }
  for (VARIANT& v : args) VariantClear(&v);
  return hr;
}

// The result goes straight to the control, so the caller must initialise the VARIANT before and
// clear it after.
HRESULT TestContainer::Get(const wchar_t* name, VARIANT* result) {
  if (!dispatch_) return E_UNEXPECTED;
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR n = const_cast<LPOLESTR>(name);
  HRESULT hr = dispatch_->GetIDsOfNames(IID_NULL, &n, 1, LOCALE_USER_DEFAULT, &id);
  if (FAILED(hr)) return hr;
  DISPPARAMS dp = {nullptr, nullptr, 0, 0};
  return dispatch_->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &dp, result, nullptr, nullptr);
}

LONG TestContainer::CallLong(const wchar_t* name, std::vector<VARIANT> args, HRESULT* hrOut) {
  VARIANT r;
  VariantInit(&r);
  HRESULT hr = Call(name, std::move(args), &r);
  if (hrOut) *hrOut = hr;
  // This value comes back both when the call fails and when its result does not convert to LONG;
  // hrOut tells the two apart. A method that returns nothing leaves an empty VARIANT, which
  // converts to 0.
  LONG v = -12345;
  VARIANT c;
  VariantInit(&c);
  if (SUCCEEDED(hr) && SUCCEEDED(VariantChangeType(&c, &r, 0, VT_I4))) v = c.lVal;
  VariantClear(&c);
  VariantClear(&r);
  return v;
}

void TestContainer::Pump(DWORD ms) {
  DWORD end = GetTickCount() + ms;
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    // The signed difference stays right when the tick counter wraps: with end at 5 and the counter
    // at 0xFFFFFFFB, left is 10. Pump(0) handles what is already queued and then leaves here.
    LONG left = static_cast<LONG>(end - GetTickCount());
    if (left <= 0) break;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left), QS_ALLINPUT);
  }
}

bool TestContainer::PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs) {
  DWORD start = GetTickCount();
  while (!pred()) {
    // The condition is tested once more at the deadline, since the last round of messages may have
    // made it true.
    if (GetTickCount() - start >= timeoutMs) return pred();
    Pump(10);
  }
  return true;
}

// Returns a copy, so the caller can walk through it while further events are being recorded.
std::vector<RecordedEvent> TestContainer::Events() const {
  if (!sink_) return {};
  std::lock_guard<std::mutex> lock(sink_->mu);
  return sink_->events;
}

void TestContainer::ClearEvents() {
  if (!sink_) return;
  std::lock_guard<std::mutex> lock(sink_->mu);
  sink_->events.clear();
}

int TestContainer::CountEvents(DISPID dispid) const {
  int n = 0;
  for (const RecordedEvent& e : Events())
    if (e.dispid == dispid) ++n;
  return n;
}

int TestContainer::CountNotify(LONG code) const {
  int n = 0;
  // Counts events with id 3 whose first parameter equals code. For arguments {7, 0}, code 7 counts
  // and code 0 does not.
  for (const RecordedEvent& e : Events())
    if (e.dispid == 3 && !e.args.empty() && e.args[0] == code) ++n;
  return n;
}

}  // namespace vesmira_test
