/*
 * Runs a screen-sized dialog window whose DirectDraw primary surface becomes the renderer's output
 * target. Open creates the window, and OnInitDialog builds the surface inside that call, so it is
 * ready when AttachRenderer hands it over and the first Present runs. DialogProc then turns clicks
 * into changes of the renderer's SelectedChannel and Split and passes them on to the parent. End,
 * OnClose, OnDestroy and the destructor meet in Detach. The renderer is borrowed and must outlive
 * the attachment.
 */
#include "media/win/full_screen_dlg.h"

#include <windowsx.h>

#include <cstring>

#include "control/core/private_messages.h"

namespace vesmira {

namespace {

// Looks the module up by this function's own address, so the dialog template is found inside a DLL
// too, where GetModuleHandle(nullptr) would name the host's executable.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

POINT PointOf(LPARAM lparam) { return POINT{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)}; }

}  // namespace

CFullScreenDlg::CFullScreenDlg(HWND parent) : parent_(parent) {
  std::memset(&surface_desc_, 0, sizeof surface_desc_);
  surface_desc_.dwSize = sizeof surface_desc_;
}

CFullScreenDlg::~CFullScreenDlg() {
  // DestroyWindow sends WM_DESTROY and WM_NCDESTROY before it returns, so OnDestroy has already
  // detached by then and the Detach below finds null pointers.
  if (window_) DestroyWindow(window_);
  Detach();
}

CFullScreenDlg* CFullScreenDlg::Open(HWND parent, CDDrawX* renderer) {
  auto* dialog = new CFullScreenDlg(parent);
  if (!dialog->Create(renderer ? renderer->GetDirectDraw() : nullptr)) {
    delete dialog;
    return nullptr;
  }
  if (renderer) {
    dialog->AttachRenderer(renderer);
    renderer->Present(TRUE);
  }
  return dialog;
}

BOOL CFullScreenDlg::Create(IDirectDraw7* ddraw) {
  if (window_) return FALSE;
  // CreateDialogParamW sends WM_INITDIALOG before it returns, so OnInitDialog reads this field
  // during the call and takes its own reference there.
  shared_ddraw_ = ddraw;
  HWND created = CreateDialogParamW(ThisModule(), MAKEINTRESOURCEW(kFullScreenDialog), parent_, &DialogProc,
                                    reinterpret_cast<LPARAM>(this));
  shared_ddraw_ = nullptr;
  return created != nullptr;
}

INT_PTR CALLBACK CFullScreenDlg::DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CFullScreenDlg*>(lparam);
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    self->window_ = window;
    return self->OnInitDialog();
  }
  auto* self = reinterpret_cast<CFullScreenDlg*>(GetWindowLongPtrW(window, DWLP_USER));
  if (self == nullptr) return FALSE;
  switch (message) {
    case WM_DESTROY:
      self->OnDestroy();
      return TRUE;
    case WM_NCDESTROY:
      SetWindowLongPtrW(window, DWLP_USER, 0);
      self->window_ = nullptr;
      return FALSE;
    case WM_CLOSE:
      self->OnClose();
      return TRUE;
    case WM_PAINT:
      self->OnPaint();
      return TRUE;
    case WM_ERASEBKGND:
      // The presentation covers the whole client area; erasing first would flash grey.
      return self->renderer_ != nullptr;
    case WM_LBUTTONDOWN:
      self->OnLButtonDown(PointOf(lparam));
      return FALSE;
    case WM_LBUTTONDBLCLK:
      self->OnLButtonDblClk(PointOf(lparam));
      return FALSE;
    case WM_KEYDOWN:
      if (!IsEndKey(wparam)) return FALSE;
      self->End();
      return TRUE;
    case WM_COMMAND:
      // Enter and Esc as the dialog manager delivers them when the host's loop runs it.
      if (LOWORD(wparam) == IDOK || LOWORD(wparam) == IDCANCEL) {
        self->End();
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

BOOL CFullScreenDlg::OnInitDialog() {
  SetWindowPos(window_, HWND_TOPMOST, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               SWP_SHOWWINDOW);
  if (shared_ddraw_) {
    // The renderer's object already has its cooperative level, for the control window; setting
    // it again for this window would take the screen away from the control window.
    ddraw_ = shared_ddraw_;
    ddraw_->AddRef();
  } else {
    if (FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw_), IID_IDirectDraw7, nullptr))) {
      ddraw_ = nullptr;
      // TRUE concerns keyboard focus, not success: the window stays open with primary_ null, and
      // AttachRenderer passes that null on.
      return TRUE;
    }
    DDSURFACEDESC2 mode;
    std::memset(&mode, 0, sizeof mode);
    mode.dwSize = sizeof mode;
    if (FAILED(ddraw_->GetDisplayMode(&mode)) || FAILED(ddraw_->SetCooperativeLevel(window_, DDSCL_NORMAL)))
      return TRUE;
  }
  surface_desc_.dwFlags = DDSD_CAPS;
  surface_desc_.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (FAILED(ddraw_->CreateSurface(&surface_desc_, &primary_, nullptr))) {
    primary_ = nullptr;
    return TRUE;
  }
  IDirectDrawClipper* clipper = nullptr;
  if (FAILED(ddraw_->CreateClipper(0, &clipper, nullptr))) return TRUE;
  // The clipper confines blits to the visible part of this window. The surface keeps its own
  // reference, so the local one can go.
  if (SUCCEEDED(clipper->SetHWnd(0, window_))) primary_->SetClipper(clipper);
  clipper->Release();
  return TRUE;
}

void CFullScreenDlg::AttachRenderer(CDDrawX* renderer) {
  renderer_ = renderer;
  if (renderer_) renderer_->SetExternalTarget(window_, primary_);
}

int32_t CFullScreenDlg::CellAt(uint32_t split, int32_t width, int32_t height, int32_t x, int32_t y) {
  int32_t k;
  switch (split) {
    case 4: k = 2; break;
    case 9: k = 3; break;
    case 16: k = 4; break;
    default: return -2;
  }
  for (int32_t row = 0; row < k; ++row) {
    // Integer division drops a remainder, which the last row and column take up. Split 9 on 100 x
    // 100 has edges 0, 33, 66, 100, so (99, 40) is row 1, column 2: cell 1 * 3 + 2 = 5.
    const int32_t top = row * (height / k), bottom = row == k - 1 ? height : (row + 1) * (height / k);
    if (y < top || y >= bottom) continue;
    for (int32_t column = 0; column < k; ++column) {
      const int32_t left = column * (width / k), right = column == k - 1 ? width : (column + 1) * (width / k);
      if (x >= left && x < right) return row * k + column;
    }
  }
  return -1;
}

BOOL CFullScreenDlg::HitTest(POINT point) {
  if (renderer_ == nullptr) return FALSE;
  RECT client = {};
  GetClientRect(window_, &client);
  const int32_t cell = CellAt(renderer_->Split, client.right, client.bottom, point.x, point.y);
  if (cell == -2) return FALSE;
  // A point in no cell (-1) keeps the old selection but still counts as a hit, so the callers go
  // on.
  if (cell >= 0) renderer_->SelectedChannel = cell;
  return TRUE;
}

void CFullScreenDlg::OnLButtonDown(POINT point) {
  if (renderer_ == nullptr || !HitTest(point)) return;
  renderer_->Present(TRUE);
  SendMessageW(parent_, WM_FULLSCREEN_CLICK, static_cast<WPARAM>(point.x), static_cast<LPARAM>(point.y));
}

void CFullScreenDlg::OnLButtonDblClk(POINT point) {
  if (renderer_ == nullptr) return;
  // At split 4 a double click stores 4 in PreviousSplit and goes to 1; the next one restores 4.
  // Where HitTest refuses, the split stays, but the parent is still told.
  if (renderer_->Split == 1) {
    renderer_->Split = renderer_->PreviousSplit.load();
  } else if (HitTest(point)) {
    renderer_->PreviousSplit = renderer_->Split.load();
    renderer_->Split = 1;
  }
  renderer_->Present(TRUE);
  SendMessageW(parent_, WM_FULLSCREEN_DBLCLICK, static_cast<WPARAM>(point.x), static_cast<LPARAM>(point.y));
}

bool CFullScreenDlg::IsEndKey(WPARAM key) { return key == VK_ESCAPE || key == VK_RETURN; }

BOOL CFullScreenDlg::PreTranslateMessage(MSG* msg) {
  if (msg == nullptr || window_ == nullptr || (msg->hwnd != window_ && !IsChild(window_, msg->hwnd))) return FALSE;
  if (msg->message == WM_KEYDOWN && IsEndKey(msg->wParam)) {
    End();
    return TRUE;
  }
  // The dialog's own keyboard handling, as for any modeless dialog.
  return IsDialogMessageW(window_, msg);
}

void CFullScreenDlg::OnPaint() {
  PAINTSTRUCT ps;
  // This empty pair validates the update region; without it Windows would keep sending WM_PAINT.
  BeginPaint(window_, &ps);
  EndPaint(window_, &ps);
  if (renderer_) renderer_->Repaint();
}

void CFullScreenDlg::Detach() {
  // The renderer is told to drop the target before the surface is released. The comparison with
  // its DirectDraw object needs ddraw_, so that is released last.
  if (renderer_) renderer_->ClearExternalTarget();
  if (primary_) {
    primary_->Release();
    primary_ = nullptr;
    if (renderer_ && ddraw_ == renderer_->GetDirectDraw()) renderer_->RenewPrimarySurface();
  }
  if (ddraw_) {
    ddraw_->Release();
    ddraw_ = nullptr;
  }
}

void CFullScreenDlg::End() {
  // Kept in a local because the field is cleared before Refresh, which waits until the window no
  // longer covers the screen.
  CDDrawX* renderer = renderer_;
  Detach();
  renderer_ = nullptr;
  if (window_) {
    EndDialog(window_, IDOK);
    ShowWindow(window_, SW_HIDE);
  }
  if (renderer) renderer->Refresh();
}

void CFullScreenDlg::OnClose() {
  CDDrawX* renderer = renderer_;
  Detach();
  renderer_ = nullptr;
  if (window_) ShowWindow(window_, SW_HIDE);
  if (renderer) renderer->Refresh();
}

void CFullScreenDlg::OnDestroy() {
  Detach();
  renderer_ = nullptr;
}

}  // namespace vesmira
