// The DLL entry point and the four exports of the in-process server.
#include <windows.h>

#include "com/com_module.h"
#include "com/module_state.h"
#include "module/qor_ctrl_app.h"

using vesmira::_Module;
using vesmira::theApp;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    // Thread attach and detach calls are switched off, since this function acts only on the
    // process reasons.
    DisableThreadLibraryCalls(instance);
    theApp.m_hInstance = instance;
    return theApp.InitInstance();
  }
  if (reason == DLL_PROCESS_DETACH) {
    // On detach, a non-null reserved means the process is ending. The flag must be set before
    // ExitInstance, which reads it to skip unregistering the window class.
    theApp.m_processExiting = reserved != nullptr;
    theApp.ExitInstance();
  }
  return TRUE;
}

STDAPI DllCanUnloadNow() {
  VZ_MANAGE_STATE();
  // Unloading needs both the application's consent and a module lock count of zero.
  return (theApp.CanUnloadNow() == S_OK && _Module.GetLockCount() == 0) ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* ppv) {
  VZ_MANAGE_STATE();
  return _Module.GetClassObject(clsid, riid, ppv);
}

STDAPI DllRegisterServer() {
  VZ_MANAGE_STATE();
  return _Module.RegisterServer(TRUE);
}

STDAPI DllUnregisterServer() {
  VZ_MANAGE_STATE();
  return _Module.UnregisterServer(TRUE);
}
