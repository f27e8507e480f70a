/*
 * Pins the rectangle arithmetic of a mosaic video window, and the lookups for picture size, layout
 * and pixel depth, to literal expected values. The functions tested write through output pointers
 * and report success in their return value, so outputs are often prefilled with a marker that
 * shows whether a refusal wrote anything. Cells run row by row, from channel 0 at the top left,
 * over a canvas of 800 x 640. The tests share only that marker and can run in any order.
 */
#include "media/core/cell_geometry.h"

#include <gtest/gtest.h>

#include "media/core/display_format.h"
#include "media/core/picture_size.h"

namespace vesmira {
namespace {

// Marker for an output that must stay unwritten. No expected cell has a negative coordinate, so a
// stray write shows up as a difference.
constexpr CellRect kUntouched{-7, -7, -7, -7};

struct SplitCase {
  uint32_t split;
  int32_t selected, channel;
  bool has_cell;
  CellRect cell;
};

// Cell sizes are whole pixels: split 9 gives 800 / 3 = 266 by 640 / 3 = 213, so channel 5 (column
// 2, row 1) starts at 532, 213 and the grid ends at 798 x 639, short of the canvas edge. The
// selected channel matters only in split 1, where it must equal the channel asked for and be a
// valid one.
TEST(CellGeometry, CellRectBySplit) {
  const SplitCase cases[] = {
      {1, 3, 3, true, {0, 0, 800, 640}},   {1, 3, 2, false, {}},
      {1, 20, 20, false, {}},              {1, -1, -1, false, {}},
      {4, 0, 3, true, {400, 320, 800, 640}}, {4, 0, 4, false, {}},
      {9, 0, 5, true, {532, 213, 798, 426}}, {9, 0, 8, true, {532, 426, 798, 639}},
      {9, 0, 9, false, {}},                {16, 0, 15, true, {600, 480, 800, 640}},
      {16, 0, 16, false, {}},              {16, 0, -1, false, {}},
      {8, 0, 0, false, {}},                {7, 0, 0, false, {}},
  };
  for (const SplitCase& c : cases) {
    CellRect r = kUntouched;
    EXPECT_EQ(CellRectBySplit(c.split, c.selected, c.channel, &r), c.has_cell) << c.split << "/" << c.channel;
    EXPECT_EQ(r, c.has_cell ? c.cell : kUntouched) << c.split << "/" << c.channel;
  }
}

// Layout 1 ignores the channel and takes the first cell of the grid given by split, so channel 7
// with split 4 lands at 0, 0, 400, 320. Larger layouts ignore split instead. Layout 8 uses the 3 x
// 3 grid, although CellRectBySplit refuses a split of 8.
TEST(CellGeometry, CellRectByLayout) {
  struct Case {
    uint32_t layout, split;
    int32_t channel;
    bool has_cell;
    CellRect cell;
  } cases[] = {
      {1, 4, 7, true, {0, 0, 400, 320}},    {1, 1, 12, true, {0, 0, 800, 640}},
      {1, 5, 0, false, {}},                 {4, 16, 3, true, {400, 320, 800, 640}},
      {4, 16, 4, false, {}},                {8, 16, 8, true, {532, 426, 798, 639}},
      {8, 16, 9, false, {}},                {9, 16, 8, true, {532, 426, 798, 639}},
      {16, 4, 9, true, {200, 320, 400, 480}}, {16, 4, 16, false, {}},
      {2, 16, 0, false, {}},                {0, 16, 0, false, {}},
  };
  for (const Case& c : cases) {
    CellRect r = kUntouched;
    EXPECT_EQ(CellRectByLayout(c.layout, c.split, c.channel, &r), c.has_cell) << c.layout << "/" << c.channel;
    EXPECT_EQ(r, c.has_cell ? c.cell : kUntouched) << c.layout << "/" << c.channel;
  }
}

TEST(CellGeometry, SourceAndZoomRectangles) {
  // Trimming takes 8 columns off the left and right and 1 line off the top and bottom: 704 x 480
  // leaves 8..696 by 1..479.
  EXPECT_EQ(PictureSourceRect(kCropEdges, 704, 480), (CellRect{8, 1, 696, 479}));
  EXPECT_EQ(PictureSourceRect(kCropWhole, 352, 240), (CellRect{0, 0, 352, 240}));
  EXPECT_EQ(PictureSourceRect(kCropCleared, 704, 576), (CellRect{8, 1, 696, 575}));

  const CellRect window{100, 50, 900, 690};
  CellRect r = kUntouched;
  // The result is centred on the window's middle (500, 370) and may reach outside it. Its size is
  // picture x grid side x zoom factor: 704 x 1 x 2 = 1408 wide here, and 352 x 4 x 1/2 = 704 in
  // the 16-cell case below.
  ASSERT_TRUE(ZoomRect(3, 1, 704, 576, window, &r));  // double, single view
  EXPECT_EQ(r, (CellRect{500 - 704, 370 - 576, 500 + 704, 370 + 576}));
  ASSERT_TRUE(ZoomRect(1, 16, 352, 240, window, &r));  // half, 16 cells
  EXPECT_EQ(r.right - r.left, 704);
  EXPECT_EQ(r.bottom - r.top, 480);
  ASSERT_TRUE(ZoomRect(2, 9, 352, 288, window, &r));
  EXPECT_EQ(r, (CellRect{500 - 528, 370 - 432, 500 + 528, 370 + 432}));
  // Zoom steps outside 1 to 3 are refused, and the rectangle keeps its old value.
  r = kUntouched;
  EXPECT_FALSE(ZoomRect(4, 1, 704, 576, window, &r));
  EXPECT_FALSE(ZoomRect(0, 1, 704, 576, window, &r));
  EXPECT_EQ(r, kUntouched);
}

TEST(CellGeometry, ZoomMarginsCoverTheWindowAroundThePicture) {
  const CellRect window{100, 50, 900, 690};
  // Bands come in the order top, bottom, left, right, with empty ones left out. The top and bottom
  // bands span the whole window width, while the side bands cover only the picture's rows, so no
  // area is covered twice. A picture that is empty or misses the window yields the whole window as
  // one band.
  struct Case {
    const char* what;
    CellRect picture;
    int32_t count;
    CellRect bands[4];
  } cases[] = {
      {"centred inside", {412, 298, 588, 442}, 4,
       {{100, 50, 900, 298}, {100, 442, 900, 690}, {100, 298, 412, 442}, {588, 298, 900, 442}}},
      {"full height, narrower", {148, 50, 852, 690}, 2, {{100, 50, 148, 690}, {852, 50, 900, 690}}},
      {"larger on every side", {-204, -206, 1204, 946}, 0, {}},
      {"exactly the window", {100, 50, 900, 690}, 0, {}},
      {"wider, shorter", {0, 300, 1000, 400}, 2, {{100, 50, 900, 300}, {100, 400, 900, 690}}},
      {"wholly outside", {1000, 0, 1100, 40}, 1, {{100, 50, 900, 690}}},
      {"empty picture", {500, 370, 500, 370}, 1, {{100, 50, 900, 690}}},
  };
  for (const Case& c : cases) {
    CellRect out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    ASSERT_EQ(ZoomMargins(window, c.picture, out), c.count) << c.what;
    for (int32_t i = 0; i < c.count; ++i) EXPECT_EQ(out[i], c.bands[i]) << c.what << " band " << i;
    for (int32_t i = c.count; i < 4; ++i) EXPECT_EQ(out[i], kUntouched) << c.what << " band " << i;
  }
}

TEST(CellGeometry, OverlayCells) {
  CellRect cells[kMaxChannels];
  // Logo pass: channels 0 and 2 carry the logo bit.
  ASSERT_EQ(OverlayCells(4, 0, 0x5, true, 1, cells), 2);
  // Results are packed: the second entry belongs to channel 2 (column 0, row 1), not to channel 1.
  EXPECT_EQ(cells[0], (CellRect{0, 0, 400, 320}));
  EXPECT_EQ(cells[1], (CellRect{0, 320, 400, 640}));
  EXPECT_EQ(OverlayCells(4, 0, 0x5, true, 2, cells), 0);  // only in live mode
  // No-camera pass: only channel 0 is absent.
  ASSERT_EQ(OverlayCells(16, 0, 0xFFFE, false, 1, cells), 1);
  EXPECT_EQ(cells[0], (CellRect{0, 0, 200, 160}));
  // Layout 8 is a 3 x 3 grid: the ninth cell (channel 8) is covered too.
  ASSERT_EQ(OverlayCells(8, 0, 0, false, 1, cells), 9);
  EXPECT_EQ(cells[8], (CellRect{532, 426, 798, 639}));
  // Single view: the selected channel decides for the whole canvas.
  EXPECT_EQ(OverlayCells(1, 2, 0x4, true, 1, cells), 1);
  EXPECT_EQ(OverlayCells(1, 1, 0x4, true, 1, cells), 0);
  // Channel 40 has no bit in a 32-bit mask, so even a full mask must give no cell.
  EXPECT_EQ(OverlayCells(1, 40, 0xFFFFFFFF, true, 1, cells), 0);
  EXPECT_EQ(OverlayCells(5, 0, 0, false, 1, cells), 0);
}

TEST(PictureSize, AcceptedSizesAndStandards) {
  struct Case {
    int32_t w, h;
    bool ok;
    uint32_t standard;
    int32_t crop;
  } cases[] = {
      {704, 240, true, 1, 1}, {352, 288, true, 2, 1}, {704, 480, true, 1, 2}, {352, 576, true, 2, 2},
      {720, 576, false, 0, 0}, {704, 544, false, 0, 0}, {-704, 576, false, 0, 0}, {0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    // A refused size must leave both outputs at 99.
    uint32_t s = 99;
    int32_t crop = 99;
    EXPECT_EQ(AcceptedPictureSize(c.w, c.h, &s, &crop), c.ok) << c.w << "x" << c.h;
    EXPECT_EQ(s, c.ok ? c.standard : 99u);
    EXPECT_EQ(crop, c.ok ? c.crop : 99);
  }
}

TEST(PictureSize, MosaicLayoutRoundsUp) {
  // Zero, negative and above-16 counts all fall back to the 16-cell layout.
  const int32_t counts[] = {-3, 0, 1, 2, 4, 5, 8, 9, 10, 16, 17, 1000};
  const uint32_t layouts[] = {16, 16, 1, 4, 4, 9, 9, 9, 16, 16, 16, 16};
  for (size_t i = 0; i < sizeof counts / sizeof counts[0]; ++i)
    EXPECT_EQ(RoundMosaicLayout(counts[i]), layouts[i]) << counts[i];
}

TEST(DisplayFormat, DepthsAndColourSpaces) {
  // For 16 bits per pixel the mask decides: five bits set (0x03E0) mean depth 15, six (0x07E0)
  // mean 16. An unsupported depth such as 8 maps to 0 in both lookups below.
  EXPECT_EQ(DisplayDepthFromPixelFormat(16, 0x03E0), 15);
  EXPECT_EQ(DisplayDepthFromPixelFormat(16, 0x07E0), 16);
  EXPECT_EQ(DisplayDepthFromPixelFormat(32, 0xFF00), 32);
  EXPECT_EQ(DisplayDepthFromPixelFormat(24, 0xFF00), 24);
  const int32_t depths[] = {15, 16, 24, 32, 8};
  const uint32_t spaces[] = {0x400, 0x800, 0x200, 0x40, 0};
  const int32_t bpp[] = {2, 2, 3, 4, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ColourSpaceByDepth(depths[i]), spaces[i]);
    EXPECT_EQ(BytesPerPixelByDepth(depths[i]), bpp[i]);
  }
}

}  // namespace
}  // namespace vesmira
