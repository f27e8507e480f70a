/*
 * Applies a registry script to the registry, for registration or removal. RunRegistryResource
 * turns a text resource into a RegScript and passes it to RunRegistryScript, which resolves each
 * root name and walks the keys below it recursively. Win32 error codes travel up through the
 * recursion and become an HRESULT at the top. The first error ends the run, and changes made
 * before it are not rolled back.
 */
#include "com/registrar.h"

#include <string>

namespace vesmira {

namespace {

// Accepts the short or long name in any case; null tells the caller that the root is unknown.
HKEY RootKey(const std::wstring& name) {
  struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
  };
  static const Root roots[] = {
      {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {L"HKU", L"HKEY_USERS", HKEY_USERS},
  };
  for (const Root& r : roots)
    if (_wcsicmp(name.c_str(), r.shortName) == 0 || _wcsicmp(name.c_str(), r.longName) == 0) return r.key;
  return nullptr;
}

LONG SetValue(HKEY key, const RegScriptValue& v) {
  // A null name addresses the key's default value.
  const wchar_t* name = v.name.empty() ? nullptr : v.name.c_str();
  if (v.type == RegScriptValue::kDword) {
    DWORD d = v.dword;
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), sizeof d);
  }
  // The size is in bytes and includes the terminator, as REG_SZ requires: "abc" gives (3 + 1) * 2
  // = 8.
  DWORD bytes = static_cast<DWORD>((v.text.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.text.c_str()), bytes);
}

LONG DeleteTree(HKEY parent, const std::wstring& name) {
  LONG r = RegDeleteTreeW(parent, name.c_str());
  if (r == ERROR_SUCCESS) r = RegDeleteKeyW(parent, name.c_str());
  // A missing key counts as deleted. This also covers the second call when the first has already
  // removed the key itself.
  if (r == ERROR_FILE_NOT_FOUND) r = ERROR_SUCCESS;
  return r;
}

LONG RegisterKey(HKEY parent, const RegScriptKey& k) {
  if (k.mode == RegScriptKey::kDelete) return DeleteTree(parent, k.name);
  if (k.mode == RegScriptKey::kForceRemove) {
    LONG r = DeleteTree(parent, k.name);
    if (r != ERROR_SUCCESS) return r;
  }
  HKEY key = nullptr;
  // Opens the key if it exists, so registering again overwrites the listed values and leaves
  // others in place, unless the key is ForceRemove.
  LONG r = RegCreateKeyExW(parent, k.name.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
  if (r != ERROR_SUCCESS) return r;
  if (k.hasDefault) r = SetValue(key, k.defaultValue);
  for (size_t i = 0; r == ERROR_SUCCESS && i < k.values.size(); ++i) r = SetValue(key, k.values[i]);
  for (size_t i = 0; r == ERROR_SUCCESS && i < k.subkeys.size(); ++i) r = RegisterKey(key, k.subkeys[i]);
  RegCloseKey(key);
  return r;
}

LONG UnregisterKey(HKEY parent, const RegScriptKey& k) {
  // Normal, ForceRemove and Delete keys all go with their whole subtree, so only NoRemove keys
  // need the descent below.
  if (k.mode != RegScriptKey::kNoRemove) return DeleteTree(parent, k.name);
  HKEY key = nullptr;
  LONG r = RegOpenKeyExW(parent, k.name.c_str(), 0, KEY_READ | KEY_WRITE, &key);
  // If the key is absent, nothing below it can exist either.
  if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (r != ERROR_SUCCESS) return r;
  for (size_t i = 0; r == ERROR_SUCCESS && i < k.subkeys.size(); ++i) r = UnregisterKey(key, k.subkeys[i]);
  RegCloseKey(key);
  return r;
}

}  // namespace

HRESULT RunRegistryScript(const RegScript& script, bool doRegister) {
  for (const RegScriptKey& root : script.roots) {
    HKEY rk = RootKey(root.name);
    if (!rk) return E_INVALIDARG;
    for (const RegScriptKey& k : root.subkeys) {
      LONG r = doRegister ? RegisterKey(rk, k) : UnregisterKey(rk, k);
      if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
    }
  }
  return S_OK;
}

HRESULT RunRegistryResource(HINSTANCE module, UINT resourceId,
                            const std::map<std::wstring, std::wstring>& replacements, bool doRegister) {
  HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(resourceId), L"REGISTRY");
  if (!res) return HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND);
  DWORD size = SizeofResource(module, res);
  HGLOBAL mem = LoadResource(module, res);
  const char* bytes = mem ? static_cast<const char*>(LockResource(mem)) : nullptr;
  // The limit of 1 MiB also keeps the size well within the int that the conversion takes.
  if (!bytes || size == 0 || size > (1u << 20)) return E_FAIL;
  // The first call only measures. As the length is passed explicitly, the resource needs no
  // terminator and none is counted.
  int wide = MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), nullptr, 0);
  if (wide <= 0) return E_FAIL;
  std::wstring text(static_cast<size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(size), &text[0], wide);
  RegScript script;
  std::wstring error;
  // The whole text must parse before anything runs, so a syntax error leaves the registry
  // untouched.
  if (!ParseRegistryScript(text, replacements, script, error)) return E_FAIL;
  return RunRegistryScript(script, doRegister);
}

}  // namespace vesmira
