/*
 * Draws decoded pictures through DirectDraw in stages: DrawFrame copies the pixels into a frame
 * surface and stretches that into the channel's cell on both canvases, then Present blits the
 * compose canvas to the screen. Init has to succeed first, as it makes the DirectDraw object, the
 * primary surface and the canvases; CreateFrameSurfaces adds the surfaces that depend on the
 * picture size. Refresh rebuilds the compose canvas from the mosaic before presenting, while
 * Repaint presents it as it stands. Drawing and presenting run under lock_, which these methods
 * take again when they call each other, so it must be re-entrant.
 */
#include "media/win/ddraw_x.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "control/core/fast_copy.h"
#include "media/core/cell_geometry.h"
#include "media/core/display_format.h"
#include "media/core/picture_size.h"

namespace vesmira {

namespace {

constexpr int kLogoBitmap = 211;
constexpr int kNoCameraBitmap = 212;
constexpr int kTitleFormatString = 101;
// Presentation is retried while the blitter is busy, but not for ever.
constexpr int kMaxStillDrawingRetries = 1000;

// Nulling the pointer makes a second release harmless and lets later null tests tell what has to
// be made anew.
template <class T>
void ReleaseInto(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

RECT ToRect(const CellRect& c) { return RECT{c.left, c.top, c.right, c.bottom}; }
CellRect ToCell(const RECT& r) { return CellRect{r.left, r.top, r.right, r.bottom}; }

// The module that holds this code: the control DLL, whose resources hold the bitmaps and strings.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  // Looking up this function's own address finds the DLL even when the host program is another
  // module. The reference count is left alone, so the handle needs no FreeLibrary.
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

// DirectDraw refuses a descriptor whose dwSize is not set, so each one starts here, with all other
// fields zero.
DDSURFACEDESC2 EmptyDesc() {
  DDSURFACEDESC2 d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  return d;
}

}  // namespace

CDDrawX::CDDrawX() {
  font_ = CreateFontW(16, 0, 0, 0, 900, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Arial");
  // The fallback copies at most 19 characters; the zeroed member array supplies the terminator.
  if (LoadStringW(ThisModule(), kTitleFormatString, title_format_, kTitleChars) <= 0)
    wcsncpy(title_format_, L"CH %d", kTitleChars - 1);
  for (int ch = 0; ch < 16; ++ch) {
    wchar_t title[kTitleChars];
    // The format is this module's own resource, never a host text.
    _snwprintf(title, kTitleChars - 1, title_format_, ch + 1);
    // _snwprintf writes no terminator when the text fills the whole count, so the last place is
    // set by hand.
    title[kTitleChars - 1] = 0;
    std::memcpy(channel_titles_[ch], title, sizeof title);
  }
}

// Surfaces are released before the DirectDraw object that made them, and the cooperative level is
// reset while that object still exists. The external surface is left alone, because
// SetExternalTarget takes no reference to it.
CDDrawX::~CDDrawX() {
  ReleaseSurfaces();
  if (font_) DeleteObject(font_);
  ReleaseInto(logo_);
  ReleaseInto(no_camera_);
  ReleaseInto(mosaic_);
  ReleaseInto(compose_);
  ReleaseInto(primary_);
  if (ddraw_) {
    ddraw_->SetCooperativeLevel(render_window_, DDSCL_NORMAL);
    ReleaseInto(ddraw_);
  }
}

// May be called again: objects that already exist are kept and only null ones are made, while the
// clipper is made anew for the given window. A failure releases the frame surfaces but keeps the
// rest for the next attempt.
HRESULT CDDrawX::Init(HWND window) {
  CCritSecLock guard(lock_);
  LogoChannelMask = 0;
  PresentChannelMask = 0;
  auto fail = [&] {
    ReleaseSurfaces();
    return E_FAIL;
  };
  if (ddraw_ == nullptr &&
      FAILED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&ddraw_), IID_IDirectDraw7, nullptr)))
    return ddraw_ = nullptr, fail();
  DDSURFACEDESC2 mode = EmptyDesc();
  if (FAILED(ddraw_->GetDisplayMode(&mode))) return fail();
  if (FAILED(ddraw_->SetCooperativeLevel(window, DDSCL_NORMAL))) return fail();
  render_window_ = window;

  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  if (primary_ == nullptr && FAILED(ddraw_->CreateSurface(&desc, &primary_, nullptr))) return primary_ = nullptr, fail();
  desc = EmptyDesc();
  // The depth found here decides how many bytes per pixel DrawFrame reads from its callers. The
  // green mask is needed too, since a bit count of 16 alone cannot tell 5-5-5 from 5-6-5.
  if (FAILED(primary_->GetSurfaceDesc(&desc))) return fail();
  DisplayDepth = static_cast<uint32_t>(
      DisplayDepthFromPixelFormat(desc.ddpfPixelFormat.dwRGBBitCount, desc.ddpfPixelFormat.dwGBitMask));

  DDSURFACEDESC2 canvas = EmptyDesc();
  canvas.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  canvas.dwWidth = kCanvasWidth;
  canvas.dwHeight = kCanvasHeight;
  canvas.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
  for (IDirectDrawSurface7** s : {&compose_, &mosaic_}) {
    if (*s != nullptr) continue;
    // Set again for each canvas, because the fallback for the first may have dropped the 3D flag.
    canvas.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    if (FAILED(ddraw_->CreateSurface(&canvas, s, nullptr))) {
      // Drivers without 3D support still offer plain off-screen memory.
      canvas.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
      if (FAILED(ddraw_->CreateSurface(&canvas, s, nullptr))) return *s = nullptr, fail();
    }
  }
  if (logo_ == nullptr && FAILED(LoadBitmapSurface(&logo_, MAKEINTRESOURCEW(kLogoBitmap), 174, 166))) return fail();
  if (no_camera_ == nullptr && FAILED(LoadBitmapSurface(&no_camera_, MAKEINTRESOURCEW(kNoCameraBitmap), 200, 150)))
    return fail();

  IDirectDrawClipper* clipper = nullptr;
  if (FAILED(ddraw_->CreateClipper(0, &clipper, nullptr))) return fail();
  HRESULT hr = clipper->SetHWnd(0, window);
  if (SUCCEEDED(hr)) hr = primary_->SetClipper(clipper);
  // The primary surface holds its own reference once SetClipper succeeds, so the local one is
  // given up on success and failure alike.
  clipper->Release();
  return FAILED(hr) ? fail() : S_OK;
}

HRESULT CDDrawX::LoadBitmapSurface(IDirectDrawSurface7** out, LPCWSTR name, int32_t cx, int32_t cy) {
  if (ddraw_ == nullptr || name == nullptr || out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(ThisModule(), name, IMAGE_BITMAP, cx, cy, LR_CREATEDIBSECTION));
  // A file of that name serves as well; a resource number is no file name (and no pointer).
  if (bitmap == nullptr && !IS_INTRESOURCE(name))
    bitmap = static_cast<HBITMAP>(LoadImageW(nullptr, name, IMAGE_BITMAP, cx, cy, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
  if (bitmap == nullptr) return E_FAIL;
  BITMAP info = {};
  GetObjectW(bitmap, sizeof info, &info);
  HRESULT hr = CreateOffscreenSurface(out, info.bmWidth, info.bmHeight);
  if (SUCCEEDED(hr)) hr = CopyBitmapToSurface(*out, bitmap);
  // A surface that could not be filled is not handed out: past the argument check, *out is either
  // a complete surface or null.
  if (FAILED(hr)) ReleaseInto(*out);
  DeleteObject(bitmap);
  return hr;
}

HRESULT CDDrawX::CreateOffscreenSurface(IDirectDrawSurface7** out, DWORD width, DWORD height) {
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = width;
  desc.dwHeight = height;
  HRESULT hr = ddraw_->CreateSurface(&desc, out, nullptr);
  if (FAILED(hr)) *out = nullptr;
  return hr;
}

HRESULT CDDrawX::CopyBitmapToSurface(IDirectDrawSurface7* surface, HBITMAP bitmap) {
  if (surface == nullptr || bitmap == nullptr) return E_FAIL;
  // A lost surface gets its memory back here. Its old contents do not matter, because the stretch
  // below covers all of it.
  surface->Restore();
  DDSURFACEDESC2 desc = EmptyDesc();
  if (FAILED(surface->GetSurfaceDesc(&desc))) return E_FAIL;
  if (desc.ddpfPixelFormat.dwFlags & DDPF_FOURCC) return E_NOTIMPL;
  BITMAP info = {};
  GetObjectW(bitmap, sizeof info, &info);
  HDC memory = CreateCompatibleDC(nullptr);
  if (memory == nullptr) return E_FAIL;
  HGDIOBJ old = SelectObject(memory, bitmap);
  HDC dc = nullptr;
  HRESULT hr = surface->GetDC(&dc);
  if (SUCCEEDED(hr)) {
    StretchBlt(dc, 0, 0, desc.dwWidth, desc.dwHeight, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    surface->ReleaseDC(dc);
  }
  // The bitmap has to leave the memory context before the context is deleted; GDI will not delete
  // a bitmap that is still selected, and LoadBitmapSurface deletes it next.
  SelectObject(memory, old);
  DeleteDC(memory);
  return hr;
}

// Drops only what depends on the picture size; canvases and bitmaps stay. The zero sizes make the
// next ShowDecodedPicture see a new size and create the surfaces again.
void CDDrawX::ReleaseSurfaces() {
  CCritSecLock guard(lock_);
  ReleaseInto(frame_);
  ReleaseInto(snapshot_);
  FrameWidth = 0;
  FrameHeight = 0;
}

HRESULT CDDrawX::FillBlack(IDirectDrawSurface7* surface) {
  if (surface == nullptr) return E_POINTER;
  DDBLTFX fx;
  std::memset(&fx, 0, sizeof fx);
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 0;
  return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Needs a successful Init and sizes from 1 to 4096. The old frame surfaces are released before
// these checks, so they are gone even when the call fails.
HRESULT CDDrawX::CreateFrameSurfaces(HWND window, uint32_t width, uint32_t height, uint32_t standard) {
  ReleaseSurfaces();
  CCritSecLock guard(lock_);
  if (ddraw_ == nullptr || compose_ == nullptr || width == 0 || height == 0 || width > 4096 || height > 4096)
    return E_FAIL;
  DDSURFACEDESC2 desc = EmptyDesc();
  if (FAILED(compose_->GetSurfaceDesc(&desc))) return E_FAIL;
  // Same pixel format and caps as the canvas; only the size differs.
  desc.dwFlags &= DDSD_CAPS | DDSD_PIXELFORMAT;
  desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = width;
  desc.dwHeight = height;
  render_window_ = window;
  SetRectEmpty(&zoom_dest_);  // the window may have been painted over since the last picture
  FrameWidth = width;
  FrameHeight = height;
  VideoStandard = standard;
  // If only the second surface fails, the first is released with it and the sizes return to 0, so
  // the pair exists together or not at all.
  if (FAILED(ddraw_->CreateSurface(&desc, &frame_, nullptr)) || FAILED(ddraw_->CreateSurface(&desc, &snapshot_, nullptr))) {
    ReleaseSurfaces();
    return E_FAIL;
  }
  // Blacking the canvases removes the pictures of all channels, not just the one whose size
  // changed; each returns when it is next drawn.
  FillBlack(frame_);
  FillBlack(compose_);
  FillBlack(mosaic_);
  return S_OK;
}

HRESULT CDDrawX::DrawFrame(int32_t channel, uint32_t width, uint32_t height, const uint8_t* pixels, bool present) {
  {
    CCritSecLock guard(lock_);
    const uint32_t split = Split;
    // In the single view, pictures of other channels are dropped before they reach the mosaic too,
    // so their cells there keep what they had. This counts as success.
    if (split == 1 && channel != SelectedChannel) return S_OK;
    // Bit n stands for channel n: a mask of 0x5 lets channels 0 and 2 through. The range test
    // comes first because a shift by a negative count or by 32 and more is undefined.
    if (OperationMode == 1 && channel >= 0 && channel < 32 && !(live_channel_mask_ & (1u << channel))) return S_OK;
    if (compose_ == nullptr || mosaic_ == nullptr || frame_ == nullptr) return E_FAIL;
    const uint32_t bpp = static_cast<uint32_t>(BytesPerPixelByDepth(static_cast<int32_t>(DisplayDepth.load())));
    // Without pixels, or with a depth that has no byte size, the copy is skipped and the frame
    // surface's present contents are drawn.
    if (pixels != nullptr && bpp != 0) {
      DDSURFACEDESC2 desc = EmptyDesc();
      if (SUCCEEDED(frame_->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) {
        // Never more than the surface holds, whatever size the caller names.
        const uint32_t rows = height < desc.dwHeight ? height : desc.dwHeight;
        const uint32_t columns = width < desc.dwWidth ? width : desc.dwWidth;
        uint8_t* dst = static_cast<uint8_t*>(desc.lpSurface);
        // Source rows are packed while surface rows are lPitch apart: at width 352 and 4 bytes per
        // pixel the source advances 1408 bytes, whatever the pitch. The source step uses the full
        // width even when fewer columns are copied.
        for (uint32_t r = 0; r < rows; ++r)
          FastCopy(dst + static_cast<size_t>(r) * desc.lPitch, pixels + static_cast<size_t>(r) * width * bpp, columns * bpp);
        frame_->Unlock(nullptr);
      }
    }
    // Present blits to the stored rectangle, so it is read anew with each picture to follow a
    // window that has moved.
    UpdateWindowRect();
    RECT source = ToRect(PictureSourceRect(CropMode, static_cast<int32_t>(width), static_cast<int32_t>(height)));
    RECT cell;
    if (CellRectBySplit(&cell, channel)) {
      // A busy blitter makes this blit fail rather than hold up the calling thread; the cell then
      // keeps its earlier picture. Overlays come afterwards, as the picture would cover them.
      compose_->Blt(&cell, frame_, &source, DDBLT_DONOTWAIT, nullptr);
      DrawLogoOverlays(compose_, split);
      DrawNoCameraOverlays(compose_, split);
    }
    const uint32_t layout = MosaicLayout;
    // Independent of the split cell above: a channel outside the present view still updates the
    // mosaic, from which Recompose can show it later.
    if (CellRectByLayout(&cell, channel)) {
      mosaic_->Blt(&cell, frame_, &source, DDBLT_DONOTWAIT, nullptr);
      DrawLogoOverlays(mosaic_, layout);
      DrawNoCameraOverlays(mosaic_, layout);
    }
    LastDrawnChannel = channel;
    FrameWidth = width;
    FrameHeight = height;
  }
  // The lock has been let go by now and Present takes it again, so another thread may draw in
  // between.
  return present ? Present(FALSE) : S_OK;
}

HRESULT CDDrawX::ShowDecodedPicture(HWND window, int32_t channel, int32_t width, int32_t height,
                                    int32_t channel_count, const uint8_t* pixels, bool present) {
  uint32_t standard = 0;
  int32_t crop = 0;
  if (!AcceptedPictureSize(width, height, &standard, &crop)) return E_INVALIDARG;
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  // Standard, grid and crop mode are renewed only with the size. A different channel_count alone
  // changes nothing until the size changes or has been zeroed by Clear or ReleaseSurfaces.
  if (FrameWidth != w || FrameHeight != h) {
    VideoStandard = standard;
    MosaicLayout = RoundMosaicLayout(channel_count);
    CropMode = crop;
    const HRESULT hr = CreateFrameSurfaces(window, w, h, standard);
    if (FAILED(hr)) return hr;
  }
  return DrawFrame(channel, w, h, pixels, present);
}

bool CDDrawX::FrameSurfacesReady() const {
  return ddraw_ != nullptr && primary_ != nullptr && compose_ != nullptr && mosaic_ != nullptr && frame_ != nullptr;
}

void CDDrawX::Recompose() {
  const uint32_t split = Split;
  uint32_t m = MosaicLayout;
  if (m == 8) m = 9;
  if (split != 1) {
    // With a mosaic of 4 in a split of 16 the loop refills only 4 cells, so the canvas is blacked
    // first to remove what the others showed.
    if (m < split) FillBlack(compose_);
    for (int32_t ch = 0; ch < static_cast<int32_t>(m) && ch < kMaxChannels; ++ch) {
      RECT to, from;
      if (CellRectBySplit(&to, ch) && CellRectByLayout(&from, ch)) compose_->Blt(&to, mosaic_, &from, DDBLT_WAIT, nullptr);
    }
    return;
  }
  const int32_t selected = SelectedChannel;
  RECT from;
  // The null destination stretches the channel's mosaic cell over the whole canvas. A channel
  // without a cell gives black, not the remains of the earlier view.
  if (selected >= 0 && selected < static_cast<int32_t>(m) && CellRectByLayout(&from, selected))
    compose_->Blt(nullptr, mosaic_, &from, DDBLT_DONOTWAIT, nullptr);
  else
    FillBlack(compose_);
}

void CDDrawX::ClearAroundZoom(const RECT& dest) {
  // With both rectangles unchanged the margins are still black, so they are filled once per move
  // or resize and not with every picture.
  if (EqualRect(&dest, &zoom_dest_) && EqualRect(&WindowRect_, &zoom_window_)) return;
  CellRect bands[4];
  const int32_t n = ZoomMargins(ToCell(WindowRect_), ToCell(dest), bands);
  DDBLTFX fx;
  std::memset(&fx, 0, sizeof fx);
  fx.dwSize = sizeof fx;
  bool cleared = true;
  for (int32_t i = 0; i < n; ++i) {
    RECT band = ToRect(bands[i]);
    if (FAILED(primary_->Blt(&band, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx))) cleared = false;
  }
  // A band that could not be filled (a lost surface) is tried again at the next presentation.
  if (!cleared) return;
  zoom_dest_ = dest;
  zoom_window_ = WindowRect_;
}

HRESULT CDDrawX::PresentOnce(BOOL recompose) {
  if (recompose && SUCCEEDED(mosaic_->Restore())) Recompose();
  HDC dc = nullptr;
  // The texts are drawn into the canvas itself. The device context must be released before the
  // blits below, since a surface cannot be blitted while GetDC holds it.
  if (SUCCEEDED(compose_->Restore()) && SUCCEEDED(compose_->GetDC(&dc))) {
    DrawOnScreenDisplay(dc);
    compose_->ReleaseDC(dc);
  }
  const uint32_t mode = SizeMode;
  const CellRect window = ToCell(WindowRect_);
  CellRect zoom;
  HRESULT hr;
  // A zoom rectangle takes precedence: the external target is used only when ZoomRect gives none,
  // and the render window only when neither applies.
  if (ZoomRect(mode, Split, FrameWidth, FrameHeight, window, &zoom)) {
    RECT dest = ToRect(zoom);
    ClearAroundZoom(dest);
    hr = primary_->Blt(&dest, compose_, nullptr, DDBLT_DONOTWAIT, nullptr);
  } else if (external_window_ != nullptr && external_surface_ != nullptr) {
    SetRectEmpty(&zoom_dest_);
    RECT dest;
    GetClientRect(external_window_, &dest);
    POINT corners[2] = {{dest.left, dest.top}, {dest.right, dest.bottom}};
    ClientToScreen(external_window_, &corners[0]);
    ClientToScreen(external_window_, &corners[1]);
    dest = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    hr = external_surface_->Blt(&dest, compose_, nullptr, DDBLT_DONOTWAIT, nullptr);
    if (hr == DDERR_SURFACELOST) external_surface_->Restore();
    return hr;
  } else {
    // This presentation fills the whole window, so the remembered zoom is forgotten and the next
    // zoomed one blacks its margins again.
    SetRectEmpty(&zoom_dest_);
    RECT dest = WindowRect_;
    hr = primary_->Blt(&dest, compose_, nullptr, DDBLT_DONOTWAIT, nullptr);
  }
  // Restoring only prepares the next attempt. The error is still returned and Present does not
  // retry it, so this picture stays unshown until a later presentation.
  if (hr == DDERR_SURFACELOST) primary_->Restore();
  return hr;
}

HRESULT CDDrawX::Present(BOOL recompose) {
  CCritSecLock guard(lock_);
  if (!FrameSurfacesReady()) return E_POINTER;
  frame_->Restore();
  HRESULT hr = DDERR_WASSTILLDRAWING;
  // The starting value makes the loop run at least once. Any result other than "still drawing",
  // success or error, ends it; each retry repeats the recomposition and the texts.
  for (int i = 0; i < kMaxStillDrawingRetries && hr == DDERR_WASSTILLDRAWING; ++i) hr = PresentOnce(recompose);
  return hr;
}

HRESULT CDDrawX::Refresh() {
  if (primary_ == nullptr || compose_ == nullptr) return E_FAIL;
  return Present(TRUE);
}

HRESULT CDDrawX::Repaint() {
  if (primary_ == nullptr || compose_ == nullptr) return E_FAIL;
  return Present(FALSE);
}

// The zero sizes make the next picture recreate the frame surfaces even if its size is the same as
// before. Only the canvases are blacked; the window keeps its image until something is presented.
HRESULT CDDrawX::Clear() {
  CCritSecLock guard(lock_);
  CropMode = -1;
  FrameWidth = 0;
  FrameHeight = 0;
  VideoStandard = 0;
  if (primary_ == nullptr || compose_ == nullptr || mosaic_ == nullptr) return E_POINTER;
  FillBlack(compose_);
  const HRESULT hr = FillBlack(mosaic_);
  UpdateWindowRect();
  return hr;
}

void CDDrawX::SetLiveChannelMask(uint32_t mask) {
  CCritSecLock guard(lock_);
  live_channel_mask_ = mask;
}

HRESULT CDDrawX::UpdateWindowRect() {
  CCritSecLock guard(lock_);
  if (render_window_ == nullptr) return E_FAIL;
  RECT client;
  if (!GetClientRect(render_window_, &client)) return E_FAIL;
  // Blits to the primary surface use screen coordinates, while a client rectangle starts at 0, 0.
  // An 800 x 600 client area at screen position 100, 50 becomes 100, 50, 900, 650.
  POINT corners[2] = {{client.left, client.top}, {client.right, client.bottom}};
  ClientToScreen(render_window_, &corners[0]);
  ClientToScreen(render_window_, &corners[1]);
  WindowRect_ = RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return S_OK;
}

RECT CDDrawX::WindowRect() {
  CCritSecLock guard(lock_);
  return WindowRect_;
}

// The surface is borrowed, so the caller has to keep it alive until ClearExternalTarget returns.
// That call waits for the lock, after which no presentation uses the surface.
BOOL CDDrawX::SetExternalTarget(HWND window, IDirectDrawSurface7* primary) {
  CCritSecLock guard(lock_);
  external_window_ = window;
  external_surface_ = primary;
  return TRUE;
}

void CDDrawX::ClearExternalTarget() {
  CCritSecLock guard(lock_);
  external_window_ = nullptr;
  external_surface_ = nullptr;
}

HRESULT CDDrawX::RenewPrimarySurface() {
  CCritSecLock guard(lock_);
  if (ddraw_ == nullptr || render_window_ == nullptr) return E_FAIL;
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS;
  desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface7* primary = nullptr;
  if (FAILED(ddraw_->CreateSurface(&desc, &primary, nullptr))) return E_FAIL;
  IDirectDrawClipper* clipper = nullptr;
  HRESULT hr = ddraw_->CreateClipper(0, &clipper, nullptr);
  if (SUCCEEDED(hr)) {
    hr = clipper->SetHWnd(0, render_window_);
    if (SUCCEEDED(hr)) hr = primary->SetClipper(clipper);
    clipper->Release();
  }
  if (FAILED(hr)) {
    primary->Release();
    return hr;
  }
  // The old surface is given up only once the new one has its clipper, so every failure above
  // leaves the renderer with the primary it had.
  ReleaseInto(primary_);
  primary_ = primary;
  return S_OK;
}

// None of these pointers carries an added reference. The snapshot surface is replaced whenever the
// frame surfaces are remade, so hold the renderer lock while using it.
IDirectDrawSurface7* CDDrawX::GetComposeSurface() { return compose_; }
IDirectDrawSurface7* CDDrawX::GetSnapshotSurface() { return snapshot_; }
IDirectDrawSurface7* CDDrawX::GetMosaicSurface() { return mosaic_; }
IDirectDraw7* CDDrawX::GetDirectDraw() { return ddraw_; }

BOOL CDDrawX::CellRectBySplit(RECT* out, int32_t channel) {
  CellRect c;
  // The namespace prefix is needed because the member of the same name hides the free function.
  // The result goes through a local so that *out stays untouched on failure.
  if (out == nullptr || !vesmira::CellRectBySplit(Split, SelectedChannel, channel, &c)) return FALSE;
  *out = ToRect(c);
  return TRUE;
}

BOOL CDDrawX::CellRectByLayout(RECT* out, int32_t channel) {
  CellRect c;
  if (out == nullptr || !vesmira::CellRectByLayout(MosaicLayout, Split, channel, &c)) return FALSE;
  *out = ToRect(c);
  return TRUE;
}

BOOL CDDrawX::GridCellRect(RECT* out, int32_t row, int32_t column) {
  CellRect c;
  if (out == nullptr || !vesmira::GridCellRect(Split, row, column, &c)) return FALSE;
  *out = ToRect(c);
  return TRUE;
}

BOOL CDDrawX::LayoutCellRect(RECT* out, int32_t row, int32_t column) {
  CellRect c;
  if (out == nullptr || !vesmira::GridCellRect(MosaicLayout, row, column, &c)) return FALSE;
  *out = ToRect(c);
  return TRUE;
}

void CDDrawX::DrawOverlays(IDirectDrawSurface7* target, uint32_t grid, uint32_t mask, bool want_bit_set,
                           IDirectDrawSurface7* picture) {
  if (target == nullptr || picture == nullptr) return;
  CellRect cells[kMaxChannels];
  const int32_t n = OverlayCells(grid, SelectedChannel, mask, want_bit_set, OperationMode, cells);
  for (int32_t i = 0; i < n; ++i) {
    RECT dest = ToRect(cells[i]);
    // The first failed blit ends the loop, leaving the remaining cells without this overlay until
    // the next drawing.
    if (FAILED(target->Blt(&dest, picture, nullptr, DDBLT_DONOTWAIT, nullptr))) return;
  }
}

void CDDrawX::DrawLogoOverlays(IDirectDrawSurface7* target, uint32_t grid) {
  DrawOverlays(target, grid, LogoChannelMask, true, logo_);
}

// Passes false where the logo overlay passes true, so here the clear bits of the mask are asked
// for.
void CDDrawX::DrawNoCameraOverlays(IDirectDrawSurface7* target, uint32_t grid) {
  DrawOverlays(target, grid, PresentChannelMask, false, no_camera_);
}

}  // namespace vesmira
