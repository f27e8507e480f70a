// Where the on-screen display draws on the 800 x 640 compose canvas. Its cells end where the next
// begins, and the last column and row reach 800 and 640 (unlike the picture cells of split 9).
#pragma once

#include <cstdint>

#include "media/core/cell_geometry.h"

namespace vesmira {

constexpr int32_t kOsdFontHeight = 16;

struct OsdPoint {
  int32_t x, y;
};

// The channel's cell in the view: split 1 the whole canvas for the selected channel; split 4, 9,
// 16 channels below the split. False for others.
bool OsdCellRect(uint32_t split, int32_t selected_channel, int32_t channel, CellRect* out);

// Grid lines inside the border: vertical at x[i], horizontal at y[i]; returns how many of each.
int32_t OsdGridLines(uint32_t split, int32_t x[3], int32_t y[3]);

// Top-left of the channel's title and of its channel text.
bool OsdTitlePosition(uint32_t split, int32_t selected_channel, int32_t channel, OsdPoint* out);
bool OsdTextPosition(uint32_t split, int32_t selected_channel, int32_t channel, OsdPoint* out);

// Baseline centres of the status letters 1-3 and of "V-Loss". has_letter1 is false in split 16,
// where letter 1 is never drawn.
struct OsdLetterPositions {
  OsdPoint letter[3];
  OsdPoint video_loss;
  bool has_letter1;
};
bool OsdLetterLayout(uint32_t split, int32_t selected_channel, int32_t channel, OsdLetterPositions* out);

}  // namespace vesmira
