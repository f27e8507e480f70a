/*
 * Gives each test a fresh window with a renderer on it, and helpers that draw known colours and
 * read them back. SetUp takes bpp from the display depth the renderer reports, and Halves, Put and
 * Get work in that format, so they are usable only after it. Tests call StartPictures for the
 * frame surfaces, then Draw. ControlProc notes full-screen clicks in the shared log, which SetUp
 * empties so that no test sees those of an earlier one.
 */
#include "stills_fixture.h"

#include <cstdlib>

#include "control/core/private_messages.h"
#include "media/core/cell_geometry.h"
#include "media/core/display_format.h"
#include "media/core/picture_size.h"
#include "tests/support/wine_test_util/display_pixel.h"
#include "tests/support/wine_test_util/test_window.h"

namespace vesmira {

// The factors are odd, so channels 0 to 255 never share a value in any one component; channel 1
// gives (93, 187, 171).
Rgb ChannelColour(int ch) { return Rgb{(ch * 53 + 40) % 256, (ch * 97 + 90) % 256, (ch * 151 + 20) % 256}; }

bool Near(Rgb a, Rgb b, int tol) {
  return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
}

std::vector<StillsTest::Received>& StillsTest::Log() {
  // Static because ControlProc is a plain callback with no test object to reach.
  static std::vector<Received> log;
  return log;
}

namespace {

LRESULT CALLBACK ControlProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_FULLSCREEN_CLICK || m == WM_FULLSCREEN_DBLCLICK) {
    StillsTest::Log().push_back({m, wp, lp});
    return 0;
  }
  return DefWindowProcW(w, m, wp, lp);
}

}  // namespace

void StillsTest::SetUp() {
  Log().clear();
  window = vesmira_test::CreateCanvasWindow(ControlProc, L"VesmiraStillsTest", L"control", kCanvasWidth, kCanvasHeight);
  ASSERT_NE(window, nullptr);
  Pump();
  r = new CDDrawX();
  ASSERT_EQ(r->Init(window), S_OK);
  bpp = BytesPerPixelByDepth(static_cast<int32_t>(r->DisplayDepth.load()));
  ASSERT_GT(bpp, 0);
}

void StillsTest::TearDown() {
  delete r;
  DestroyWindow(window);
  Pump();
}

void StillsTest::Pump() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

void StillsTest::Put(uint8_t* p, Rgb c) const {
  vesmira_test::PutDisplayPixel(p, r->DisplayDepth.load(), c.r, c.g, c.b);
}

Rgb StillsTest::Get(const uint8_t* p) const {
  // 16 bits hold 5-6-5 and the default case 5-5-5. The shifts leave the low bits zero, so white
  // comes back as (248, 252, 248) in 16 bits, within Near's default tolerance.
  const uint16_t v = p[0] | p[1] << 8;
  switch (r->DisplayDepth.load()) {
    case 32:
    case 24: return Rgb{p[2], p[1], p[0]};
    case 16: return Rgb{(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3};
    default: return Rgb{((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3};
  }
}

std::vector<uint8_t> StillsTest::Halves(uint32_t w, uint32_t h, Rgb top, Rgb bottom) const {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) Put(&px[(static_cast<size_t>(y) * w + x) * bpp], y < h / 2 ? top : bottom);
  return px;
}

void StillsTest::StartPictures(uint32_t w, uint32_t h) {
  uint32_t standard = 0;
  int32_t crop = 0;
  ASSERT_TRUE(AcceptedPictureSize(static_cast<int32_t>(w), static_cast<int32_t>(h), &standard, &crop));
  r->CropMode = crop;
  ASSERT_EQ(r->CreateFrameSurfaces(window, w, h, standard), S_OK);
}

void StillsTest::Draw(int ch, Rgb c, uint32_t w, uint32_t h) {
  const auto px = Halves(w, h, c, c);
  ASSERT_TRUE(SUCCEEDED(r->DrawFrame(ch, w, h, px.data()))) << ch;
}

// The last colour read is returned even when want never came, so the caller still has to compare.
Rgb StillsTest::Settled(HWND target, int x, int y, Rgb want) {
  Rgb got{};
  for (int i = 0; i < 100; ++i) {
    const COLORREF c = vesmira_test::WindowPixel(target, x, y);
    got = Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
    if (Near(got, want)) break;
    Sleep(20);
    // Wine skips front-buffer updates that follow each other too closely: present again.
    r->Repaint();
    Pump();
  }
  return got;
}

}  // namespace vesmira
