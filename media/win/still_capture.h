// Still pictures of the presented view and snapshots of one channel. CStillCapture keeps the
// capture file name between the host's Capture call and the window thread's WM_CAPTURE handler,
// which saves the whole compose surface (cells and on-screen display) as a BMP file. GetSnapshot
// copies one channel's latest picture, at the decoded size, into a host buffer as bottom-up rows.
#pragma once

#include <windows.h>

#include <cstdint>

#include "media/win/ddraw_x.h"

namespace vesmira {

constexpr int kCaptureFileNameChars = 260;

// Asks for a file name into name (chars wide characters, preset by the caller); false when the
// user cancelled. The product asks with the common save dialog; tests put their own in.
using SaveFileNameAsker = bool (*)(HWND owner, wchar_t* name, int chars, void* context);

class CStillCapture {
 public:
  CStillCapture();
  // The host's Capture: null does nothing (false); any other name, cut to 259 characters, becomes
  // the capture file name (an empty one means "ask with the save dialog") and the caller posts
  // WM_CAPTURE (true). Without replace_existing the capture writes only a file that does not
  // exist yet (a name chosen in the save dialog is the user's choice and may replace one).
  bool SetCaptureFileName(const wchar_t* name, bool replace_existing = true);
  const wchar_t* CaptureFileName() const { return capture_file_name_; }

  // The WM_CAPTURE handler: writes the compose surface to the capture file name (its folders
  // made first) or to the name chosen in the save dialog. 1 when it stopped early (dialog
  // cancelled, no compose surface), 0 otherwise; a file that cannot be written is not reported.
  LRESULT CaptureToBitmap(HWND owner, CDDrawX* renderer);

  void SetSaveFileNameAsker(SaveFileNameAsker asker, void* context);
  // The common save dialog with the capture filter and title.
  static bool AskWithSaveDialog(HWND owner, wchar_t* name, int chars, void* context);

 private:
  wchar_t capture_file_name_[kCaptureFileNameChars] = {};
  bool replace_existing_ = true;
  SaveFileNameAsker asker_;
  void* asker_context_ = nullptr;
};

// The host's GetSnapshot. buffer must hold FrameHeight x FrameWidth x bytes-per-pixel bytes (the
// host learns the size from an earlier call). width, height and bpp receive the picture size
// and DisplayDepth; result 0 when the buffer was filled, -1 otherwise (no picture, a channel
// without a mosaic cell, a surface that could not be read). Any out pointer may be null.
void GetSnapshot(CDDrawX* renderer, int32_t channel, uint8_t* buffer, int32_t* width, int32_t* height, int32_t* bpp,
                 int32_t* result);

}  // namespace vesmira
