/*
 * Serves class objects, registration and type information for the classes listed in an object map.
 * Init must come first, since it stores the map and the module path that the other methods work
 * from. The type library is loaded on first demand and cached under a critical section, which
 * exists only between Init and Term.
 */
#include "com/com_module.h"

#include <map>
#include <string>

#include "com/registrar.h"

namespace vesmira {

HRESULT CComModule::Init(const ObjectMapEntry* map, HINSTANCE instance, const GUID* libid) {
  map_ = map;
  instance_ = instance;
  libid_ = libid;
  // A repeated Init takes the new map and path but must not initialise the critical section again.
  if (!initialised_) {
    InitializeCriticalSection(&typeLock_);
    initialised_ = true;
  }
  DWORD n = GetModuleFileNameW(instance, path_, MAX_PATH);
  // A return of MAX_PATH means the path was cut off; an empty path is kept instead of a truncated
  // one.
  if (n == 0 || n >= MAX_PATH) path_[0] = L'\0';
  return S_OK;
}

void CComModule::Term(bool releaseTypeLib) {
  if (!initialised_) return;
  EnterCriticalSection(&typeLock_);
  // The pointer is detached under the lock and released outside it, so the library's cleanup does
  // not run with the lock held.
  ITypeLib* lib = typeLib_;
  typeLib_ = nullptr;
  LeaveCriticalSection(&typeLock_);
  if (lib && releaseTypeLib) lib->Release();
  DeleteCriticalSection(&typeLock_);
  initialised_ = false;
  map_ = nullptr;
}

HRESULT CComModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  // An entry with a null clsid ends the map; a null map finds no class.
  for (const ObjectMapEntry* e = map_; e && e->clsid; ++e) {
    if (IsEqualCLSID(*e->clsid, clsid)) return e->classFactory()->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT CComModule::UpdateRegistryFromResource(UINT resourceId, BOOL doRegister) {
  std::map<std::wstring, std::wstring> repl;
  repl[L"MODULE"] = path_;
  // An in-process server without an AppID of its own: the replacement is the empty text.
  repl[L"APPID"] = L"";
  return RunRegistryResource(instance_, resourceId, repl, doRegister != FALSE);
}

HRESULT CComModule::RegisterServer(BOOL registerTypeLib) {
  for (const ObjectMapEntry* e = map_; e && e->clsid; ++e) {
    // The first failure ends registration, and the entries already written stay in place.
    HRESULT hr = e->updateRegistry(TRUE);
    if (FAILED(hr)) return hr;
  }
  if (!registerTypeLib) return S_OK;
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLibEx(path_, REGKIND_NONE, &lib);
  if (FAILED(hr)) return hr;
  hr = RegisterTypeLib(lib, path_, nullptr);
  lib->Release();
  return hr;
}

HRESULT CComModule::UnregisterServer(BOOL unregisterTypeLib) {
  HRESULT result = S_OK;
  for (const ObjectMapEntry* e = map_; e && e->clsid; ++e) {
    HRESULT hr = e->updateRegistry(FALSE);
    // Removal carries on past a failing class, and the last class failure is the one returned.
    if (FAILED(hr)) result = hr;
  }
  if (unregisterTypeLib) {
    ITypeLib* lib = nullptr;
    if (SUCCEEDED(LoadTypeLibEx(path_, REGKIND_NONE, &lib))) {
      TLIBATTR* attr = nullptr;
      if (SUCCEEDED(lib->GetLibAttr(&attr))) {
        // A library that is not registered is not a failure of the removal.
        BSTR registered = nullptr;
        if (SUCCEEDED(QueryPathOfRegTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                            &registered))) {
          SysFreeString(registered);
          HRESULT hr =
              UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid, attr->syskind);
          if (FAILED(hr) && SUCCEEDED(result)) result = hr;
        }
        lib->ReleaseTLibAttr(attr);
      }
      lib->Release();
    }
  }
  return result;
}

HRESULT CComModule::GetTypeLib(ITypeLib** lib) {
  if (!lib) return E_POINTER;
  *lib = nullptr;
  if (!initialised_) return E_UNEXPECTED;
  EnterCriticalSection(&typeLock_);
  HRESULT hr = S_OK;
  // Loading under the lock keeps two threads from both filling the cache. A failed load is not
  // remembered, so the next call tries again.
  if (!typeLib_) hr = LoadTypeLibEx(path_, REGKIND_NONE, &typeLib_);
  if (SUCCEEDED(hr) && typeLib_) {
    typeLib_->AddRef();
    *lib = typeLib_;
  }
  LeaveCriticalSection(&typeLock_);
  return hr;
}

HRESULT CComModule::GetTypeInfo(REFGUID guid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  ITypeLib* lib = nullptr;
  HRESULT hr = GetTypeLib(&lib);
  if (FAILED(hr)) return hr;
  hr = lib->GetTypeInfoOfGuid(guid, info);
  lib->Release();
  return hr;
}

}  // namespace vesmira
