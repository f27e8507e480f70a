// The application object of Qor_Ctrl.dll.
#pragma once
#include "com/win_app.h"

namespace vesmira {

class CQor_CtrlApp : public CWinApp {
 public:
  CQor_CtrlApp() : CWinApp(L"Qor_Ctrl") {}
  // Initialises the COM module with the object map, the instance handle and the LIBID.
  BOOL InitInstance() override;
  // Ends the COM module first, then the application layer.
  int ExitInstance() override;
};

extern CQor_CtrlApp theApp;

}  // namespace vesmira
