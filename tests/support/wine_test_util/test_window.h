// A visible test window at the screen's origin, black until drawn into, and its pixels read back.
#pragma once
#include <windows.h>

namespace vesmira_test {

// A w x h popup whose client area is the whole window; registering the class again is harmless.
inline HWND CreateCanvasWindow(WNDPROC proc, const wchar_t* className, const wchar_t* title, int w, int h) {
  WNDCLASSW wc = {};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = className;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassW(&wc);
  return CreateWindowExW(0, className, title, WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, wc.hInstance,
                         nullptr);
}

// The window's pixel at client (x, y), as the screen shows it.
inline COLORREF WindowPixel(HWND window, int x, int y) {
  HDC dc = GetDC(window);
  const COLORREF c = GetPixel(dc, x, y);
  ReleaseDC(window, dc);
  return c;
}

}  // namespace vesmira_test
