// Deletes a folder with everything in it (the shell's recursive delete, no dialogs).
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace vesmira_test {

inline void DeleteTree(const std::wstring& path) {
  std::wstring from = path;
  from.push_back(L'\0');  // the list of names ends with an empty one
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = from.c_str();
  op.fFlags = FOF_NO_UI;
  SHFileOperationW(&op);
}

}  // namespace vesmira_test
