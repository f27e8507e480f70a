// BMP headers byte for byte, row padding and order, and files that ImageMagick reads back with
// the pixels where they were put.
#include "media/core/bmp_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace vesmira {
namespace {

// Checks the BMP helpers against values worked out by hand, then against ImageMagick as an
// independent reader. BmpImageBytes supplies the image size that goes into BmpInfo,
// WriteBmpHeaders turns that into the 54 header bytes, and ReadBmpHeaders must give the same
// values back or refuse the file. The last test builds whole files from these parts and a pixel
// writer of its own, so a mistake shared by writer and reader would still show.
TEST(BmpFile, HeadersOfAnEightHundredBySixHundredFortyCaptureByteForByte) {
  BmpInfo info;
  info.width = 800;
  info.height = 640;
  info.bits_per_pixel = 32;
  info.image_size = BmpImageBytes(800, 640, 32);
  info.x_pels_per_meter = 3780;
  info.y_pels_per_meter = 3779;
  // Four different bytes make a wrong byte order visible: the file must hold 04 03 02 01.
  info.colours_used = 0x01020304;
  info.colours_important = 0x0A0B0C0D;
  ASSERT_EQ(info.image_size, 2048000u);
  uint8_t h[kBmpHeaderBytes];
  WriteBmpHeaders(info, h);
  struct Field {
    int offset, size;
    uint32_t value;
  };
  const Field table[] = {
      {0, 1, 'B'},      {1, 1, 'M'},      {2, 4, 54 + 2048000}, {6, 2, 0},     {8, 2, 0},
      {10, 4, 54},      {14, 4, 40},      {18, 4, 800},         {22, 4, 640},  {26, 2, 1},
      {28, 2, 32},      {30, 4, 0},       {34, 4, 2048000},     {38, 4, 3780}, {42, 4, 3779},
      {46, 4, 0x01020304}, {50, 4, 0x0A0B0C0D},
  };
  int covered = 0;
  for (const Field& f : table) {
    uint32_t v = 0;
    // Puts the value together low byte first, whatever the byte order of the machine.
    for (int i = 0; i < f.size; ++i) v |= static_cast<uint32_t>(h[f.offset + i]) << (8 * i);
    EXPECT_EQ(v, f.value) << "offset " << f.offset;
    covered += f.size;
  }
  // The table entries do not overlap, so a sum of 54 shows that no header byte was left unchecked.
  EXPECT_EQ(covered, 54);

  BmpInfo back;
  uint32_t offset = 0;
  std::vector<uint8_t> file(h, h + sizeof h);
  file.resize(54 + info.image_size);
  ASSERT_TRUE(ReadBmpHeaders(file.data(), file.size(), &back, &offset));
  EXPECT_EQ(offset, 54u);
  EXPECT_EQ(back.width, 800);
  EXPECT_EQ(back.height, 640);
  EXPECT_EQ(back.bits_per_pixel, 32);
  EXPECT_EQ(back.image_size, 2048000u);
  // A file cut short of its pixels is refused.
  EXPECT_FALSE(ReadBmpHeaders(file.data(), file.size() - 1, &back, &offset));
}

TEST(BmpFile, RowsArePaddedToWholeWords) {
  struct Case {
    int32_t width, height;
    uint32_t bits, row, image;
  };
  // A row is width times bits, rounded up to 32 bits: 5 x 24 = 120 bits becomes 128, or 16 bytes,
  // and three rows make 48. Zero or negative sizes and zero bits give 0. So does a result too
  // large for 32 bits: 65536 pixels of 4 bytes make a row of 262144, but 65536 such rows need 2^34
  // bytes. The row size does not depend on the height, so it stays 32 for a height of 0 or -4.
  const Case cases[] = {
      {800, 640, 16, 1600, 1024000}, {800, 640, 24, 2400, 1536000}, {800, 640, 32, 3200, 2048000},
      {5, 3, 24, 16, 48},            {3, 2, 16, 8, 16},             {1, 1, 24, 4, 4},
      {0, 10, 24, 0, 0},             {10, 0, 24, 32, 0},            {10, 10, 0, 0, 0},
      {-4, 10, 24, 0, 0},            {10, -4, 24, 32, 0},           {0x7FFFFFFF, 1, 32, 0, 0},
      {65536, 65536, 32, 262144, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BmpRowBytes(c.width, c.bits), c.row) << c.width << "x" << c.bits;
    EXPECT_EQ(BmpImageBytes(c.width, c.height, c.bits), c.image) << c.width << "x" << c.height << "x" << c.bits;
  }
}

TEST(BmpFile, TopDownRowsLandBottomUpWithoutGaps) {
  // Three rows of 4 bytes in a surface of pitch 8: bytes past each row are not copied.
  const uint8_t src[24] = {1, 1, 1, 1, 9, 9, 9, 9, 2, 2, 2, 2, 9, 9, 9, 9, 3, 3, 3, 3, 9, 9, 9, 9};
  uint8_t dst[12] = {};
  // Source row 0 lands at (3 - 1 - 0) * 4 = 8, the last row at 0; the source advances by 8, the
  // target by 4.
  CopyRowsBottomUp(dst, src, 8, 4, 3);
  const uint8_t want[12] = {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(dst[i], want[i]) << i;
}

TEST(BmpFile, HeaderReaderRefusesOtherFiles) {
  BmpInfo info;
  info.width = 2;
  info.height = 2;
  info.bits_per_pixel = 24;
  info.image_size = BmpImageBytes(2, 2, 24);
  std::vector<uint8_t> file(54 + info.image_size);
  WriteBmpHeaders(info, file.data());
  BmpInfo back;
  uint32_t offset;
  ASSERT_TRUE(ReadBmpHeaders(file.data(), file.size(), &back, &offset));
  // Every variant starts again from the good file, so one changed byte alone explains the refusal.
  auto bad = file;
  bad[0] = 'X';
  EXPECT_FALSE(ReadBmpHeaders(bad.data(), bad.size(), &back, &offset));
  bad = file;
  bad[14] = 108;  // a V4 header
  EXPECT_FALSE(ReadBmpHeaders(bad.data(), bad.size(), &back, &offset));
  bad = file;
  // The low byte of the pixel offset goes from 54 to 255, while the file has 54 + 2 * 8 = 70
  // bytes.
  bad[10] = 0xFF;  // pixels past the end
  EXPECT_FALSE(ReadBmpHeaders(bad.data(), bad.size(), &back, &offset));
  EXPECT_FALSE(ReadBmpHeaders(file.data(), 53, &back, &offset));
}

// A 5 x 3 picture with a different colour at each corner, in each bit depth the control writes;
// ImageMagick must see its size, depth and the corners where they were put.
struct Rgb {
  int r, g, b;
};

// The caller provides bits / 8 bytes at p; depths other than 16 are stored as blue, green, red.
void PutPixel(uint8_t* p, uint32_t bits, Rgb c) {
  if (bits == 16) {  // BI_RGB at 16 bits is 5-5-5
    // Drops the low three bits of each colour: 255, 255, 0 becomes 31, 31, 0, so v is 0x7FE0 and
    // the bytes are E0 7F.
    const uint32_t v = (c.r >> 3) << 10 | (c.g >> 3) << 5 | c.b >> 3;
    p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
    return;
  }
  p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r);
  if (bits == 32) p[3] = 0;
}

// Returns what the command wrote to standard output, empty if it could not be started; the exit
// status is not passed on, so callers judge by the text.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

TEST(BmpFile, ImageMagickReadsEachDepthWithTheCornersInPlace) {
  if (std::system("command -v convert >/dev/null 2>&1 && command -v identify >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick is not installed";
  const Rgb top_left{255, 0, 0}, top_right{0, 255, 0}, bottom_left{0, 0, 255}, bottom_right{255, 255, 0};
  const Rgb fill{255, 0, 255};  // full and empty channels survive 5-bit storage exactly
  const int32_t w = 5, h = 3;
  for (uint32_t bits : {16u, 24u, 32u}) {
    BmpInfo info;
    info.width = w;
    info.height = h;
    info.bits_per_pixel = static_cast<uint16_t>(bits);
    info.image_size = BmpImageBytes(w, h, bits);
    std::vector<uint8_t> file(kBmpHeaderBytes + info.image_size, 0xEE);  // padding bytes must not matter
    WriteBmpHeaders(info, file.data());
    const uint32_t stride = BmpRowBytes(w, bits), bpp = bits / 8;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        Rgb c = fill;
        if (y == 0 && x == 0) c = top_left;
        if (y == 0 && x == w - 1) c = top_right;
        if (y == h - 1 && x == 0) c = bottom_left;
        if (y == h - 1 && x == w - 1) c = bottom_right;
        // Picture row y is stored row h - 1 - y.
        PutPixel(&file[kBmpHeaderBytes + (h - 1 - y) * stride + x * bpp], bits, c);
      }
    char path[] = "/tmp/stills_bmp_XXXXXX";
    // mkstemp writes the chosen name over the X characters, so path has to be an array that can be
    // changed.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    close(fd);
    // The temporary name has no extension, so the prefix tells ImageMagick the format.
    const std::string bmp = std::string("bmp:") + path;
    EXPECT_EQ(RunCommand("identify -format '%w %h' '" + bmp + "'"), "5 3") << bits;
    const std::string txt = RunCommand("convert '" + bmp + "' -depth 8 txt:-");
    auto expect_at = [&](int x, int y, Rgb c) {
      char want[64];
      // The text stops after the third number because a fourth, for alpha, may follow. The top
      // right corner is looked up as "4,0: (0,255,0".
      std::snprintf(want, sizeof want, "%d,%d: (%d,%d,%d", x, y, c.r, c.g, c.b);
      EXPECT_NE(txt.find(want), std::string::npos) << bits << " bpp: " << want << "\n" << txt;
    };
    expect_at(0, 0, top_left);
    expect_at(w - 1, 0, top_right);
    expect_at(0, h - 1, bottom_left);
    expect_at(w - 1, h - 1, bottom_right);
    expect_at(2, 1, fill);
    unlink(path);
  }
}

}  // namespace
}  // namespace vesmira
