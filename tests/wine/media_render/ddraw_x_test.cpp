// CDDrawX drawing into a real window under wine: pictures of known colours go into the cells of
// each view, and the window's pixels are read back at the cell centres.
#include "media/win/ddraw_x.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "media/core/cell_geometry.h"
#include "media/core/display_format.h"
#include "media/core/picture_size.h"
#include "tests/support/wine_test_util/display_pixel.h"
#include "tests/support/wine_test_util/test_window.h"

namespace vesmira {
namespace {

struct Rgb {
  int r, g, b;
};

// A distinct colour per channel.
Rgb ChannelColour(int ch) { return Rgb{(ch * 53 + 40) % 256, (ch * 97 + 90) % 256, (ch * 151 + 20) % 256}; }

class RendererTest : public ::testing::Test {
 protected:
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcW(w, m, wp, lp); }

  void SetUp() override {
    // A popup at the screen's origin whose client area is exactly the 800 x 640 canvas.
    window = vesmira_test::CreateCanvasWindow(Proc, L"VesmiraRenderTest", L"render", kCanvasWidth, kCanvasHeight);
    ASSERT_NE(window, nullptr);
    Pump();
    r = new CDDrawX();
    ASSERT_EQ(r->Init(window), S_OK);
    bpp = BytesPerPixelByDepth(static_cast<int32_t>(r->DisplayDepth.load()));
    ASSERT_GT(bpp, 0);
  }

  void TearDown() override {
    delete r;
    DestroyWindow(window);
  }

  void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  // A picture of one colour in the display format (what the decoders deliver).
  std::vector<uint8_t> Solid(uint32_t w, uint32_t h, Rgb c) {
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) Put(&px[i * bpp], c);
    return px;
  }

  void Put(uint8_t* p, Rgb c) {
    vesmira_test::PutDisplayPixel(p, r->DisplayDepth.load(), c.r, c.g, c.b);
  }

  void StartPictures(uint32_t w, uint32_t h) {
    uint32_t standard = 0;
    int32_t crop = 0;
    ASSERT_TRUE(AcceptedPictureSize(static_cast<int32_t>(w), static_cast<int32_t>(h), &standard, &crop));
    r->CropMode = crop;
    ASSERT_EQ(r->CreateFrameSurfaces(window, w, h, standard), S_OK);
  }

  void Draw(int ch, Rgb c, uint32_t w = 352, uint32_t h = 288) {
    const auto px = Solid(w, h, c);
    ASSERT_TRUE(SUCCEEDED(r->DrawFrame(ch, w, h, px.data()))) << ch;
  }

  // The window's pixel at client (x, y).
  Rgb Pixel(int x, int y) {
    const COLORREF c = vesmira_test::WindowPixel(window, x, y);
    return Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
  }

  // Wait (at most two seconds) for the window to show what is expected.
  Rgb Settled(int x, int y, Rgb want, int tol = 8) {
    Rgb got = Pixel(x, y);
    for (int i = 0; i < 100 && !Near(got, want, tol); ++i) {
      Sleep(20);
      // Wine skips front-buffer updates that follow each other too closely: present again.
      r->Repaint();
      Pump();
      got = Pixel(x, y);
    }
    return got;
  }

  static bool Near(Rgb a, Rgb b, int tol = 8) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
  }

  void ExpectCell(const CellRect& cell, Rgb want, const char* what) {
    const int cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2 + 20;  // clear of the texts
    const Rgb got = Settled(cx, cy, want);
    EXPECT_TRUE(Near(got, want)) << what << " at " << cx << "," << cy << ": got " << got.r << "," << got.g << ","
                                 << got.b << " want " << want.r << "," << want.g << "," << want.b;
  }

  HWND window = nullptr;
  CDDrawX* r = nullptr;
  int bpp = 0;
};

TEST_F(RendererTest, InitFindsTheDisplayFormatAndPresentWaitsForAPictureSize) {
  const uint32_t depth = r->DisplayDepth;
  EXPECT_TRUE(depth == 15 || depth == 16 || depth == 24 || depth == 32) << depth;
  EXPECT_EQ(r->Present(FALSE), E_POINTER);
  EXPECT_EQ(r->DrawFrame(0, 352, 288, nullptr), E_FAIL);
  EXPECT_NE(r->GetComposeSurface(), nullptr);
}

TEST_F(RendererTest, SixteenCellsShowEachChannelInItsCell) {
  StartPictures(352, 288);
  for (int ch = 0; ch < 16; ++ch) Draw(ch, ChannelColour(ch));
  Pump();
  for (int ch = 0; ch < 16; ++ch) {
    CellRect cell;
    ASSERT_TRUE(CellRectBySplit(16, 0, ch, &cell));
    ExpectCell(cell, ChannelColour(ch), "split 16");
  }
  EXPECT_EQ(r->LastDrawnChannel.load(), 15);
}

TEST_F(RendererTest, SplitFourShowsChannelsZeroToThreeAndTheMosaicKeepsTheRest) {
  StartPictures(352, 288);
  r->Split = 4;
  for (int ch : {0, 1, 2, 3, 9}) Draw(ch, ChannelColour(ch));
  Pump();
  for (int ch = 0; ch < 4; ++ch) {
    CellRect cell;
    ASSERT_TRUE(CellRectBySplit(4, 0, ch, &cell));
    ExpectCell(cell, ChannelColour(ch), "split 4");
  }
  // Channel 9 reached only the mosaic; back in 16 cells the recomposed view shows it.
  r->Split = 16;
  ASSERT_TRUE(SUCCEEDED(r->Refresh()));
  Pump();
  CellRect cell;
  ASSERT_TRUE(CellRectBySplit(16, 0, 9, &cell));
  ExpectCell(cell, ChannelColour(9), "channel 9 after recomposition");
  ASSERT_TRUE(CellRectBySplit(16, 0, 1, &cell));
  ExpectCell(cell, ChannelColour(1), "channel 1 after recomposition");
}

TEST_F(RendererTest, SingleViewShowsOnlyTheSelectedChannel) {
  StartPictures(352, 288);
  r->Split = 1;
  r->SelectedChannel = 2;
  Draw(2, ChannelColour(2));
  Draw(5, ChannelColour(5));  // dropped: not even the mosaic sees it
  Pump();
  ExpectCell(CellRect{0, 0, 800, 640}, ChannelColour(2), "split 1");
  r->Split = 16;
  ASSERT_TRUE(SUCCEEDED(r->Refresh()));
  Pump();
  CellRect cell;
  ASSERT_TRUE(CellRectBySplit(16, 0, 5, &cell));
  ExpectCell(cell, Rgb{0, 0, 0}, "channel 5 never drawn");
  // A selected value outside 0..15 gives no cell and draws nothing.
  r->Split = 1;
  r->SelectedChannel = 40;
  EXPECT_EQ(r->DrawFrame(40, 352, 288, Solid(352, 288, ChannelColour(7)).data()), S_OK);
  RECT none = {-3, -3, -3, -3};
  EXPECT_FALSE(r->CellRectBySplit(&none, 40));
  EXPECT_EQ(none.left, -3);
}

TEST_F(RendererTest, CroppedPicturesLoseTheirOuterColumns) {
  StartPictures(704, 480);  // 480 lines: 8 columns and 1 row cut at each edge
  r->Split = 1;
  r->SelectedChannel = 0;
  std::vector<uint8_t> px = Solid(704, 480, Rgb{0, 200, 0});
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 8; ++x) {
      Put(&px[(static_cast<size_t>(y) * 704 + x) * bpp], Rgb{255, 0, 0});
      Put(&px[(static_cast<size_t>(y) * 704 + 703 - x) * bpp], Rgb{255, 0, 0});
    }
  ASSERT_TRUE(SUCCEEDED(r->DrawFrame(0, 704, 480, px.data())));
  EXPECT_TRUE(Near(Settled(400, 320, Rgb{0, 200, 0}), Rgb{0, 200, 0}));
  EXPECT_TRUE(Near(Pixel(2, 320), Rgb{0, 200, 0}));
  EXPECT_TRUE(Near(Pixel(797, 320), Rgb{0, 200, 0}));
}

TEST_F(RendererTest, HalfSizePresentsACentredRectangle) {
  StartPictures(352, 288);
  r->Split = 1;
  r->SelectedChannel = 0;
  r->SizeMode = 1;  // 176 x 144 centred in the 800 x 640 window
  Draw(0, Rgb{250, 250, 250});
  EXPECT_TRUE(Near(Settled(400, 320, Rgb{250, 250, 250}), Rgb{250, 250, 250}));
  EXPECT_TRUE(Near(Pixel(400 - 88 - 10, 320), Rgb{0, 0, 0}));
  EXPECT_TRUE(Near(Pixel(400, 320 + 72 + 10), Rgb{0, 0, 0}));
}

// Each smaller size mode uncovers a ring of the window that the larger presentation before it
// painted: the ring is black, the picture white.
TEST_F(RendererTest, SizeModesClearTheWindowAroundThePicture) {
  StartPictures(352, 288);
  r->Split = 1;
  r->SelectedChannel = 0;
  const Rgb white{250, 250, 250}, black{0, 0, 0};
  Draw(0, white);
  ASSERT_TRUE(Near(Settled(10, 320, white), white)) << "fit to the window first";
  struct Case {
    uint32_t mode;
    int outside_x, outside_y;  // just outside the picture, inside the larger one before it
  } cases[] = {
      {3, 30, 20},    // 704 x 576 from (48, 32)
      {2, 210, 160},  // 352 x 288 from (224, 176)
      {1, 300, 240},  // 176 x 144 from (312, 248)
      {4, 0, 0},      // fit again: nothing outside
      {1, 5, 5},      // straight from the whole window to the smallest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    r->SizeMode = c.mode;
    ASSERT_TRUE(SUCCEEDED(r->Present(TRUE)));
    EXPECT_TRUE(Near(Settled(400, 320, white), white));
    if (c.mode == 4) continue;
    for (POINT p : {POINT{c.outside_x, c.outside_y}, POINT{799 - c.outside_x, 639 - c.outside_y},
                    POINT{c.outside_x, 320}, POINT{400, 639 - c.outside_y}}) {
      const Rgb got = Pixel(p.x, p.y);
      EXPECT_TRUE(Near(got, black)) << p.x << "," << p.y << ": " << got.r << "," << got.g << "," << got.b;
    }
  }
}

TEST_F(RendererTest, OverlaysCoverAbsentChannelsInLiveMode) {
  StartPictures(352, 288);
  r->Split = 4;
  r->OperationMode = 1;
  r->PresentChannelMask = 0xFFFF & ~0x2u;  // channel 1 has no camera
  for (int ch = 0; ch < 4; ++ch) Draw(ch, ChannelColour(ch));
  CellRect cell;
  ASSERT_TRUE(CellRectBySplit(4, 0, 2, &cell));
  ExpectCell(cell, ChannelColour(2), "present channel");
  ASSERT_TRUE(CellRectBySplit(4, 0, 1, &cell));
  const Rgb got = Pixel((cell.left + cell.right) / 2, (cell.top + cell.bottom) / 2);
  EXPECT_FALSE(Near(got, ChannelColour(1), 30)) << "the no-camera picture covers channel 1";
}

// A frame of a channel that the latest live request dropped, arriving after the canvases were
// cleared, must not leave a picture in its cell; playback is not held to the live channels.
TEST_F(RendererTest, LiveModeDrawsOnlyTheChannelsOfTheLatestLiveRequest) {
  StartPictures(352, 288);
  r->Split = 4;
  r->OperationMode = 1;
  r->PresentChannelMask = 0xFFFF;
  r->SetLiveChannelMask(1u << 2);
  Draw(2, ChannelColour(2));
  Draw(3, ChannelColour(3));
  CellRect c2, c3;
  ASSERT_TRUE(CellRectBySplit(4, 0, 2, &c2));
  ASSERT_TRUE(CellRectBySplit(4, 0, 3, &c3));
  ExpectCell(c2, ChannelColour(2), "live channel");
  ExpectCell(c3, Rgb{0, 0, 0}, "channel dropped from live");
  r->OperationMode = 2;
  Draw(3, ChannelColour(3));
  ExpectCell(c3, ChannelColour(3), "playback");
}

TEST_F(RendererTest, GridAndSelectionFrameAreDrawnOverThePictures) {
  StartPictures(352, 288);
  r->Split = 4;
  r->SelectedChannel = 3;
  for (int ch = 0; ch < 4; ++ch) Draw(ch, Rgb{0, 0, 90});
  EXPECT_TRUE(Near(Settled(400, 200, Rgb{255, 255, 255}), Rgb{255, 255, 255})) << "grid line x = 400";
  EXPECT_TRUE(Near(Pixel(100, 320), Rgb{255, 255, 255})) << "grid line y = 320";
  EXPECT_TRUE(Near(Pixel(600, 325), Rgb{255, 0, 0})) << "selection frame of channel 3";
  // After Clear only the selection frame remains until the next picture size.
  ASSERT_EQ(r->Clear(), S_OK);
  EXPECT_EQ(r->FrameWidth.load(), 0u);
  r->ReleaseSurfaces();
  EXPECT_EQ(r->Repaint(), E_POINTER);
}

TEST_F(RendererTest, DecodedPicturesOfAcceptedSizesOnly) {
  const auto wide = Solid(720, 576, Rgb{200, 0, 0});
  EXPECT_EQ(r->ShowDecodedPicture(window, 0, 720, 576, 16, wide.data()), E_INVALIDARG);
  EXPECT_EQ(r->FrameWidth.load(), 0u);
  const auto ntsc = Solid(352, 240, ChannelColour(4));
  ASSERT_TRUE(SUCCEEDED(r->ShowDecodedPicture(window, 4, 352, 240, 8, ntsc.data())));
  EXPECT_EQ(r->FrameWidth.load(), 352u);
  EXPECT_EQ(r->VideoStandard.load(), 1u);
  EXPECT_EQ(r->CropMode.load(), 1);
  EXPECT_EQ(r->MosaicLayout.load(), 9u);  // eight channels: the 3 x 3 grid
  CellRect cell;
  ASSERT_TRUE(CellRectBySplit(16, 0, 4, &cell));
  ExpectCell(cell, ChannelColour(4), "NTSC picture");
  const auto pal = Solid(704, 576, ChannelColour(6));
  ASSERT_TRUE(SUCCEEDED(r->ShowDecodedPicture(window, 6, 704, 576, 0, pal.data())));
  EXPECT_EQ(r->FrameHeight.load(), 576u);
  EXPECT_EQ(r->CropMode.load(), 2);
  EXPECT_EQ(r->MosaicLayout.load(), 16u);
}

// Counts pixels near (x, y) that are close to the colour.
int CountNear(CDDrawX* r, HWND window, int x0, int y0, int dx, int dy, Rgb c) {
  HDC dc = GetDC(window);
  int n = 0;
  for (int y = y0 - dy; y <= y0 + dy; ++y)
    for (int x = x0 - dx; x <= x0 + dx; ++x) {
      const COLORREF p = GetPixel(dc, x, y);
      if (std::abs(GetRValue(p) - c.r) < 40 && std::abs(GetGValue(p) - c.g) < 40 && std::abs(GetBValue(p) - c.b) < 40) ++n;
    }
  ReleaseDC(window, dc);
  return n;
}

TEST_F(RendererTest, StatusLettersOnlyUnderALiveText) {
  StartPictures(352, 288);
  r->Split = 4;
  r->SelectedChannel = 2;
  const wchar_t lost[3] = {L'L', L'R', L' '};
  r->SetOsdFlagLetters(0, lost);
  r->SetAllOsdChannelTexts(L"LIVE");
  for (int ch = 3; ch >= 0; --ch) Draw(ch, Rgb{0, 0, 0});  // channel 0 last
  Settled(400, 100, Rgb{255, 255, 255});
  // "V-Loss" in green centred at (L + 200, T + h + 160) of channel 0; "R" in red at (R - 25, B - h).
  EXPECT_GT(CountNear(r, window, 200, 16 + 160 - 5, 30, 8, Rgb{0, 255, 0}), 5);
  EXPECT_GT(CountNear(r, window, 375, 320 - 16 - 5, 6, 7, Rgb{255, 0, 0}), 2);
  // A text other than exactly "LIVE" on the last channel drawn hides every letter.
  r->SetOsdChannelText(0, L"SEARCH");
  Draw(0, Rgb{0, 0, 0});
  for (int i = 0; i < 20; ++i) Sleep(20), r->Repaint(), Pump();
  EXPECT_EQ(CountNear(r, window, 200, 16 + 160 - 5, 30, 8, Rgb{0, 255, 0}), 0);
}

TEST_F(RendererTest, DecodeThreadsAndTheWindowThreadShareTheRenderer) {
  StartPictures(352, 288);
  std::atomic<bool> failed{false};
  auto decoder = [&](int first) {
    const auto px = Solid(352, 288, ChannelColour(first));
    for (int i = 0; i < 150; ++i)
      if (FAILED(r->DrawFrame(first + (i % 8), 352, 288, px.data()))) failed = true;
  };
  std::thread a(decoder, 0), b(decoder, 8);
  const uint32_t splits[] = {16, 4, 1, 9, 16};
  for (int i = 0; i < 60; ++i) {
    r->Split = splits[i % 5];
    r->SelectedChannel = i % 16;
    r->Refresh();
    r->UpdateWindowRect();
    Pump();
  }
  a.join();
  b.join();
  EXPECT_FALSE(failed.load());
  EXPECT_EQ(r->FrameWidth.load(), 352u);
}

TEST_F(RendererTest, ExternalTargetReceivesThePresentationUntilCleared) {
  HWND full = CreateWindowExW(0, L"VesmiraRenderTest", L"full", WS_POPUP | WS_VISIBLE, 850, 0, 400, 320, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(full, nullptr);
  Pump();
  IDirectDraw7* dd = r->GetDirectDraw();
  ASSERT_NE(dd, nullptr);
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* primary = nullptr;
  ASSERT_EQ(dd->CreateSurface(&desc, &primary, nullptr), S_OK);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), S_OK);
  clipper->SetHWnd(0, full);
  primary->SetClipper(clipper);
  clipper->Release();

  StartPictures(352, 288);
  r->Split = 1;
  r->SelectedChannel = 0;
  ASSERT_TRUE(r->SetExternalTarget(full, primary));
  Draw(0, ChannelColour(9));
  Rgb got{};
  for (int i = 0; i < 100; ++i) {
    const COLORREF c = vesmira_test::WindowPixel(full, 200, 200);
    got = Rgb{GetRValue(c), GetGValue(c), GetBValue(c)};
    if (Near(got, ChannelColour(9))) break;
    Sleep(20);
    r->Repaint();
    Pump();
  }
  EXPECT_TRUE(Near(got, ChannelColour(9))) << got.r << "," << got.g << "," << got.b;
  // Detached as the full-screen window does before it releases its surface. (Wine then no longer
  // brings the control window's primary to the screen, so that is not checked here.)
  r->ClearExternalTarget();
  primary->Release();
  DestroyWindow(full);
  EXPECT_TRUE(SUCCEEDED(r->DrawFrame(0, 352, 288, Solid(352, 288, ChannelColour(11)).data())));
}

TEST_F(RendererTest, OnScreenTextsAreBoundedAndTheBackupMarkIsAppended) {
  wchar_t text[kOsdTextChars];
  r->SetOsdChannelText(4, L"LIVE");
  r->MarkOsdChannelBackup(4);
  r->GetOsdChannelText(4, text);
  EXPECT_STREQ(text, L"LIVE[AVI-backup]");
  r->SetOsdChannelText(5, L"0123456789012345678901234567890123456789");
  r->GetOsdChannelText(5, text);
  EXPECT_EQ(wcslen(text), 29u);
  r->MarkOsdChannelBackup(5);
  r->GetOsdChannelText(5, text);
  EXPECT_STREQ(text, L"01234567890123456789012345678");
  r->SetOsdChannelText(16, L"x");  // no such channel: ignored
  wchar_t title[kTitleChars];
  r->GetChannelTitle(15, title);
  EXPECT_STREQ(title, L"CH 16");
  r->SetChannelTitle(0, L"a name far longer than nineteen");
  r->GetChannelTitle(0, title);
  EXPECT_EQ(wcslen(title), 19u);
}

}  // namespace
}  // namespace vesmira
