// The in-process COM server module, in place of ATL's CComModule: the object map, the module
// lock count, the class-object lookup, the registry script and the type library.
#pragma once
#include <windows.h>
#include <oleauto.h>

namespace vesmira {

struct ObjectMapEntry {
  const CLSID* clsid;
  HRESULT (*updateRegistry)(BOOL doRegister);
  IClassFactory* (*classFactory)();
};

class CComModule {
 public:
  HRESULT Init(const ObjectMapEntry* map, HINSTANCE instance, const GUID* libid);
  // At process exit other DLLs may be gone already: the type library is then left alone.
  void Term(bool releaseTypeLib);

  LONG Lock() { return InterlockedIncrement(&lockCount_); }
  LONG Unlock() { return InterlockedDecrement(&lockCount_); }
  LONG GetLockCount() const { return lockCount_; }

  HINSTANCE GetModuleInstance() const { return instance_; }
  const wchar_t* ModulePath() const { return path_; }
  const GUID& LibId() const { return *libid_; }

  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv);
  // The registry script of every map entry, then the type library (TYPELIB 1 of the module).
  HRESULT RegisterServer(BOOL registerTypeLib);
  HRESULT UnregisterServer(BOOL unregisterTypeLib);
  // Runs the REGISTRY script resourceId with %MODULE% and %APPID% replaced.
  HRESULT UpdateRegistryFromResource(UINT resourceId, BOOL doRegister);

  // The module's type library, loaded from its own file once (AddRef'd for the caller).
  HRESULT GetTypeLib(ITypeLib** lib);
  // Type information for a GUID of the library (AddRef'd for the caller).
  HRESULT GetTypeInfo(REFGUID guid, ITypeInfo** info);

 private:
  const ObjectMapEntry* map_ = nullptr;
  HINSTANCE instance_ = nullptr;
  const GUID* libid_ = nullptr;
  wchar_t path_[MAX_PATH] = {};
  volatile LONG lockCount_ = 0;
  ITypeLib* typeLib_ = nullptr;
  CRITICAL_SECTION typeLock_;
  bool initialised_ = false;
};

extern CComModule _Module;

}  // namespace vesmira
