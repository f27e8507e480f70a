/*
 * Checks where on-screen items go for each split: cell borders, grid lines, titles, texts and
 * status letters. The positions are offsets from the edges or centre of a channel's cell, so the
 * expected numbers follow from the cell arithmetic.
 */
#include "media/core/osd_layout.h"

#include <gtest/gtest.h>

namespace vesmira {
namespace {

TEST(OsdLayout, CellsReachTheCanvasEdges) {
  CellRect c;
  ASSERT_TRUE(OsdCellRect(9, 0, 5, &c));  // the selection frame example: (537, 218) to (795, 421)
  EXPECT_EQ(c.left + 5, 537);
  EXPECT_EQ(c.top + 5, 218);
  // The right edge is 800, not 3 x 266 = 798: the last column is stretched to the canvas edge.
  EXPECT_EQ(c.right - 5, 795);
  EXPECT_EQ(c.bottom - 5, 421);
  ASSERT_TRUE(OsdCellRect(1, 7, 7, &c));
  EXPECT_EQ(c, (CellRect{0, 0, 800, 640}));
  EXPECT_FALSE(OsdCellRect(1, 7, 6, &c));
  EXPECT_FALSE(OsdCellRect(4, 0, 4, &c));
  EXPECT_FALSE(OsdCellRect(16, 0, -1, &c));
  int32_t x[3], y[3];
  ASSERT_EQ(OsdGridLines(9, x, y), 2);
  EXPECT_EQ(x[1], 532);
  EXPECT_EQ(y[1], 426);
  EXPECT_EQ(OsdGridLines(1, x, y), 0);
}

TEST(OsdLayout, TitlesAndTexts) {
  OsdPoint p;
  const int32_t xs[] = {10, 210, 410, 610}, ys[] = {10, 170, 330, 490};
  for (int32_t ch = 0; ch < 16; ++ch) {
    // Titles sit 10 pixels inside 200 x 160 cells, so channel 6 (row 1, column 2) is at (410,
    // 170).
    ASSERT_TRUE(OsdTitlePosition(16, 0, ch, &p));
    EXPECT_EQ(p.x, xs[ch % 4]);
    EXPECT_EQ(p.y, ys[ch / 4]);
  }
  ASSERT_TRUE(OsdTitlePosition(4, 0, 3, &p));
  EXPECT_EQ(p.x, 410);
  EXPECT_EQ(p.y, 16 + 320);
  ASSERT_TRUE(OsdTitlePosition(1, 2, 2, &p));
  EXPECT_EQ(p.x, 15);
  EXPECT_EQ(p.y, 16);
  ASSERT_TRUE(OsdTextPosition(9, 0, 4, &p));
  EXPECT_EQ(p.x, 276);
  EXPECT_EQ(p.y, 248);
  EXPECT_FALSE(OsdTextPosition(9, 0, 9, &p));
}

TEST(OsdLayout, StatusLetters) {
  OsdLetterPositions pos;
  ASSERT_TRUE(OsdLetterLayout(9, 0, 4, &pos));
  // Measured from the cell's right edge: 532 - 25 = 507. Channel 8 below gets 800 - 25 = 775 from
  // its stretched cell.
  EXPECT_EQ(pos.letter[1].x, 507);
  EXPECT_EQ(pos.letter[1].y, 416 - 16);
  ASSERT_TRUE(OsdLetterLayout(9, 0, 8, &pos));
  EXPECT_EQ(pos.letter[1].x, 775);
  EXPECT_EQ(pos.letter[1].y, 630 - 16);
  ASSERT_TRUE(OsdLetterLayout(16, 0, 5, &pos));
  EXPECT_FALSE(pos.has_letter1);
  // The horizontal centre of channel 5's cell, 200 + 100; vertically it lies 16 below the centre.
  EXPECT_EQ(pos.video_loss.x, 300);
  EXPECT_EQ(pos.video_loss.y, 160 + 16 + 80);
  ASSERT_TRUE(OsdLetterLayout(1, 3, 3, &pos));
  EXPECT_EQ(pos.letter[0].x, 775);
  EXPECT_EQ(pos.letter[2].y, 640 - 16);
}

}  // namespace
}  // namespace vesmira
