// Wine's default (OpenGL) DirectDraw covers a window that holds a primary surface, so GDI drawing on
// it is not seen; its GDI renderer keeps the window's own pixels, as Windows does.
#pragma once
#include <windows.h>

namespace vesmira_test {

// For this wine prefix; call before the first DirectDraw object is made.
inline void UseWineGdiRenderer() {
  HKEY k = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Direct3D", 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                      nullptr) == ERROR_SUCCESS) {
    const wchar_t gdi[] = L"gdi";
    RegSetValueExW(k, L"renderer", 0, REG_SZ, reinterpret_cast<const BYTE*>(gdi), sizeof gdi);
    RegCloseKey(k);
  }
}

}  // namespace vesmira_test
