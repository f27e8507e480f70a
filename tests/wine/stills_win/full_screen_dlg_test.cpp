// The full-screen window over a real renderer: the view lands in it, scaled to the screen; clicks
// and double clicks select and zoom as in the control window and reach the control window; Esc
// hands the presentation back to the control window.
#include "media/win/full_screen_dlg.h"

#include <memory>

#include "control/core/private_messages.h"
#include "media/core/cell_geometry.h"
#include "stills_fixture.h"

namespace vesmira {
namespace {

TEST(FullScreenCells, PointsFallInTheCellWhoseLeftAndTopEdgesHoldThem) {
  struct Case {
    uint32_t split;
    int32_t w, h, x, y, cell;
  } cases[] = {
      {9, 1024, 768, 682, 512, 8}, {9, 1024, 768, 681, 511, 4}, {9, 1024, 768, 0, 0, 0},
      {9, 1024, 768, 1023, 767, 8}, {9, 1024, 768, 1024, 10, -1}, {9, 1024, 768, -1, 10, -1},
      {4, 1023, 767, 511, 383, 3}, {4, 1023, 767, 510, 382, 0}, {16, 1280, 1024, 1279, 0, 3},
      {16, 1280, 1024, 0, 1023, 12}, {16, 1282, 1026, 1281, 1025, 15},  // the last cells reach the edges
      {1, 1024, 768, 5, 5, -2}, {2, 1024, 768, 5, 5, -2}, {0, 1024, 768, 5, 5, -2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CFullScreenDlg::CellAt(c.split, c.w, c.h, c.x, c.y), c.cell)
        << "split " << c.split << " " << c.w << "x" << c.h << " at " << c.x << "," << c.y;
}

class FullScreenTest : public StillsTest {
 protected:
  void TearDown() override {
    dialog.reset();
    StillsTest::TearDown();
  }

  void Open() {
    dialog.reset(CFullScreenDlg::Open(window, r));
    ASSERT_NE(dialog, nullptr);
    ASSERT_NE(dialog->PrimarySurface(), nullptr);
    Pump();
    GetClientRect(dialog->Window(), &client);
  }

  // The centre of a cell of the canvas, in the full-screen window's client coordinates.
  POINT ScreenPoint(const CellRect& cell) {
    const int cx = (cell.left + cell.right) / 2, cy = (cell.top + cell.bottom) / 2 + 20;
    return POINT{cx * client.right / kCanvasWidth, cy * client.bottom / kCanvasHeight};
  }

  void ExpectFullScreenCell(uint32_t split, int ch, Rgb want, const char* what) {
    CellRect cell;
    ASSERT_TRUE(CellRectBySplit(split, r->SelectedChannel, ch, &cell));
    const POINT p = ScreenPoint(cell);
    const Rgb got = Settled(dialog->Window(), p.x, p.y, want);
    EXPECT_TRUE(Near(got, want)) << what << " channel " << ch << " at " << p.x << "," << p.y << ": " << got.r << ","
                                 << got.g << "," << got.b;
  }

  void ExpectControlCell(uint32_t split, int ch, Rgb want, const char* what) {
    CellRect cell;
    ASSERT_TRUE(CellRectBySplit(split, r->SelectedChannel, ch, &cell));
    const int x = (cell.left + cell.right) / 2, y = (cell.top + cell.bottom) / 2 + 20;
    const Rgb got = Settled(window, x, y, want);
    EXPECT_TRUE(Near(got, want)) << what << " channel " << ch << " at " << x << "," << y << ": " << got.r << ","
                                 << got.g << "," << got.b;
  }

  LRESULT Mouse(UINT message, int x, int y) {
    return SendMessageW(dialog->Window(), message, MK_LBUTTON, MAKELPARAM(x, y));
  }

  std::unique_ptr<CFullScreenDlg> dialog;
  RECT client = {};
};

TEST_F(FullScreenTest, CoversTheScreenAndShowsTheViewScaledToIt) {
  StartPictures(352, 288);
  r->Split = 4;
  for (int ch = 0; ch < 4; ++ch) Draw(ch, ChannelColour(ch));
  Open();
  EXPECT_EQ(client.right, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(client.bottom, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_TRUE(IsWindowVisible(dialog->Window()));
  EXPECT_TRUE(GetWindowLongW(dialog->Window(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(dialog->Renderer(), r);
  for (int ch = 0; ch < 4; ++ch) ExpectFullScreenCell(4, ch, ChannelColour(ch), "full screen");
  // New pictures keep arriving there.
  Draw(2, ChannelColour(9));
  ExpectFullScreenCell(4, 2, ChannelColour(9), "full screen after a new picture");
}

TEST_F(FullScreenTest, ClicksSelectAndDoubleClicksZoomAndReturn) {
  StartPictures(352, 288);
  r->Split = 9;
  r->MosaicLayout = 9;
  for (int ch = 0; ch < 9; ++ch) Draw(ch, ChannelColour(ch));
  Open();
  const int w = client.right, h = client.bottom;

  // The bottom right cell by its top left corner; the cell before it one pixel up and left.
  Mouse(WM_LBUTTONDOWN, 2 * (w / 3), 2 * (h / 3));
  EXPECT_EQ(r->SelectedChannel.load(), 8);
  Mouse(WM_LBUTTONDOWN, 2 * (w / 3) - 1, 2 * (h / 3) - 1);
  EXPECT_EQ(r->SelectedChannel.load(), 4);
  ASSERT_EQ(Log().size(), 2u);
  EXPECT_EQ(Log()[1].message, WM_FULLSCREEN_CLICK);
  EXPECT_EQ(Log()[1].wparam, static_cast<WPARAM>(2 * (w / 3) - 1));
  EXPECT_EQ(Log()[1].lparam, static_cast<LPARAM>(2 * (h / 3) - 1));

  // A double click on the middle cell shows channel 4 alone, the next one returns to nine cells.
  Mouse(WM_LBUTTONDBLCLK, w / 2, h / 2);
  EXPECT_EQ(r->Split.load(), 1u);
  EXPECT_EQ(r->PreviousSplit.load(), 9u);
  ExpectFullScreenCell(1, 4, ChannelColour(4), "single view");
  ASSERT_EQ(Log().size(), 3u);
  EXPECT_EQ(Log()[2].message, WM_FULLSCREEN_DBLCLICK);

  // In single view a click selects nothing and sends nothing.
  Mouse(WM_LBUTTONDOWN, 10, 10);
  EXPECT_EQ(r->SelectedChannel.load(), 4);
  EXPECT_EQ(Log().size(), 3u);

  Mouse(WM_LBUTTONDBLCLK, 10, 10);
  EXPECT_EQ(r->Split.load(), 9u);
  EXPECT_EQ(r->SelectedChannel.load(), 4);
  ExpectFullScreenCell(9, 0, ChannelColour(0), "back to nine cells");
  ExpectFullScreenCell(9, 8, ChannelColour(8), "back to nine cells");
  EXPECT_EQ(Log().size(), 4u);
}

TEST_F(FullScreenTest, EscapeHandsTheViewBackToTheControlWindow) {
  StartPictures(352, 288);
  r->Split = 4;
  for (int ch = 0; ch < 4; ++ch) Draw(ch, ChannelColour(ch));
  ExpectControlCell(4, 1, ChannelColour(1), "before full screen");
  Open();
  ExpectFullScreenCell(4, 1, ChannelColour(1), "full screen");

  MSG esc = {dialog->Window(), WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_TRUE(dialog->PreTranslateMessage(&esc));
  Pump();
  EXPECT_FALSE(IsWindowVisible(dialog->Window()));
  EXPECT_EQ(dialog->PrimarySurface(), nullptr);
  EXPECT_EQ(dialog->Renderer(), nullptr);
  for (int ch = 0; ch < 4; ++ch) ExpectControlCell(4, ch, ChannelColour(ch), "after Esc");
  // And new pictures reach the control window again.
  Draw(3, ChannelColour(12));
  ExpectControlCell(4, 3, ChannelColour(12), "new picture after Esc");

  // A second full-screen view after the first, then Enter straight to the window.
  Open();
  ExpectFullScreenCell(4, 3, ChannelColour(12), "second full screen");
  SendMessageW(dialog->Window(), WM_KEYDOWN, VK_RETURN, 0);
  Pump();
  EXPECT_FALSE(IsWindowVisible(dialog->Window()));
  Draw(0, ChannelColour(13));
  ExpectControlCell(4, 0, ChannelColour(13), "after Enter");
  // Keys of other windows are not the full-screen window's business, not even Esc.
  MSG other = {window, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
  EXPECT_FALSE(dialog->PreTranslateMessage(&other));
}

TEST_F(FullScreenTest, ClosingAndDestroyingDetachTheRenderer) {
  StartPictures(352, 288);
  r->Split = 4;
  for (int ch = 0; ch < 4; ++ch) Draw(ch, ChannelColour(ch));
  Open();
  SendMessageW(dialog->Window(), WM_CLOSE, 0, 0);
  Pump();
  EXPECT_EQ(dialog->Renderer(), nullptr);
  ExpectControlCell(4, 2, ChannelColour(2), "after closing");

  // The control destroys a window that is still showing: the renderer presents at home again.
  Open();
  dialog.reset();
  Pump();
  Draw(1, ChannelColour(14));
  ExpectControlCell(4, 1, ChannelColour(14), "after destruction");
}

}  // namespace
}  // namespace vesmira
