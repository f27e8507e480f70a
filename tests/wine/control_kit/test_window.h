// A hidden window on the test thread that records the messages it receives, and a watchdog
// that ends the process when a test hangs (a deadlock must fail, not stall the run).
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace vesmira {
namespace testing_support {

struct RecordedMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  DWORD tick;
  bool sent;  // arrived through SendMessage from another thread
};

class RecordingWindow {
 public:
  RecordingWindow() {
    static bool registered = false;
    if (!registered) {
      WNDCLASSW wc = {};
      wc.lpfnWndProc = &RecordingWindow::Proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"VesmiraKitTestWindow";
      RegisterClassW(&wc);
      registered = true;
    }
    hwnd_ = CreateWindowW(L"VesmiraKitTestWindow", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~RecordingWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }
  std::vector<RecordedMessage> messages;
  // Called for each recorded message while it is handled (a sender's data is valid then).
  std::function<void(UINT, WPARAM, LPARAM)> onMessage;
  // Pumps until pred() holds or ms pass; returns pred().
  template <class Pred>
  bool PumpUntil(Pred pred, DWORD ms) {
    const DWORD start = GetTickCount();
    while (!pred()) {
      if (GetTickCount() - start >= ms) return pred();
      Pump(5);
    }
    return true;
  }
  size_t CountOf(UINT msg) const {
    size_t n = 0;
    for (const RecordedMessage& m : messages) n += m.msg == msg;
    return n;
  }
  // Dispatches what is queued for up to ms milliseconds.
  void Pump(DWORD ms) {
    const DWORD start = GetTickCount();
    do {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
  }

 private:
  static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<RecordingWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self != nullptr && msg >= WM_USER) {
      const bool sent = (InSendMessageEx(nullptr) & ISMEX_SEND) != 0;
      self->messages.push_back({msg, wp, lp, GetTickCount(), sent});
      if (self->onMessage) self->onMessage(msg, wp, lp);
      return 0;
    }
    return DefWindowProcW(h, msg, wp, lp);
  }
  HWND hwnd_;
};

class Watchdog {
 public:
  explicit Watchdog(DWORD ms) : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), ms_(ms) {
    thread_ = CreateThread(nullptr, 0, &Watchdog::Run, this, 0, nullptr);
  }
  ~Watchdog() {
    SetEvent(done_);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    CloseHandle(done_);
  }

 private:
  static DWORD WINAPI Run(void* p) {
    auto* self = static_cast<Watchdog*>(p);
    if (WaitForSingleObject(self->done_, self->ms_) == WAIT_TIMEOUT) {
      std::fprintf(stderr, "watchdog: test hung for %lu ms\n", static_cast<unsigned long>(self->ms_));
      std::fflush(stderr);
      ExitProcess(3);
    }
    return 0;
  }
  HANDLE done_;
  HANDLE thread_;
  DWORD ms_;
};

}  // namespace testing_support
}  // namespace vesmira
