/*
 * Computes the padded sizes of a bitmap, writes and parses its 54 header bytes, and flips rows
 * into bottom-up order. A writer gets image_size from BmpImageBytes, which builds on BmpRowBytes,
 * before it calls WriteBmpHeaders. The functions keep no state, and the size functions report
 * failure as 0.
 */
#include "media/core/bmp_file.h"

#include <cstring>

namespace vesmira {

namespace {

// Bytes are placed one at a time, low byte first, so neither the alignment of p nor the host's
// byte order matters.
void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v & 0xFFFF);
  Put16(p + 2, v >> 16);
}

uint32_t Get16(const uint8_t* p) { return p[0] | static_cast<uint32_t>(p[1]) << 8; }
uint32_t Get32(const uint8_t* p) { return Get16(p) | Get16(p + 2) << 16; }

// Leaves room for the headers, so that the size of the whole file still fits in a signed 32-bit
// value.
constexpr uint64_t kMaxImageBytes = 0x7FFFFFFFu - kBmpHeaderBytes;

}  // namespace

uint32_t BmpRowBytes(int32_t width, uint32_t bits_per_pixel) {
  if (width <= 0 || bits_per_pixel == 0 || bits_per_pixel > 32) return 0;
  // Adding 31 before the division rounds up to whole words: 5 pixels of 24 bits are 120 bits,
  // which gives 4 words or 16 bytes. The 64-bit product cannot overflow.
  const uint64_t bytes = (static_cast<uint64_t>(width) * bits_per_pixel + 31) / 32 * 4;
  return bytes > kMaxImageBytes ? 0 : static_cast<uint32_t>(bytes);
}

uint32_t BmpImageBytes(int32_t width, int32_t height, uint32_t bits_per_pixel) {
  if (height <= 0) return 0;
  // A refused row size is 0 and makes the product 0, so that failure passes through without a test
  // of its own.
  const uint64_t bytes = static_cast<uint64_t>(BmpRowBytes(width, bits_per_pixel)) * static_cast<uint32_t>(height);
  return bytes > kMaxImageBytes ? 0 : static_cast<uint32_t>(bytes);
}

void WriteBmpHeaders(const BmpInfo& info, uint8_t out[kBmpHeaderBytes]) {
  std::memset(out, 0, kBmpHeaderBytes);
  out[0] = 'B';
  out[1] = 'M';
  Put32(out + 2, kBmpHeaderBytes + info.image_size);
  Put32(out + 10, kBmpHeaderBytes);
  uint8_t* h = out + kBmpFileHeaderBytes;
  Put32(h + 0, kBmpInfoHeaderBytes);
  Put32(h + 4, static_cast<uint32_t>(info.width));
  Put32(h + 8, static_cast<uint32_t>(info.height));
  Put16(h + 12, 1);
  Put16(h + 14, info.bits_per_pixel);
  Put32(h + 16, info.compression);
  Put32(h + 20, info.image_size);
  Put32(h + 24, static_cast<uint32_t>(info.x_pels_per_meter));
  Put32(h + 28, static_cast<uint32_t>(info.y_pels_per_meter));
  Put32(h + 32, info.colours_used);
  Put32(h + 36, info.colours_important);
}

bool ReadBmpHeaders(const uint8_t* data, size_t size, BmpInfo* info, uint32_t* pixel_offset) {
  if (data == nullptr || size < kBmpHeaderBytes || data[0] != 'B' || data[1] != 'M') return false;
  const uint8_t* h = data + kBmpFileHeaderBytes;
  if (Get32(h) != kBmpInfoHeaderBytes) return false;
  BmpInfo i;
  i.width = static_cast<int32_t>(Get32(h + 4));
  i.height = static_cast<int32_t>(Get32(h + 8));
  i.bits_per_pixel = static_cast<uint16_t>(Get16(h + 14));
  i.compression = Get32(h + 16);
  i.image_size = Get32(h + 20);
  i.x_pels_per_meter = static_cast<int32_t>(Get32(h + 24));
  i.y_pels_per_meter = static_cast<int32_t>(Get32(h + 28));
  i.colours_used = Get32(h + 32);
  i.colours_important = Get32(h + 36);
  const uint32_t offset = Get32(data + 10);
  // The order matters: offset must be known not to exceed size before size - offset is taken, or
  // the unsigned difference would wrap. The outputs are written only after this test, so a failed
  // read leaves them untouched.
  if (offset < kBmpHeaderBytes || offset > size || i.image_size > size - offset) return false;
  *info = i;
  *pixel_offset = offset;
  return true;
}

// row_bytes is both the length copied and the spacing in dst, so each source row must have that
// many readable bytes. The buffers must not overlap. With 3 rows, source row 0 goes to offset 2 *
// row_bytes.
void CopyRowsBottomUp(uint8_t* dst, const uint8_t* src, size_t src_pitch, size_t row_bytes, uint32_t rows) {
  for (uint32_t i = 0; i < rows; ++i) std::memcpy(dst + (rows - 1 - i) * row_bytes, src + i * src_pitch, row_bytes);
}

}  // namespace vesmira
