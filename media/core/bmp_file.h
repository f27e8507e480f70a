// BMP files of the control's still pictures: a 14-byte file header and a 40-byte info header in
// front of the pixels, no colour table, rows bottom-up and padded to four bytes. Also the row copy
// that turns a top-down surface into the bottom-up rows a host's snapshot buffer holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesmira {

constexpr uint32_t kBmpFileHeaderBytes = 14;
constexpr uint32_t kBmpInfoHeaderBytes = 40;
constexpr uint32_t kBmpHeaderBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;

// The fields of a BITMAPINFOHEADER that a still picture carries.
struct BmpInfo {
  int32_t width = 0;
  int32_t height = 0;  // positive: bottom row first
  uint16_t bits_per_pixel = 0;
  uint32_t compression = 0;  // 0 BI_RGB
  uint32_t image_size = 0;
  int32_t x_pels_per_meter = 0;
  int32_t y_pels_per_meter = 0;
  uint32_t colours_used = 0;
  uint32_t colours_important = 0;
};

// Bytes of one stored row: width x bits rounded up to whole 32-bit words. 0 for a width or a
// bit count out of range, or a row that would not fit in 32 bits.
uint32_t BmpRowBytes(int32_t width, uint32_t bits_per_pixel);
// Bytes of all rows (rows x BmpRowBytes); 0 when out of range or above 2^31.
uint32_t BmpImageBytes(int32_t width, int32_t height, uint32_t bits_per_pixel);

// Writes the two headers (54 bytes) for info, whose image_size must already be set. The file size
// is 54 + image_size and the pixels start at offset 54.
void WriteBmpHeaders(const BmpInfo& info, uint8_t out[kBmpHeaderBytes]);
// Reads the two headers back; false unless the file starts with "BM", has a 40-byte info header
// and its pixel offset and sizes fit in size bytes.
bool ReadBmpHeaders(const uint8_t* data, size_t size, BmpInfo* info, uint32_t* pixel_offset);

// Copies rows of a top-down source (rows of src_pitch bytes) into dst as bottom-up rows of
// row_bytes each, without gaps: source row i lands at dst row rows - 1 - i.
void CopyRowsBottomUp(uint8_t* dst, const uint8_t* src, size_t src_pitch, size_t row_bytes, uint32_t rows);

}  // namespace vesmira
