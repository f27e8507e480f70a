// A renderer drawing into an 800 x 640 popup at the screen's origin (the control window's
// stand-in), with pictures of known colours in the display colour format.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "media/win/ddraw_x.h"

namespace vesmira {

struct Rgb {
  int r, g, b;
};

Rgb ChannelColour(int ch);
bool Near(Rgb a, Rgb b, int tol = 10);

class StillsTest : public ::testing::Test {
 public:
  // Messages the control window received from the full-screen window.
  struct Received {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  };
  static std::vector<Received>& Log();

 protected:
  void SetUp() override;
  void TearDown() override;

  void Pump();
  void Put(uint8_t* p, Rgb c) const;
  Rgb Get(const uint8_t* p) const;  // a pixel of the display format
  // A picture whose top half is top and bottom half bottom.
  std::vector<uint8_t> Halves(uint32_t w, uint32_t h, Rgb top, Rgb bottom) const;
  void StartPictures(uint32_t w, uint32_t h);
  void Draw(int ch, Rgb c, uint32_t w = 352, uint32_t h = 288);
  // The pixel of window at client (x, y), waited for (two seconds at most) to be want.
  Rgb Settled(HWND window, int x, int y, Rgb want);

  HWND window = nullptr;
  CDDrawX* r = nullptr;
  int bpp = 0;
};

}  // namespace vesmira
