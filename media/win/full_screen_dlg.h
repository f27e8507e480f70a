// CFullScreenDlg: the modeless dialog (template 210) that covers the screen and receives the
// renderer's presentation in place of the control window while it is attached. Clicks select a
// channel, double clicks switch between the split view and one channel, and both are reported
// to the parent (the control window). Esc or Enter, or closing, detach the renderer and hide the
// window; the control destroys it.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstdint>

#include "media/win/ddraw_x.h"

namespace vesmira {

constexpr int kFullScreenDialog = 210;

class CFullScreenDlg {
 public:
  explicit CFullScreenDlg(HWND parent);
  // Destroys the window when it still exists.
  virtual ~CFullScreenDlg();
  CFullScreenDlg(const CFullScreenDlg&) = delete;
  CFullScreenDlg& operator=(const CFullScreenDlg&) = delete;

  // What the control does on WM_FULLSCREEN, after deleting any older window: creates the window
  // over the whole screen, attaches renderer and presents with recomposition. Null when the
  // window cannot be created.
  static CFullScreenDlg* Open(HWND parent, CDDrawX* renderer);

  // Creates the window from template 210. The primary surface is made on ddraw when it is given
  // (the renderer's object: blits reach it from the renderer's canvases), else on an object of
  // the window's own.
  BOOL Create(IDirectDraw7* ddraw);
  void AttachRenderer(CDDrawX* renderer);
  // Selects the channel under the client point; FALSE without a renderer or outside splits 4, 9, 16.
  BOOL HitTest(POINT point);
  // Esc or Enter ends the full-screen view. For hosts whose message loop routes keys through it;
  // the window also ends on those keys when it has the focus itself. FALSE: the message goes on.
  BOOL PreTranslateMessage(MSG* msg);

  HWND Window() const { return window_; }
  IDirectDrawSurface7* PrimarySurface() const { return primary_; }
  CDDrawX* Renderer() const { return renderer_; }

  // The cell of a k x k grid (k = 2, 3, 4 for splits 4, 9, 16) over a client area of width x
  // height that holds (x, y): edges at multiples of width / k, the last reaching width (rows
  // likewise). -1 when no cell holds the point; -2 for any other split.
  static int32_t CellAt(uint32_t split, int32_t width, int32_t height, int32_t x, int32_t y);

 private:
  static bool IsEndKey(WPARAM key);
  static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  BOOL OnInitDialog();
  void OnDestroy();
  void OnClose();
  void OnPaint();
  void OnLButtonDown(POINT point);
  void OnLButtonDblClk(POINT point);
  // Detaches the renderer and releases the DirectDraw side.
  void Detach();
  // Esc, Enter: detached, hidden; the control window shows the view again.
  void End();

  HWND parent_;
  HWND window_ = nullptr;
  IDirectDraw7* ddraw_ = nullptr;
  IDirectDrawSurface7* primary_ = nullptr;
  DDSURFACEDESC2 surface_desc_ = {};
  CDDrawX* renderer_ = nullptr;
  IDirectDraw7* shared_ddraw_ = nullptr;  // during Create only
};

}  // namespace vesmira
