// CDDrawX's on-screen display: grid, selection frame, titles, channel texts, the full-screen hint
// and the status letters, drawn with GDI on the compose surface during each presentation.
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "media/core/osd_layout.h"
#include "media/win/ddraw_x.h"

namespace vesmira {

namespace {

// Copies at most chars - 1 characters and always terminates, so chars must be at least 1. A null
// source gives an empty text; a 40-character source into a 30-character array keeps its first 29.
void BoundedCopy(wchar_t* dst, size_t chars, const wchar_t* src) {
  size_t n = 0;
  if (src)
    while (n + 1 < chars && src[n] != 0) dst[n] = src[n], ++n;
  dst[n] = 0;
}

// The fifth point repeats the first to close the outline. Unlike Rectangle, Polyline does not fill
// the inside, so the picture stays visible.
void Polyline5(HDC dc, int32_t l, int32_t t, int32_t r, int32_t b) {
  const POINT p[5] = {{l, t}, {r, t}, {r, b}, {l, b}, {l, t}};
  Polyline(dc, p, 5);
}

// LineTo leaves out its end point, which is why callers pass the full canvas width or height to
// reach the last pixel.
void Line(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  MoveToEx(dc, x0, y0, nullptr);
  LineTo(dc, x1, y1);
}

}  // namespace

void CDDrawX::SetOsdChannelText(int32_t channel, const wchar_t* text) {
  if (channel < 0 || channel >= 16) return;
  CCritSecLock guard(text_lock_);
  BoundedCopy(osd_channel_texts_[channel], kOsdTextChars, text);
}

// "LIVE" becomes "LIVE[AVI-backup]". A second call appends the suffix again, up to 29 characters,
// so the text should be set anew before each mark.
void CDDrawX::MarkOsdChannelBackup(int32_t channel) {
  if (channel < 0 || channel >= 16) return;
  CCritSecLock guard(text_lock_);
  wchar_t text[kOsdTextChars];
  // Formatted into a temporary: the text is its own argument.
  _snwprintf(text, kOsdTextChars - 1, L"%s[AVI-backup]", osd_channel_texts_[channel]);
  text[kOsdTextChars - 1] = 0;
  std::memcpy(osd_channel_texts_[channel], text, sizeof text);
}

void CDDrawX::SetAllOsdChannelTexts(const wchar_t* text) {
  CCritSecLock guard(text_lock_);
  for (auto& t : osd_channel_texts_) BoundedCopy(t, kOsdTextChars, text);
}

void CDDrawX::SetChannelTitle(int32_t channel, const wchar_t* title) {
  if (channel < 0 || channel >= 16) return;
  CCritSecLock guard(text_lock_);
  BoundedCopy(channel_titles_[channel], kTitleChars, title);
}

// Each letter is kept as a one-character string; a zero entry becomes an empty one and draws
// nothing. An 'L' in the first entry stands for video loss in DrawOnScreenDisplay.
void CDDrawX::SetOsdFlagLetters(int32_t channel, const wchar_t letters[kFlagLetters]) {
  if (channel < 0 || channel >= 16 || letters == nullptr) return;
  CCritSecLock guard(text_lock_);
  for (int i = 0; i < kFlagLetters; ++i) {
    osd_flag_letters_[channel][i][0] = letters[i];
    osd_flag_letters_[channel][i][1] = 0;
  }
}

// A channel out of range yields an empty text, so the buffer is filled either way.
void CDDrawX::GetOsdChannelText(int32_t channel, wchar_t out[kOsdTextChars]) {
  CCritSecLock guard(text_lock_);
  BoundedCopy(out, kOsdTextChars, channel >= 0 && channel < 16 ? osd_channel_texts_[channel] : L"");
}

void CDDrawX::GetChannelTitle(int32_t channel, wchar_t out[kTitleChars]) {
  CCritSecLock guard(text_lock_);
  BoundedCopy(out, kTitleChars, channel >= 0 && channel < 16 ? channel_titles_[channel] : L"");
}

// Called by PresentOnce with the renderer lock held. The texts are copied first so that setters on
// other threads do not wait for the GDI calls. The text lock is taken inside the renderer lock;
// code that holds the text lock must not take the renderer lock.
void CDDrawX::DrawOnScreenDisplay(HDC dc) {
  wchar_t texts[16][kOsdTextChars];
  wchar_t letters[16][kFlagLetters][2];
  wchar_t titles[16][kTitleChars];
  {
    CCritSecLock guard(text_lock_);
    std::memcpy(texts, osd_channel_texts_, sizeof texts);
    std::memcpy(letters, osd_flag_letters_, sizeof letters);
    std::memcpy(titles, channel_titles_, sizeof titles);
  }
  // Each view member is read once, so a change by another thread cannot alter the split halfway
  // through the drawing.
  const uint32_t split = Split, standard = VideoStandard;
  const int32_t selected = SelectedChannel, crop = CropMode, last = LastDrawnChannel;
  const bool shown = standard == 1 || standard == 2;
  // A split other than 1, 4, 9 or 16 gives no cells, hence no titles, texts or letters.
  const int32_t cells = split == 1 ? 1 : (split == 4 || split == 9 || split == 16 ? static_cast<int32_t>(split) : 0);
  auto channel_of = [&](int32_t i) { return split == 1 ? selected : i; };
  SetBkMode(dc, TRANSPARENT);

  if (standard != 0 && crop != -1) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, pen);
    // The outline ends one pixel short of the canvas size, on the last visible column and row.
    Polyline5(dc, 0, 0, kCanvasWidth - 1, kCanvasHeight - 1);
    int32_t xs[3], ys[3];
    const int32_t n = OsdGridLines(split, xs, ys);
    for (int32_t i = 0; i < n; ++i) {
      Line(dc, xs[i], 0, xs[i], kCanvasHeight);
      Line(dc, 0, ys[i], kCanvasWidth, ys[i]);
    }
    // A pen still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(pen);
  }

  CellRect cell;
  if (selected >= 0 && split != 1 && OsdCellRect(split, selected, selected, &cell)) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, pen);
    // Set 5 pixels in from the cell's edges, clear of the grid lines.
    Polyline5(dc, cell.left + 5, cell.top + 5, cell.right - 5, cell.bottom - 5);
    SelectObject(dc, old);
    DeleteObject(pen);
  }

  if (shown) {
    HGDIOBJ old_font = font_ ? SelectObject(dc, font_) : nullptr;
    SetTextAlign(dc, TA_TOP | TA_LEFT);
    for (int32_t i = 0; i < cells; ++i) {
      const int32_t ch = channel_of(i);
      OsdPoint p;
      if (!OsdTitlePosition(split, selected, ch, &p)) continue;
      // Yellow in a single view; in a grid the selected channel is red and the others white.
      SetTextColor(dc, split == 1 ? RGB(255, 255, 0) : (ch == selected ? selected_title_colour_ : title_colour_));
      TextOutW(dc, p.x, p.y, titles[ch], static_cast<int>(wcslen(titles[ch])));
    }
    if (old_font) SelectObject(dc, old_font);
    SetTextColor(dc, RGB(0, 0, 255));
    for (int32_t i = 0; i < cells; ++i) {
      const int32_t ch = channel_of(i);
      OsdPoint p;
      // On video loss the channel text is left out; the letters block below has the "V-Loss" mark
      // for that cell.
      if (!OsdTextPosition(split, selected, ch, &p) || letters[ch][0][0] == L'L') continue;
      TextOutW(dc, p.x, p.y, texts[ch], static_cast<int>(wcslen(texts[ch])));
    }
  }

  if (standard != 0 && crop != -1) {
    RECT client = {};
    // Full screen is recognised by a client area exactly as large as the primary screen.
    if (render_window_ && GetClientRect(render_window_, &client) &&
        client.right - client.left == GetSystemMetrics(SM_CXSCREEN) &&
        client.bottom - client.top == GetSystemMetrics(SM_CYSCREEN)) {
      HGDIOBJ old_font = font_ ? SelectObject(dc, font_) : nullptr;
      RECT hint = {-1, kCanvasHeight - 3 * kOsdFontHeight, kCanvasWidth - 1, kCanvasHeight};
      SetTextColor(dc, RGB(255, 255, 0));
      DrawTextW(dc, L"Press ESC to Return", -1, &hint, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
      if (old_font) SelectObject(dc, old_font);
    }
  }

  // The text of the last drawn channel decides for all cells, and it must be exactly "LIVE".
  if (shown && last >= 0 && last < 16 && wcscmp(texts[last], L"LIVE") == 0) {
    SetTextAlign(dc, TA_CENTER | TA_BASELINE);
    for (int32_t i = 0; i < cells; ++i) {
      const int32_t ch = channel_of(i);
      OsdLetterPositions pos;
      if (!OsdLetterLayout(split, selected, ch, &pos)) continue;
      // The first entry has two uses: 'L' draws the green mark, any other letter is drawn red
      // where the layout has room. The other two are drawn regardless, so 'L', 'M', 0 gives
      // "V-Loss" and a red M.
      if (letters[ch][0][0] == L'L') {
        SetTextColor(dc, RGB(0, 255, 0));
        TextOutW(dc, pos.video_loss.x, pos.video_loss.y, L"V-Loss", 6);
      } else if (pos.has_letter1 && letters[ch][0][0] != 0) {
        SetTextColor(dc, RGB(255, 0, 0));
        TextOutW(dc, pos.letter[0].x, pos.letter[0].y, letters[ch][0], 1);
      }
      // Set again because the video loss branch may have left the colour green.
      SetTextColor(dc, RGB(255, 0, 0));
      for (int k = 1; k < kFlagLetters; ++k)
        if (letters[ch][k][0] != 0) TextOutW(dc, pos.letter[k].x, pos.letter[k].y, letters[ch][k], 1);
    }
    SetTextAlign(dc, TA_TOP | TA_LEFT);
  }
}

}  // namespace vesmira
