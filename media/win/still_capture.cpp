#include "media/win/still_capture.h"

#include <commdlg.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "control/win/create_directories.h"
#include "media/core/bmp_file.h"
#include "media/core/display_format.h"

namespace vesmira {

namespace {

struct AlignedFree {
  void operator()(uint8_t* p) const { _aligned_free(p); }
};

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

// The surface DC, a memory DC and a bitmap compatible with it, released in reverse order.
class SurfaceCopy {
 public:
  explicit SurfaceCopy(IDirectDrawSurface7* surface) : surface_(surface) {
    if (FAILED(surface_->GetDC(&surface_dc_))) surface_dc_ = nullptr;
  }
  ~SurfaceCopy() {
    // A bitmap still selected into a DC cannot be deleted, so it is taken out first. ReleaseDC
    // must follow a successful GetDC, since DirectDraw keeps the surface locked in between.
    if (memory_dc_) {
      SelectObject(memory_dc_, old_);
      DeleteDC(memory_dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
    if (surface_dc_) surface_->ReleaseDC(surface_dc_);
  }
  SurfaceCopy(const SurfaceCopy&) = delete;
  SurfaceCopy& operator=(const SurfaceCopy&) = delete;

  // Copies the surface's content into the bitmap and leaves the bitmap unselected, as GetDIBits
  // wants it.
  bool Copy(int width, int height) {
    if (surface_dc_ == nullptr) return false;
    memory_dc_ = CreateCompatibleDC(surface_dc_);
    // Made from the surface DC because a fresh memory DC holds a monochrome bitmap, and one
    // compatible with it would be monochrome too.
    bitmap_ = CreateCompatibleBitmap(surface_dc_, width, height);
    if (memory_dc_ == nullptr || bitmap_ == nullptr) return false;
    old_ = SelectObject(memory_dc_, bitmap_);
    const bool copied = BitBlt(memory_dc_, 0, 0, width, height, surface_dc_, 0, 0, SRCCOPY) != FALSE;
    SelectObject(memory_dc_, old_);
    return copied;
  }
  HDC MemoryDC() const { return memory_dc_; }
  HBITMAP Bitmap() const { return bitmap_; }

 private:
  IDirectDrawSurface7* surface_;
  HDC surface_dc_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

// An info header with room for the three colour masks GDI adds at 16 and 32 bits.
struct InfoWithMasks {
  BITMAPINFOHEADER header;
  DWORD masks[3];
};

// A file that does not exist yet, created for writing; null when the name is taken.
FILE* OpenNewFile(const wchar_t* path) {
  const HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return nullptr;
  }
  FILE* f = _wfdopen(fd, L"wb");
  if (f == nullptr) _close(fd);
  return f;
}

DDSURFACEDESC2 EmptyDesc() {
  DDSURFACEDESC2 d;
  std::memset(&d, 0, sizeof d);
  d.dwSize = sizeof d;
  return d;
}

}  // namespace

CStillCapture::CStillCapture() : asker_(&CStillCapture::AskWithSaveDialog) {}

bool CStillCapture::SetCaptureFileName(const wchar_t* name, bool replace_existing) {
  if (name == nullptr) return false;
  replace_existing_ = replace_existing;
  wcsncpy(capture_file_name_, name, kCaptureFileNameChars - 1);
  capture_file_name_[kCaptureFileNameChars - 1] = 0;
  return true;
}

void CStillCapture::SetSaveFileNameAsker(SaveFileNameAsker asker, void* context) {
  // A null asker brings the save dialog back, so asker_ is never null when CaptureToBitmap calls
  // it.
  asker_ = asker ? asker : &CStillCapture::AskWithSaveDialog;
  asker_context_ = context;
}

bool CStillCapture::AskWithSaveDialog(HWND owner, wchar_t* name, int chars, void*) {
  // comdlg32 is loaded only when a host actually asks for the dialog.
  using GetSaveFileNameFn = BOOL(WINAPI*)(OPENFILENAMEW*);
  HMODULE comdlg = LoadLibraryW(L"comdlg32.dll");
  if (comdlg == nullptr) return false;
  auto get_save_file_name = reinterpret_cast<GetSaveFileNameFn>(GetProcAddress(comdlg, "GetSaveFileNameW"));
  bool chosen = false;
  if (get_save_file_name) {
    // Pairs of label and pattern list, each ended by a zero; the literal's own terminator adds the
    // second zero that closes the list.
    static const wchar_t kFilter[] = L"Capture File (*.bmp)\0*.BMP;*.*\0All Files\0*.*\0";
    OPENFILENAMEW ofn;
    std::memset(&ofn, 0, sizeof ofn);
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = name;
    ofn.nMaxFile = static_cast<DWORD>(chars < 256 ? chars : 256);
    ofn.lpstrInitialDir = L"";
    ofn.lpstrTitle = L"Capture Screen";
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_SHOWHELP;
    // A name typed without an extension becomes a .bmp file.
    ofn.lpstrDefExt = L"bmp";
    chosen = get_save_file_name(&ofn) != FALSE;
  }
  FreeLibrary(comdlg);
  return chosen;
}

LRESULT CStillCapture::CaptureToBitmap(HWND owner, CDDrawX* renderer) {
  wchar_t path[kCaptureFileNameChars] = {};
  bool replace = true;
  if (capture_file_name_[0] != 0) {
    replace = replace_existing_;
    CreateDirectories(capture_file_name_);
    std::memcpy(path, capture_file_name_, sizeof path);
  } else {
    wcsncpy(path, L"*.bmp", kCaptureFileNameChars - 1);
    if (!asker_(owner, path, kCaptureFileNameChars, asker_context_)) return 1;
    path[kCaptureFileNameChars - 1] = 0;
  }
  if (renderer == nullptr) return 1;

  std::unique_ptr<uint8_t, AlignedFree> pixels;
  uint8_t headers[kBmpHeaderBytes];
  uint32_t image_bytes = 0;
  {
    CCritSecLock guard(renderer->RendererLock());
    IDirectDrawSurface7* compose = renderer->GetComposeSurface();
    if (compose == nullptr) return 1;
    DDSURFACEDESC2 desc = EmptyDesc();
    if (FAILED(compose->GetSurfaceDesc(&desc))) return 0;
    const int width = static_cast<int>(desc.dwWidth), height = static_cast<int>(desc.dwHeight);
    SurfaceCopy copy(compose);
    if (!copy.Copy(width, height)) return 0;

    InfoWithMasks info;
    std::memset(&info, 0, sizeof info);
    info.header.biSize = sizeof info.header;
    BITMAPINFO* bmi = reinterpret_cast<BITMAPINFO*>(&info);
    if (GetDIBits(copy.MemoryDC(), copy.Bitmap(), 0, height, nullptr, bmi, DIB_RGB_COLORS) == 0) return 0;
    const uint32_t bits = info.header.biBitCount;
    // Every row GetDIBits writes must fit, whatever size GDI reported.
    const uint32_t needed = BmpImageBytes(info.header.biWidth, height, bits);
    if (needed == 0) return 0;
    image_bytes = info.header.biSizeImage < needed ? needed : info.header.biSizeImage;
    pixels.reset(static_cast<uint8_t*>(_aligned_malloc(image_bytes, 16)));
    if (!pixels) return 0;
    info.header.biCompression = BI_RGB;
    info.header.biHeight = height;
    if (GetDIBits(copy.MemoryDC(), copy.Bitmap(), 0, height, pixels.get(), bmi, DIB_RGB_COLORS) == 0) return 0;

    BmpInfo out;
    out.width = info.header.biWidth;
    out.height = height;
    out.bits_per_pixel = static_cast<uint16_t>(bits);
    out.compression = 0;
    out.image_size = image_bytes;
    out.x_pels_per_meter = info.header.biXPelsPerMeter;
    out.y_pels_per_meter = info.header.biYPelsPerMeter;
    out.colours_used = info.header.biClrUsed;
    out.colours_important = info.header.biClrImportant;
    WriteBmpHeaders(out, headers);
  }
  // The host's name is a path, opened as given.
  std::unique_ptr<FILE, FileCloser> file(replace ? _wfopen(path, L"wb") : OpenNewFile(path));
  if (!file) return 0;
  std::fwrite(headers, kBmpFileHeaderBytes, 1, file.get());
  std::fwrite(headers + kBmpFileHeaderBytes, kBmpInfoHeaderBytes, 1, file.get());
  std::fwrite(pixels.get(), image_bytes, 1, file.get());
  return 0;
}

void GetSnapshot(CDDrawX* renderer, int32_t channel, uint8_t* buffer, int32_t* width, int32_t* height, int32_t* bpp,
                 int32_t* result) {
  if (result) *result = -1;
  if (buffer == nullptr || renderer == nullptr) return;
  CCritSecLock guard(renderer->RendererLock());
  IDirectDrawSurface7* mosaic = renderer->GetMosaicSurface();
  IDirectDrawSurface7* snapshot = renderer->GetSnapshotSurface();
  if (mosaic == nullptr || snapshot == nullptr) return;
  const uint32_t frame_width = renderer->FrameWidth, frame_height = renderer->FrameHeight;
  const uint32_t depth = renderer->DisplayDepth;
  // Written before the channel is checked, so a call can end with -1 and still report the size.
  if (width) *width = static_cast<int32_t>(frame_width);
  if (height) *height = static_cast<int32_t>(frame_height);
  if (bpp) *bpp = static_cast<int32_t>(depth);

  uint32_t layout = renderer->MosaicLayout;
  // Layout 8 is range-checked as 9, so channel 8 passes here and CellRectByLayout decides about
  // it. The sign is tested before the cast, which would turn -1 into a huge number.
  if (layout == 8) layout = 9;
  RECT cell;
  if (channel < 0 || static_cast<uint32_t>(channel) >= layout || !renderer->CellRectByLayout(&cell, channel)) return;
  const int32_t bytes_per_pixel = BytesPerPixelByDepth(static_cast<int32_t>(depth));
  if (bytes_per_pixel <= 0) return;
  // The cell's picture is stretched back to the frame size.
  if (FAILED(snapshot->Blt(nullptr, mosaic, &cell, DDBLT_WAIT, nullptr))) return;
  DDSURFACEDESC2 desc = EmptyDesc();
  if (FAILED(snapshot->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) return;
  const size_t row_bytes = static_cast<size_t>(frame_width) * bytes_per_pixel;
  // Surface rows may be longer than picture rows: 352 pixels at 2 bytes need 704, so a pitch of
  // 768 passes. A surface smaller than the frame would be read past its end, so nothing is copied
  // from it.
  const bool fits = desc.lpSurface != nullptr && desc.dwWidth >= frame_width && desc.dwHeight >= frame_height &&
                    static_cast<size_t>(desc.lPitch) >= row_bytes;
  if (fits) CopyRowsBottomUp(buffer, static_cast<const uint8_t*>(desc.lpSurface), desc.lPitch, row_bytes, frame_height);
  // Due after a successful Lock whether or not the rows were copied.
  snapshot->Unlock(nullptr);
  if (fits && result) *result = 0;
}

}  // namespace vesmira
