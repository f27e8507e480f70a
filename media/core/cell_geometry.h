// Geometry of the renderer's 800 x 640 canvases: the cells of the split views and of the
// mosaic grid, the picture's source rectangle, the zoomed presentation rectangle and the
// cells that the logo and no-camera overlays cover. Rectangles are right- and bottom-exclusive.
#pragma once

#include <cstdint>

namespace vesmira {

constexpr int32_t kCanvasWidth = 800;
constexpr int32_t kCanvasHeight = 640;
constexpr int32_t kMaxChannels = 16;

struct CellRect {
  int32_t left, top, right, bottom;
};

inline bool operator==(const CellRect& a, const CellRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Rows (and columns) of a grid: 1, 4, 9, 16 -> 1..4; the mosaic's 8 is laid out as 3 x 3; any
// other value 0 (no grid).
int32_t GridSide(uint32_t grid);

// Cell (row, column) of a grid; false (out untouched) for a grid without cells or a row or
// column outside it.
bool GridCellRect(uint32_t grid, int32_t row, int32_t column, CellRect* out);

// The channel's cell in the presented view: in split 1 only the selected channel has one (the
// whole canvas), in split n channels 0..n-1. False, out untouched, for every other channel,
// split or selected value.
bool CellRectBySplit(uint32_t split, int32_t selected_channel, int32_t channel, CellRect* out);

// The channel's cell in the mosaic: layout 1 gives every channel 0..15 the first cell of the
// split grid; layouts 4, 8, 9, 16 give channel i its own cell for i below 4, 9, 9, 16.
bool CellRectByLayout(uint32_t layout, uint32_t split, int32_t channel, CellRect* out);

// The part of a width x height picture that is shown: all of it with crop mode 1, else without
// 8 columns at each side and one row at the top and bottom.
CellRect PictureSourceRect(int32_t crop_mode, int32_t width, int32_t height);

// Presentation rectangle for size modes 1 (half), 2 (unscaled) and 3 (double): the frame size
// times the split's side, scaled by the mode, centred in the window rectangle. False for any
// other size mode (fit to the window).
bool ZoomRect(uint32_t size_mode, uint32_t split, uint32_t frame_width, uint32_t frame_height,
              const CellRect& window, CellRect* out);

// The parts of the window rectangle that a zoomed picture leaves uncovered: up to four bands
// (above, below, left, right; none where the picture reaches or passes the window's edge).
// Returns the number written to out.
int32_t ZoomMargins(const CellRect& window, const CellRect& picture, CellRect out[4]);

// Cells that one overlay pass covers on a canvas laid out as grid: a channel is covered when its
// bit in mask equals want_bit_set. Grid 1 decides by the selected channel for the whole canvas;
// grids 4, 8 (3 x 3), 9, 16 go through every cell row by row. Returns the number of rectangles
// written to out (at most 16); nothing outside live mode.
int32_t OverlayCells(uint32_t grid, int32_t selected_channel, uint32_t mask, bool want_bit_set,
                     uint32_t operation_mode, CellRect out[kMaxChannels]);

}  // namespace vesmira
