/*
 * Keeps a static pointer to the latest constructed application object, cleared when that object
 * dies.
 */
#include "com/win_app.h"

namespace vesmira {

CWinApp* CWinApp::current_ = nullptr;

CWinApp::CWinApp(const wchar_t* appName) : m_pszAppName(appName) { current_ = this; }

CWinApp::~CWinApp() {
  if (current_ == this) current_ = nullptr;
}

}  // namespace vesmira
