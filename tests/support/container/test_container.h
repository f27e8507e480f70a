// A small ActiveX container for tests and tools: it creates a control by ProgID, sites it
// (SetClientSite before InitNew), in-place activates it in a host window of its own, advises
// an event sink that records every event, and drives methods by name through IDispatch.
// Everything runs on the calling thread, which must be a single-threaded apartment.
#pragma once
#include <windows.h>
#include <ole2.h>
#include <oaidl.h>

#include <functional>
#include <string>
#include <vector>

namespace vesmira_test {

struct RecordedEvent {
  DISPID dispid;
  std::vector<LONG> args;  // in the order of the event's parameters
  DWORD threadId;          // the thread the sink was called on
};

// Loads the DLL and runs its DllRegisterServer (or DllUnregisterServer).
HRESULT RegisterServerDll(const wchar_t* path, bool unregister = false);
// Runs regsvr32 /s [/u] path in a child process; returns its exit code (or -1).
int RunRegsvr32(const wchar_t* path, bool unregister);

// VARIANT argument helpers (the container owns and clears them).
VARIANT ArgLong(LONG v);
VARIANT ArgStr(const wchar_t* s);  // nullptr gives a null BSTR
VARIANT ArgRefLong(LONG* p);       // VT_BYREF | VT_I4

class TestContainer {
 public:
  TestContainer();
  ~TestContainer();
  TestContainer(const TestContainer&) = delete;
  TestContainer& operator=(const TestContainer&) = delete;

  // Creates the host window (width x height client area) and the control, sites it, calls
  // InitNew and advises the event sink. With untrustedCaller the container sets
  // INTERFACESAFE_FOR_UNTRUSTED_CALLER on IDispatch before anything else.
  HRESULT Create(const wchar_t* progId, int width, int height, bool untrustedCaller = false);
  // OLEIVERB_INPLACEACTIVATE: the control makes its window inside the host window.
  HRESULT Activate();
  HRESULT Deactivate();
  // Unadvise, Close, SetClientSite(null), release the control; the host window stays.
  void Destroy();

  // Calls a method by name; args in the order of the method's parameters (cleared after the
  // call). result may be null.
  HRESULT Call(const wchar_t* name, std::vector<VARIANT> args, VARIANT* result = nullptr);
  // The same for a property get.
  HRESULT Get(const wchar_t* name, VARIANT* result);
  // Convenience: the LONG result of a method (retval), or fallback when it fails.
  LONG CallLong(const wchar_t* name, std::vector<VARIANT> args = {}, HRESULT* hr = nullptr);

  IDispatch* Dispatch() const { return dispatch_; }
  IUnknown* Control() const { return control_; }
  HWND HostWindow() const { return host_; }
  HWND ControlWindow() const;

  // Runs the message loop for ms milliseconds.
  static void Pump(DWORD ms);
  // Pumps until pred() is true or timeoutMs has passed; returns pred().
  static bool PumpUntil(const std::function<bool()>& pred, DWORD timeoutMs);

  std::vector<RecordedEvent> Events() const;
  void ClearEvents();
  int CountEvents(DISPID dispid) const;
  int CountNotify(LONG code) const;

 private:
  class Site;
  class Sink;
  Site* site_ = nullptr;
  Sink* sink_ = nullptr;
  IUnknown* control_ = nullptr;
  IDispatch* dispatch_ = nullptr;
  IOleObject* oleObject_ = nullptr;
  DWORD sinkCookie_ = 0;
  HWND host_ = nullptr;
  RECT rect_ = {0, 0, 0, 0};
};

}  // namespace vesmira_test
