#include "control/win/control_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <cwchar>

namespace vesmira {

namespace {
constexpr wchar_t kProductFolder[] = L"\\Vesmira";
}

bool GetControlFolder(ControlFolder kind, wchar_t out[kControlFolderChars]) {
  out[0] = 0;
  const int csidl = kind == ControlFolder::kStills ? CSIDL_MYPICTURES : CSIDL_MYVIDEO;
  wchar_t user[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, user)) ||
      user[0] == 0)
    return false;
  const size_t length = wcslen(user);
  if (length + wcslen(kProductFolder) >= kControlFolderChars) return false;
  wcscpy(out, user);
  // The user folder from the registry may end with a separator.
  if (out[length - 1] == L'\\') out[length - 1] = 0;
  wcscat(out, kProductFolder);
  if (!CreateDirectoryW(out, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    out[0] = 0;
    return false;
  }
  const DWORD attributes = GetFileAttributesW(out);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    out[0] = 0;
    return false;
  }
  return true;
}

}  // namespace vesmira
