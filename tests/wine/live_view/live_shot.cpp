/*
 * Copies a window's client area into a Shot through a GDI bitmap, then measures, compares or saves
 * it. Capture stores the rows top first without padding, and At and SaveBmp depend on that layout.
 * The measures clip a rectangle at the right and bottom only and return 0 when no pixel is left,
 * which is also what an empty Shot from a failed capture yields.
 */
#include "live_shot.h"

#include <cstdlib>
#include <fstream>

namespace live_test {

namespace {

int Component(uint32_t p, int shift) { return static_cast<int>(p >> shift & 0xFF); }

}  // namespace

// The top byte is ignored, so callers need not mask it.
bool NearColour(uint32_t a, uint32_t b, int tolerance) {
  for (int s : {0, 8, 16})
    if (std::abs(Component(a, s) - Component(b, s)) > tolerance) return false;
  return true;
}

double Shot::Brightness(const RECT& r) const {
  double sum = 0;
  long n = 0;
  for (int y = r.top; y < r.bottom && y < height; ++y)
    for (int x = r.left; x < r.right && x < width; ++x, ++n) {
      const uint32_t p = At(x, y);
      sum += Component(p, 0) + Component(p, 8) + Component(p, 16);
    }
  return n ? sum / n : 0;
}

double Shot::ChangedShare(const Shot& other, const RECT& r) const {
  long n = 0, changed = 0;
  // A 200 x 160 cell gives 100 * 80 = 8000 samples, so a share of 0.01 means 80 changed ones.
  for (int y = r.top; y < r.bottom && y < height && y < other.height; y += 2)
    for (int x = r.left; x < r.right && x < width && x < other.width; x += 2, ++n)
      if (!NearColour(At(x, y), other.At(x, y), 8)) ++changed;
  return n ? static_cast<double>(changed) / n : 0;
}

bool Shot::SaveBmp(const std::wstring& path) const {
  BITMAPFILEHEADER fh = {};
  BITMAPINFOHEADER ih = {};
  ih.biSize = sizeof ih;
  ih.biWidth = width;
  // A negative height marks the rows as top first, matching px.
  ih.biHeight = -height;
  ih.biPlanes = 1;
  ih.biBitCount = 32;
  const DWORD bytes = static_cast<DWORD>(px.size() * 4);
  fh.bfType = 0x4D42;
  fh.bfOffBits = sizeof fh + sizeof ih;
  fh.bfSize = fh.bfOffBits + bytes;
  std::ofstream f(path.c_str(), std::ios::binary);
  f.write(reinterpret_cast<const char*>(&fh), sizeof fh);
  f.write(reinterpret_cast<const char*>(&ih), sizeof ih);
  f.write(reinterpret_cast<const char*>(px.data()), bytes);
  return f.good();
}

Shot Capture(HWND window) {
  Shot s;
  RECT rc;
  if (!window || !GetClientRect(window, &rc)) return s;
  s.width = rc.right;
  s.height = rc.bottom;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = s.width;
  bi.bmiHeader.biHeight = -s.height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC wdc = GetDC(window);
  HDC mdc = CreateCompatibleDC(wdc);
  HBITMAP bmp = CreateDIBSection(wdc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mdc, bmp);
  BitBlt(mdc, 0, 0, s.width, s.height, wdc, 0, 0, SRCCOPY);
  // GDI may batch drawing, so the copy must be finished before the bitmap's memory is read
  // directly.
  GdiFlush();
  const uint32_t* p = static_cast<const uint32_t*>(bits);
  // The pixels are copied out here because deleting the bitmap frees the memory behind bits.
  s.px.assign(p, p + static_cast<size_t>(s.width) * s.height);
  // The bitmap must be deselected before it can be deleted.
  SelectObject(mdc, old);
  DeleteObject(bmp);
  DeleteDC(mdc);
  ReleaseDC(window, wdc);
  return s;
}

}  // namespace live_test
