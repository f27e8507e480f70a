/*
 * Computes where cells, titles, texts and status letters go on the compose canvas; nothing is
 * drawn and no state is kept. Each position query first tries the single view, where only the
 * selected channel has a place, then turns the channel into a column and row through CellOf. A
 * false return leaves the output unwritten, so callers must check it before using the result.
 */
#include "media/core/osd_layout.h"

namespace vesmira {

namespace {

constexpr int32_t h = kOsdFontHeight;

bool SplitView(uint32_t split) { return split == 4 || split == 9 || split == 16; }

// Column and row of a channel in a split view of 4, 9 or 16 cells.
bool CellOf(uint32_t split, int32_t channel, int32_t* c, int32_t* r) {
  if (!SplitView(split) || channel < 0 || channel >= static_cast<int32_t>(split)) return false;
  // Cells fill row by row: channel 5 in split 9 sits in column 2, row 1.
  const int32_t k = GridSide(split);
  *c = channel % k;
  *r = channel / k;
  return true;
}

bool SelectedInSingle(uint32_t split, int32_t selected, int32_t channel) {
  // The range test keeps a selected channel of -1 from matching channel -1.
  return split == 1 && channel == selected && channel >= 0 && channel < kMaxChannels;
}

}  // namespace

bool OsdCellRect(uint32_t split, int32_t selected_channel, int32_t channel, CellRect* out) {
  if (SelectedInSingle(split, selected_channel, channel)) {
    *out = CellRect{0, 0, kCanvasWidth, kCanvasHeight};
    return true;
  }
  int32_t c, r;
  if (!CellOf(split, channel, &c, &r)) return false;
  // In split 9, 800 / 3 and 640 / 3 round down to 266 and 213, so the last column is widened to
  // 532..800 and the last row to 426..640.
  const int32_t k = GridSide(split), w = kCanvasWidth / k, hh = kCanvasHeight / k;
  *out = CellRect{c * w, r * hh, c == k - 1 ? kCanvasWidth : (c + 1) * w, r == k - 1 ? kCanvasHeight : (r + 1) * hh};
  return true;
}

int32_t OsdGridLines(uint32_t split, int32_t x[3], int32_t y[3]) {
  if (!SplitView(split)) return 0;
  const int32_t k = GridSide(split);
  // Split 16 fills all three entries of x and y; smaller splits leave the rest untouched.
  for (int32_t i = 1; i < k; ++i) {
    x[i - 1] = i * (kCanvasWidth / k);
    y[i - 1] = i * (kCanvasHeight / k);
  }
  return k - 1;
}

bool OsdTitlePosition(uint32_t split, int32_t selected_channel, int32_t channel, OsdPoint* out) {
  if (SelectedInSingle(split, selected_channel, channel)) {
    *out = OsdPoint{15, h};
    return true;
  }
  int32_t c, r;
  if (!CellOf(split, channel, &c, &r)) return false;
  // The steps equal the cell sizes; among the grids, split 4 alone starts its title a font height
  // down instead of 10.
  switch (split) {
    case 4: *out = OsdPoint{10 + 400 * c, h + 320 * r}; break;
    case 9: *out = OsdPoint{10 + 266 * c, 10 + 213 * r}; break;
    default: *out = OsdPoint{10 + 200 * c, 10 + 160 * r}; break;
  }
  return true;
}

bool OsdTextPosition(uint32_t split, int32_t selected_channel, int32_t channel, OsdPoint* out) {
  if (SelectedInSingle(split, selected_channel, channel)) {
    *out = OsdPoint{10, 35};
    return true;
  }
  int32_t c, r;
  if (!CellOf(split, channel, &c, &r)) return false;
  const int32_t k = GridSide(split);
  *out = OsdPoint{10 + (kCanvasWidth / k) * c, 35 + (kCanvasHeight / k) * r};
  return true;
}

bool OsdLetterLayout(uint32_t split, int32_t selected_channel, int32_t channel, OsdLetterPositions* out) {
  CellRect cell;
  if (!OsdCellRect(split, selected_channel, channel, &cell)) return false;
  const int32_t L = cell.left, T = cell.top, R = cell.right, B = cell.bottom;
  out->has_letter1 = split != 16;
  // OsdCellRect has turned down other splits, so default means 16. In split 4, channel 3 has the
  // cell 400, 320, 800, 640: letter[0] lands at 775, 346 and video_loss at 600, 496.
  switch (split) {
    case 1:
      out->letter[0] = {775, h + 10}, out->video_loss = {400, h + 320};
      out->letter[1] = {775, 640 - h}, out->letter[2] = {10, 640 - h};
      break;
    case 4:
      out->letter[0] = {R - 25, T + h + 10}, out->video_loss = {L + 200, T + h + 160};
      out->letter[1] = {R - 25, B - h}, out->letter[2] = {L + 10, B - h};
      break;
    case 9:
      out->letter[0] = {R - 25, T + h}, out->video_loss = {L + 133, T + h + 106};
      out->letter[1] = {R - 25, B - 10 - h}, out->letter[2] = {L + 10, B - 10 - h};
      break;
    default:
      out->letter[0] = {R - 25, T + h}, out->video_loss = {L + 100, T + h + 80};
      out->letter[1] = {R - 25, B - 10 - h}, out->letter[2] = {L + 10, B - 10 - h};
      break;
  }
  return true;
}

}  // namespace vesmira
