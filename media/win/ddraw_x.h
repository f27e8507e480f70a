// CDDrawX: the control's DirectDraw renderer. Two 800 x 640 off-screen canvases: the mosaic holds
// the latest picture of every channel in the MosaicLayout grid, the compose surface what is shown
// (the cells of the Split view with the on-screen display over them). Decode threads hand their
// pictures, already in the display colour format, to DrawFrame; the window thread presents again
// when the view changes.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <atomic>
#include <cstdint>

#include "com/critical_section.h"

namespace vesmira {

constexpr int kOsdTextChars = 30;
constexpr int kTitleChars = 20;
constexpr int kFlagLetters = 3;

class CDDrawX {
 public:
  CDDrawX();
  virtual ~CDDrawX();
  CDDrawX(const CDDrawX&) = delete;
  CDDrawX& operator=(const CDDrawX&) = delete;

  HRESULT Init(HWND window);
  HRESULT CreateFrameSurfaces(HWND window, uint32_t width, uint32_t height, uint32_t standard);
  void ReleaseSurfaces();
  // pixels: height rows of width pixels in the display colour format, top row first. Without
  // present the picture only goes into the canvases, for a later Present to bring to the window.
  HRESULT DrawFrame(int32_t channel, uint32_t width, uint32_t height, const uint8_t* pixels, bool present = true);
  HRESULT Present(BOOL recompose);
  // What a decode thread does with a decoded picture: nothing unless the display path accepts its
  // size; on a new size the frame surfaces are made anew for it (with its video standard and crop
  // mode, and the mosaic grid for the recorder's channel count rounded up to 1, 4, 9 or 16); then
  // DrawFrame. E_INVALIDARG for a size that is not shown.
  HRESULT ShowDecodedPicture(HWND window, int32_t channel, int32_t width, int32_t height, int32_t channel_count,
                             const uint8_t* pixels, bool present = true);
  HRESULT Refresh();
  HRESULT Repaint();
  HRESULT Clear();
  // The channels of the latest live request. In live mode DrawFrame draws no other channel: frames
  // the recorder sent before it took the request in still arrive after the canvases were cleared,
  // and would leave a still picture of a channel that is no longer live. Under the renderer lock,
  // so no picture of a dropped channel is drawn once this returns.
  void SetLiveChannelMask(uint32_t mask);
  HRESULT UpdateWindowRect();
  BOOL SetExternalTarget(HWND window, IDirectDrawSurface7* primary);
  void ClearExternalTarget();
  // Makes the primary surface and its clipper for the render window anew. Under wine a primary
  // surface made later from the same DirectDraw object (the full-screen window's) takes the
  // screen from the first one for good; a new one takes it back.
  HRESULT RenewPrimarySurface();
  IDirectDrawSurface7* GetComposeSurface();
  IDirectDrawSurface7* GetSnapshotSurface();
  IDirectDrawSurface7* GetMosaicSurface();
  // The renderer's DirectDraw object (not add-referenced). A full-screen window whose primary
  // surface comes from this object can receive blits from the canvases; one of another object
  // cannot under wine.
  IDirectDraw7* GetDirectDraw();
  RECT WindowRect();

  // Cell geometry on the current Split and MosaicLayout; FALSE (out untouched) where no cell exists.
  BOOL CellRectBySplit(RECT* out, int32_t channel);
  BOOL CellRectByLayout(RECT* out, int32_t channel);
  BOOL GridCellRect(RECT* out, int32_t row, int32_t column);
  BOOL LayoutCellRect(RECT* out, int32_t row, int32_t column);

  void DrawLogoOverlays(IDirectDrawSurface7* target, uint32_t grid);
  void DrawNoCameraOverlays(IDirectDrawSurface7* target, uint32_t grid);

  HRESULT LoadBitmapSurface(IDirectDrawSurface7** out, LPCWSTR name, int32_t cx, int32_t cy);
  HRESULT CreateOffscreenSurface(IDirectDrawSurface7** out, DWORD width, DWORD height);
  HRESULT CopyBitmapToSurface(IDirectDrawSurface7* surface, HBITMAP bitmap);

  // The renderer lock, which stills and snapshots hold around their surface work.
  CCriticalSection& RendererLock() { return lock_; }

  // On-screen texts, copied in and out under their own lock so that no half-written text is drawn.
  // Writes are bounded: texts 29 characters, titles 19, each flag entry one letter.
  void SetOsdChannelText(int32_t channel, const wchar_t* text);
  // The channel's text followed by "[AVI-backup]" (a live backup is being written).
  void MarkOsdChannelBackup(int32_t channel);
  void SetAllOsdChannelTexts(const wchar_t* text);
  void SetChannelTitle(int32_t channel, const wchar_t* title);
  void SetOsdFlagLetters(int32_t channel, const wchar_t letters[kFlagLetters]);
  void GetOsdChannelText(int32_t channel, wchar_t out[kOsdTextChars]);
  void GetChannelTitle(int32_t channel, wchar_t out[kTitleChars]);

  // View members that other parts of the control write directly, from several threads.
  std::atomic<uint32_t> Split{16};
  std::atomic<uint32_t> PreviousSplit{16};
  std::atomic<uint32_t> MosaicLayout{16};
  std::atomic<int32_t> LastDrawnChannel{0};
  std::atomic<uint32_t> VideoStandard{0};
  std::atomic<int32_t> CropMode{-1};
  std::atomic<uint32_t> SizeMode{4};
  std::atomic<int32_t> SelectedChannel{0};
  std::atomic<uint32_t> LogoChannelMask{0};
  std::atomic<uint32_t> PresentChannelMask{0};
  std::atomic<uint32_t> OperationMode{0};
  // Set by Init from the primary surface: 15, 16, 24 or 32.
  std::atomic<uint32_t> DisplayDepth{32};
  std::atomic<uint32_t> FrameWidth{0};
  std::atomic<uint32_t> FrameHeight{0};

 private:
  // Every channel until the first live request.
  uint32_t live_channel_mask_ = 0xFFFFFFFFu;
  struct OsdSnapshot;
  HRESULT PresentOnce(BOOL recompose);
  // Blacks the window around a zoomed picture whenever its rectangle is new, so that nothing of
  // an earlier, larger presentation stays around it.
  void ClearAroundZoom(const RECT& dest);
  void Recompose();
  void DrawOverlays(IDirectDrawSurface7* target, uint32_t grid, uint32_t mask, bool want_bit_set,
                    IDirectDrawSurface7* picture);
  void DrawOnScreenDisplay(HDC dc);
  bool FrameSurfacesReady() const;
  static HRESULT FillBlack(IDirectDrawSurface7* surface);

  CCriticalSection lock_;
  CCriticalSection text_lock_;
  RECT WindowRect_ = {};
  HWND render_window_ = nullptr;
  IDirectDraw7* ddraw_ = nullptr;
  IDirectDrawSurface7* primary_ = nullptr;
  IDirectDrawSurface7* compose_ = nullptr;
  IDirectDrawSurface7* mosaic_ = nullptr;
  IDirectDrawSurface7* no_camera_ = nullptr;
  IDirectDrawSurface7* frame_ = nullptr;
  IDirectDrawSurface7* snapshot_ = nullptr;
  IDirectDrawSurface7* logo_ = nullptr;
  HFONT font_ = nullptr;
  wchar_t osd_channel_texts_[16][kOsdTextChars] = {};
  wchar_t osd_flag_letters_[16][kFlagLetters][2] = {};
  wchar_t channel_titles_[16][kTitleChars] = {};
  wchar_t title_format_[kTitleChars] = {};
  COLORREF title_colour_ = RGB(255, 255, 255);
  COLORREF selected_title_colour_ = RGB(255, 0, 0);
  HWND external_window_ = nullptr;
  IDirectDrawSurface7* external_surface_ = nullptr;
  // The window rectangle and picture rectangle of the last zoomed presentation; empty after any
  // other presentation or a clear.
  RECT zoom_window_ = {};
  RECT zoom_dest_ = {};
};

}  // namespace vesmira
