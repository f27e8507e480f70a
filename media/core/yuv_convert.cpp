/*
 * Converts planar YUV to the display formats one row at a time. ConvertYuv420ToDisplay checks the
 * arguments, picks one row function for the colour space and runs it over the picture; that
 * function lets the SSE2 code do as many whole blocks as fit and finishes the row with a scalar
 * loop. Both must give identical results, or a seam would show where the vector part ends.
 */
#include "media/core/yuv_convert.h"

#include "media/core/display_format.h"
#include "media/core/yuv_convert_sse2.h"

namespace vesmira {

namespace {

// Branch-free: pictures with noise would otherwise mispredict on every component.
inline int32_t Clip8(int32_t x) {
  // Zeroes negatives, then keeps x - 255 only while it is negative: 300 gives 45, then 0, then
  // 255; -7 gives 0, then -255, then 0.
  x &= ~(x >> 31);
  x -= 255;
  x &= x >> 31;
  return x + 255;
}

// Per-sample terms of the formulas, looked up instead of multiplied.
struct ConvertTables {
  int32_t y6[256], rv6[256], gu6[256], gv6[256], bu6[256];        // 6 fractional bits
  int32_t y13[256], rv13[256], gu13[256], gv13[256], bu13[256];   // 13 fractional bits
  ConvertTables() {
    for (int32_t i = 0; i < 256; ++i) {
      // Both scales stretch the video range: Y 235 with neutral chroma gives 253 at 6 bits and 254
      // at 13, before any carry.
      const int32_t y = i - 16, c = i - 128;
      y6[i] = 74 * y, rv6[i] = 102 * c, gu6[i] = 25 * c, gv6[i] = 52 * c, bu6[i] = 129 * c;
      y13[i] = 9535 * y, rv13[i] = 13074 * c, gu13[i] = 3203 * c, gv13[i] = 6660 * c, bu13[i] = 16531 * c;
    }
  }
};

const ConvertTables& Tables() {
  // Built once, on the first call; C++ makes other threads wait until the constructor is done.
  static const ConvertTables tables;
  return tables;
}

bool ValidArguments(const YuvPlanes& src, int32_t width, int32_t height, const uint8_t* dst, int32_t dst_stride,
                    uint32_t colour_space) {
  const int32_t bpp = BytesPerPixelByColourSpace(colour_space);
  if (bpp == 0 || width <= 0 || height <= 0 || width > 0x4000 || height > 0x4000) return false;
  if (!src.y || !src.u || !src.v || !dst) return false;
  // An odd width still reads a chroma sample for its last pixel: width 5 touches u[2], so 3 bytes
  // are needed.
  return src.y_stride >= width && src.uv_stride >= (width + 1) / 2 && dst_stride >= width * bpp;
}

// One row of the 24- and 32-bit formats.
template <int kBpp>
void RowTrue(const ConvertTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
             uint8_t* out) {
  int32_t x = 0;
  // The count returned is a multiple of 16, thus even, so x >> 1 goes on at the right chroma
  // sample.
  if (HaveSse2Rows()) x = kBpp == 4 ? Sse2RowBgra(y, u, v, width, out) : Sse2RowBgr(y, u, v, width, out);
  out += x * kBpp;
  for (; x < width; ++x) {
    const int32_t cu = u[x >> 1], cv = v[x >> 1], ly = t.y6[y[x]];
    out[0] = static_cast<uint8_t>(Clip8((ly + t.bu6[cu]) >> 6));
    out[1] = static_cast<uint8_t>(Clip8((ly - t.gu6[cu] - t.gv6[cv]) >> 6));
    out[2] = static_cast<uint8_t>(Clip8((ly + t.rv6[cv]) >> 6));
    if (kBpp == 4) out[3] = 0;
    out += kBpp;
  }
}

// One row of the 16-bit formats, with the carries of the packing.
template <bool k565>
void RowPacked(const ConvertTables& t, const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t width,
               uint8_t* out) {
  int32_t r = 0, g = 0, b = 0;
  int32_t x = 0;
  if (HaveSse2Rows()) {
    int32_t carry[3] = {0, 0, 0};
    x = Sse2RowRgb16(y, u, v, width, out, k565, carry);
    // Only the low three bits of the pixel to the left carry on.
    r = carry[0], g = carry[1], b = carry[2];
    out += x * 2;
  }
  for (; x < width; ++x) {
    const int32_t cu = u[x >> 1], cv = v[x >> 1], ly = t.y13[y[x]];
    // A red of 100 is stored as 96 in five bits and passes 4 on, which spreads the rounding loss
    // along the row; pixels must therefore be done left to right.
    r = ((ly + t.rv13[cv]) >> 13) + (r & 7);
    g = ((ly - t.gu13[cu] - t.gv13[cv]) >> 13) + (g & 7);
    b = ((ly + t.bu13[cu]) >> 13) + (b & 7);
    const int32_t R = Clip8(r), G = Clip8(g), B = Clip8(b);
    // R 200, G 100, B 50 pack to 0xCB26 in RGB565, written as 0x26, 0xCB.
    const uint32_t px = k565 ? ((R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3) : ((R & 0xF8) << 7 | (G & 0xF8) << 2 | B >> 3);
    out[0] = static_cast<uint8_t>(px);
    out[1] = static_cast<uint8_t>(px >> 8);
    out += 2;
  }
}

}  // namespace

bool ConvertYuv420ToDisplay(const YuvPlanes& src, int32_t width, int32_t height, uint8_t* dst, int32_t dst_stride,
                            uint32_t colour_space) {
  if (!ValidArguments(src, width, height, dst, dst_stride, colour_space)) return false;
  const ConvertTables& t = Tables();
  void (*row)(const ConvertTables&, const uint8_t*, const uint8_t*, const uint8_t*, int32_t, uint8_t*) = nullptr;
  switch (colour_space) {
    case kCspBgra: row = RowTrue<4>; break;
    case kCspBgr: row = RowTrue<3>; break;
    case kCspRgb565: row = RowPacked<true>; break;
    default: row = RowPacked<false>; break;
  }
  for (int32_t r = 0; r < height; ++r) {
    // Two luma rows share one chroma row.
    const int32_t c = r >> 1;
    row(t, src.y + static_cast<intptr_t>(r) * src.y_stride, src.u + static_cast<intptr_t>(c) * src.uv_stride,
        src.v + static_cast<intptr_t>(c) * src.uv_stride, width, dst + static_cast<intptr_t>(r) * dst_stride);
  }
  return true;
}

}  // namespace vesmira
