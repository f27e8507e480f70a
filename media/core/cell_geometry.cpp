/*
 * Turns a grid size, channel number or picture size into pixel rectangles on the fixed canvas,
 * using integer arithmetic and no stored state. GridSide decides which grids exist, and
 * GridCellRect builds on it to place one cell. The split and layout lookups first check which
 * channels are allowed, then reach GridCellRect through ChannelCell. ZoomRect and ZoomMargins form
 * a pair: the first places the enlarged or reduced picture, the second finds what it leaves bare.
 */
#include "media/core/cell_geometry.h"

#include "media/core/picture_size.h"

namespace vesmira {

int32_t GridSide(uint32_t grid) {
  switch (grid) {
    case 1: return 1;
    case 4: return 2;
    case 8:
    case 9: return 3;
    case 16: return 4;
    default: return 0;
  }
}

bool GridCellRect(uint32_t grid, int32_t row, int32_t column, CellRect* out) {
  const int32_t k = GridSide(grid);
  if (k == 0 || row < 0 || column < 0 || row >= k || column >= k) return false;
  // Integer division drops the remainder: a side of 3 gives cells of 266 x 213, so the last cell
  // ends at 798, 639 and a thin strip of the canvas belongs to no cell.
  const int32_t w = kCanvasWidth / k, h = kCanvasHeight / k;
  *out = CellRect{column * w, row * h, column * w + w, row * h + h};
  return true;
}

namespace {

// Leaves out 8, which GridSide accepts, so a split of 8 has no cells although a layout of 8 does.
bool SquareGrid(uint32_t grid) { return grid == 1 || grid == 4 || grid == 9 || grid == 16; }

// Numbers cells row by row: channel 5 in grid 9 is row 1, column 2. Callers rule out negative
// channels first.
bool ChannelCell(uint32_t grid, int32_t channel, CellRect* out) {
  const int32_t k = GridSide(grid);
  if (k == 0) return false;
  return GridCellRect(grid, channel / k, channel % k, out);
}

}  // namespace

bool CellRectBySplit(uint32_t split, int32_t selected_channel, int32_t channel, CellRect* out) {
  if (channel < 0 || channel >= kMaxChannels || !SquareGrid(split)) return false;
  if (split == 1) {
    if (channel != selected_channel) return false;
    *out = CellRect{0, 0, kCanvasWidth, kCanvasHeight};
    return true;
  }
  if (channel >= static_cast<int32_t>(split)) return false;
  return ChannelCell(split, channel, out);
}

bool CellRectByLayout(uint32_t layout, uint32_t split, int32_t channel, CellRect* out) {
  if (channel < 0 || channel >= kMaxChannels) return false;
  switch (layout) {
    case 1:
      return SquareGrid(split) && GridCellRect(split, 0, 0, out);
    case 4:
    case 9:
    case 16:
      if (channel >= static_cast<int32_t>(layout)) return false;
      return ChannelCell(layout, channel, out);
    // Looked up as grid 9, so channel 8 has a cell as well.
    case 8:
      if (channel >= 9) return false;
      return ChannelCell(9, channel, out);
    default:
      return false;
  }
}

CellRect PictureSourceRect(int32_t crop_mode, int32_t width, int32_t height) {
  // At these sizes trimming would leave an empty or inverted rectangle, so the picture stays
  // whole.
  if (crop_mode == kCropWhole || width <= 16 || height <= 2) return CellRect{0, 0, width, height};
  return CellRect{8, 1, width - 8, height - 1};
}

bool ZoomRect(uint32_t size_mode, uint32_t split, uint32_t frame_width, uint32_t frame_height,
              const CellRect& window, CellRect* out) {
  if (size_mode < 1 || size_mode > 3) return false;
  int32_t k = GridSide(split);
  // Split 8, like an unknown split, scales as a single picture although GridSide gives it 3.
  if (k == 0 || split == 8) k = 1;
  // Accepted pictures are at most 704 x 576, so these products stay far inside 32 bits.
  int32_t w = static_cast<int32_t>(frame_width > 4096 ? 4096 : frame_width) * k;
  int32_t h = static_cast<int32_t>(frame_height > 4096 ? 4096 : frame_height) * k;
  if (size_mode == 1) w /= 2, h /= 2;
  if (size_mode == 3) w *= 2, h *= 2;
  // Centres on the window. Mode 1, split 4 and a 352 x 288 frame give 704 x 576, halved to 352 x
  // 288; in an 800 x 640 window at the origin that is 224, 176 to 576, 464. A picture larger than
  // the window gets edges outside it.
  const int32_t left = window.left + (window.right - window.left) / 2 - w / 2;
  const int32_t top = window.top + (window.bottom - window.top) / 2 - h / 2;
  *out = CellRect{left, top, left + w, top + h};
  return true;
}

int32_t ZoomMargins(const CellRect& window, const CellRect& picture, CellRect out[4]) {
  // The picture clipped to the window; a picture wholly outside it leaves the whole window.
  const int32_t top = picture.top > window.top ? picture.top : window.top;
  const int32_t bottom = picture.bottom < window.bottom ? picture.bottom : window.bottom;
  const int32_t left = picture.left > window.left ? picture.left : window.left;
  const int32_t right = picture.right < window.right ? picture.right : window.right;
  if (top >= bottom || left >= right) {
    if (window.left >= window.right || window.top >= window.bottom) return 0;
    out[0] = window;
    return 1;
  }
  // The upper and lower bands take the full window width and the side bands only the rows between,
  // so no two overlap. Bands without area are skipped below.
  const CellRect bands[4] = {{window.left, window.top, window.right, top},
                             {window.left, bottom, window.right, window.bottom},
                             {window.left, top, left, bottom},
                             {right, top, window.right, bottom}};
  int32_t n = 0;
  for (const CellRect& b : bands)
    if (b.left < b.right && b.top < b.bottom) out[n++] = b;
  return n;
}

int32_t OverlayCells(uint32_t grid, int32_t selected_channel, uint32_t mask, bool want_bit_set,
                     uint32_t operation_mode, CellRect out[kMaxChannels]) {
  if (operation_mode != 1) return 0;
  // With want_bit_set false the clear bits count: mask 0x5 on grid 4 covers channels 1 and 3. The
  // shift needs ch within 0 to 31, which is why the grid 1 branch checks its range before calling
  // this.
  auto covered = [&](int32_t ch) { return (((mask >> ch) & 1u) != 0) == want_bit_set; };
  if (grid == 1) {
    if (selected_channel < 0 || selected_channel >= kMaxChannels || !covered(selected_channel)) return 0;
    out[0] = CellRect{0, 0, kCanvasWidth, kCanvasHeight};
    return 1;
  }
  const int32_t k = GridSide(grid);
  if (k < 2) return 0;
  int32_t n = 0;
  for (int32_t r = 0; r < k; ++r)
    for (int32_t c = 0; c < k; ++c)
      if (covered(r * k + c)) GridCellRect(grid, r, c, &out[n++]);
  return n;
}

}  // namespace vesmira
