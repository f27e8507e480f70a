// The cell grid of the control window in split views 4, 9 and 16: which channel a point hits.
// Portable: no windows.h.
#pragma once
#include <cstdint>

namespace vesmira {

struct SplitHit {
  bool grid;    // the split has a grid (4, 9, 16): the caller's HitTest answers TRUE
  int channel;  // the cell that holds the point, or -1
};

// width and height are the right and bottom of the client rectangle (left and top 0). Cells
// are cut with steps width / n and height / n; the last column and row reach to the edges;
// a cell holds its left and top edges, not its right and bottom ones.
SplitHit HitTestSplit(uint32_t split, int32_t width, int32_t height, int32_t x, int32_t y);

}  // namespace vesmira
