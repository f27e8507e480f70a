/*
 * Maps a point to a cell index counted row by row, from 0 at the top left.
 */
#include "control/object/split_hit_test.h"

namespace vesmira {

SplitHit HitTestSplit(uint32_t split, int32_t width, int32_t height, int32_t x, int32_t y) {
  int n = 0;
  if (split == 4) n = 2;
  else if (split == 9) n = 3;
  else if (split == 16) n = 4;
  if (n == 0) return {false, -1};
  const int32_t sx = width / n, sy = height / n;
  for (int i = 0; i < n * n; ++i) {
    const int r = i / n, c = i % n;
    const int32_t left = c * sx, top = r * sy;
    // The last column takes the division remainder: width 100 in split 9 gives 0-32, 33-65 and
    // 66-99.
    const int32_t right = (c == n - 1) ? width : (c + 1) * sx;
    const int32_t bottom = (r == n - 1) ? height : (r + 1) * sy;
    if (x >= left && x < right && y >= top && y < bottom) return {true, i};
  }
  return {true, -1};
}

}  // namespace vesmira
