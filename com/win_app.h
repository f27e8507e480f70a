// The application object base, in place of the class library's CWinApp: one per module,
// initialised from DllMain on load and ended on unload.
#pragma once
#include <windows.h>

namespace vesmira {

class CWinApp {
 public:
  explicit CWinApp(const wchar_t* appName);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance() { return TRUE; }
  virtual int ExitInstance() { return 0; }

  // S_OK when nothing of the class-library layer holds the module (no application locks).
  HRESULT CanUnloadNow() const { return appLocks_ == 0 ? S_OK : S_FALSE; }
  void LockApp() { InterlockedIncrement(&appLocks_); }
  void UnlockApp() { InterlockedDecrement(&appLocks_); }

  static CWinApp* Current() { return current_; }

  HINSTANCE m_hInstance = nullptr;
  const wchar_t* m_pszAppName;
  bool m_processExiting = false;  // set for an unload at process exit

 private:
  volatile LONG appLocks_ = 0;
  static CWinApp* current_;
};

}  // namespace vesmira
