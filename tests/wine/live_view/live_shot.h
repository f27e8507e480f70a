// What a window shows, read back through GDI, and written as a BMP file.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace live_test {

// The window's client area as 32-bit pixels (B, G, R, 0), top row first.
struct Shot {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> px;
  uint32_t At(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  // Mean of R + G + B over the rectangle (0..765).
  double Brightness(const RECT& r) const;
  // Share of the rectangle's pixels (every second one each way) that differ from other's.
  double ChangedShare(const Shot& other, const RECT& r) const;
  bool SaveBmp(const std::wstring& path) const;
};

Shot Capture(HWND window);

// Every colour component of a and b (B, G, R) within tolerance.
bool NearColour(uint32_t a, uint32_t b, int tolerance);

}  // namespace live_test
