// The module's global objects, constructed in this order: the COM module, the class factory,
// the application object. Unloading destroys them in reverse.
#include "module/qor_ctrl_app.h"

#include "com/class_factory.h"
#include "com/com_module.h"
#include "com/object_root.h"
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

CComModule _Module;

namespace {
CComClassFactory g_controlFactory(&CComObject<CVesmira_Ctrl_Hdd>::CreateInstance);

IClassFactory* ControlFactory() { return &g_controlFactory; }

const ObjectMapEntry kObjectMap[] = {
    {&CLSID_Vesmira_Ctrl_Hdd, &CVesmira_Ctrl_Hdd::UpdateRegistry, &ControlFactory},
    {nullptr, nullptr, nullptr},
};
}  // namespace

CQor_CtrlApp theApp;

BOOL CQor_CtrlApp::InitInstance() {
  _Module.Init(kObjectMap, m_hInstance, &LIBID_QOR_CTRL_HddLib);
  return CWinApp::InitInstance();
}

int CQor_CtrlApp::ExitInstance() {
  _Module.Term(!m_processExiting);
  if (!m_processExiting) CComControlBase::UnregisterWindowClass(m_hInstance, kVesmiraControlClass.windowClass);
  return CWinApp::ExitInstance();
}

}  // namespace vesmira
