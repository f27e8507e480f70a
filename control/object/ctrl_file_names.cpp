// Where the file methods write. Trusted hosts' names are used as they come; in restricted mode
// a name is only a relative name below the control's own folder of its kind, and no existing
// file is replaced.
#include <cwchar>

#include "backup/core/backup_naming.h"
#include "control/core/confined_name.h"
#include "control/object/file_methods.h"
#include "control/object/vesmira_ctrl_hdd.h"

namespace vesmira {

namespace {

bool IsText(const VARIANT& v) {
  if (V_VT(&v) == VT_BSTR) return true;
  if (V_VT(&v) == (VT_BSTR | VT_BYREF)) return V_BSTRREF(&v) != nullptr;
  if (V_VT(&v) == (VT_VARIANT | VT_BYREF)) return V_VARIANTREF(&v) != nullptr && IsText(*V_VARIANTREF(&v));
  return false;
}

// The argument at a parameter position: named, or positional (the last one first).
const VARIANT* ArgumentAt(const DISPPARAMS* params, uint32_t position) {
  if (params == nullptr || params->rgvarg == nullptr) return nullptr;
  for (UINT i = 0; i < params->cNamedArgs; ++i)
    if (params->rgdispidNamedArgs && params->rgdispidNamedArgs[i] == static_cast<DISPID>(position))
      return &params->rgvarg[i];
  const UINT positional = params->cArgs - params->cNamedArgs;
  if (position >= positional) return nullptr;
  return &params->rgvarg[params->cArgs - 1 - position];
}

bool Exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

STDMETHODIMP CVesmira_Ctrl_Hdd::Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                       VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  const FileMethod* method = IsUntrustedCaller() ? FindFileMethod(id) : nullptr;
  const bool was = m_bFileNameNotText;
  if (method) {
    const VARIANT* name = ArgumentAt(params, method->name_argument);
    m_bFileNameNotText = name != nullptr && !IsText(*name);
  }
  const HRESULT hr = CDispatchImpl::Invoke(id, riid, lcid, flags, params, result, excep, argErr);
  m_bFileNameNotText = was;
  return hr;
}

const wchar_t* CVesmira_Ctrl_Hdd::HostFileName(BSTR name, ControlFolder folder,
                                               wchar_t (&resolved)[kConfinedPathChars]) {
  resolved[0] = 0;
  if (!IsUntrustedCaller()) return name ? name : L"";
  const wchar_t* text = name ? name : L"";
  // A BSTR may hold a terminator inside; the name checked must be the whole name used. The
  // folder is made only for a name that will be used.
  if (m_bFileNameNotText || (name && wcslen(name) != SysStringLen(name)) || !IsConfinedName(text)) return nullptr;
  wchar_t base[kControlFolderChars];
  if (!GetControlFolder(folder, base)) return nullptr;
  return JoinConfinedName(base, text, resolved) ? resolved : nullptr;
}

bool CVesmira_Ctrl_Hdd::BackupNamesFree(const wchar_t* prefix) const {
  if (!IsUntrustedCaller()) return true;
  wchar_t avi[kBackupNameChars];
  wchar_t smi[kBackupNameChars];
  return BackupFileNames(prefix, avi, smi) && !Exists(avi) && !Exists(smi);
}

}  // namespace vesmira
