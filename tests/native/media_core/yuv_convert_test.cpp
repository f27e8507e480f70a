/*
 * Checks the YUV 4:2:0 to RGB conversion against a slow per-pixel reference, against pixels worked
 * out by hand and against arguments it has to refuse. Picture supplies planes with optional row
 * padding, Planes() hands them to the converter, and Reference() reads the same vectors to produce
 * the expected bytes. The last test sends pictures through an Mp4Image, which must be created
 * before input and output and refuses output once destroyed. The comparisons are exact, so a
 * changed rounding, carry or byte order shows up as a failure.
 */
#include "media/core/yuv_convert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "media/core/display_format.h"
#include "media/core/mp4_image.h"

namespace vesmira {
namespace {

// Saturates instead of wrapping: luma 255 gives 74 * 239 >> 6 = 276, which has to become 255,
// while a plain cast to a byte would leave 20.
int32_t Clip(int32_t x) { return x < 0 ? 0 : x > 255 ? 255 : x; }

// The formulas written out pixel by pixel, as the oracle for the row-pair implementation.
std::vector<uint8_t> Reference(const std::vector<uint8_t>& Y, const std::vector<uint8_t>& U,
                               const std::vector<uint8_t>& V, int w, int h, int ys, int cs, uint32_t csp) {
  const int bpp = BytesPerPixelByColourSpace(csp);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * bpp);
  for (int r = 0; r < h; ++r) {
    // The carries restart at zero on each row, so a row's result does not depend on the row above
    // it.
    int rp = 0, gp = 0, bp = 0;
    for (int x = 0; x < w; ++x) {
      // Chroma is halved both ways, so a 2x2 block shares one U and one V: row 5, column 7 reads
      // chroma row 2, column 3.
      const int y = Y[r * ys + x] - 16, u = U[(r / 2) * cs + x / 2] - 128, v = V[(r / 2) * cs + x / 2] - 128;
      uint8_t* p = &out[(static_cast<size_t>(r) * w + x) * bpp];
      if (bpp >= 3) {
        // Bytes are stored blue, green, red. These formats use 6-bit fixed point and carry nothing
        // from pixel to pixel.
        p[0] = Clip((74 * y + 129 * u) >> 6);
        p[1] = Clip((74 * y - 25 * u - 52 * v) >> 6);
        p[2] = Clip((74 * y + 102 * v) >> 6);
        if (bpp == 4) p[3] = 0;
        continue;
      }
      // The low three bits of the previous unclipped sum, which 5-bit packing drops, are added to
      // the next pixel. The carry must be taken before clipping; for a negative sum, & 7 still
      // yields 0 to 7.
      rp = ((9535 * y + 13074 * v) >> 13) + (rp & 7);
      gp = ((9535 * y - 3203 * u - 6660 * v) >> 13) + (gp & 7);
      bp = ((9535 * y + 16531 * u) >> 13) + (bp & 7);
      const int R = Clip(rp), G = Clip(gp), B = Clip(bp);
      // For R = G = B = 132 the 565 form is 0x8000 | 0x0420 | 0x10 = 0x8430. The 555 form keeps
      // five green bits and leaves the top bit clear.
      const int px = csp == kCspRgb565 ? ((R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3)
                                       : ((R & 0xF8) << 7 | (G & 0xF8) << 2 | B >> 3);
      p[0] = static_cast<uint8_t>(px);
      p[1] = static_cast<uint8_t>(px >> 8);
    }
  }
  return out;
}

struct Picture {
  int w, h, ys, cs;
  std::vector<uint8_t> Y, U, V;
  // Both strides exceed the visible width by pad, so code that mixes up width and stride reads
  // padding and fails the comparison. The chroma sizes assume an even width and height.
  Picture(int w_, int h_, int pad, uint32_t seed) : w(w_), h(h_), ys(w_ + pad), cs(w_ / 2 + pad) {
    std::mt19937 rng(seed);
    Y.resize(ys * h);
    U.resize(cs * h / 2);
    V.resize(cs * h / 2);
    // Mostly random, with runs of the extremes so that clipping and negative carries occur.
    for (auto* p : {&Y, &U, &V})
      for (auto& b : *p) {
        const uint32_t r = rng();
        // Bits 8 to 10 select the case, so about one byte in eight is 0 and one in eight is 255;
        // the rest take the independent low byte.
        b = (r & 0x700) == 0 ? 0 : (r & 0x700) == 0x100 ? 255 : static_cast<uint8_t>(r);
      }
  }
  // The pointers refer to this object's vectors, so the result must not outlive the Picture.
  // Fill() keeps the sizes and leaves them valid.
  YuvPlanes Planes() const { return {Y.data(), U.data(), V.data(), ys, cs}; }
  void Fill(uint8_t y, uint8_t u, uint8_t v) {
    std::fill(Y.begin(), Y.end(), y);
    std::fill(U.begin(), U.end(), u);
    std::fill(V.begin(), V.end(), v);
  }
};

TEST(YuvConvert, AllFourFormatsMatchTheFormulasExactly) {
  const uint32_t spaces[] = {kCspBgra, kCspBgr, kCspRgb565, kCspRgb555};
  const int sizes[][2] = {{352, 288}, {704, 576}, {18, 6}, {14, 4}};  // SIMD rows, SIMD + rest, rest only
  uint32_t seed = 1;
  for (const auto& s : sizes)
    for (uint32_t csp : spaces) {
      Picture pic(s[0], s[1], 24, seed++);
      const int bpp = BytesPerPixelByColourSpace(csp);
      // The 0xCD prefill exposes bytes the converter leaves unwritten, including a fourth byte
      // that should be 0.
      std::vector<uint8_t> out(static_cast<size_t>(s[0]) * s[1] * bpp, 0xCD);
      ASSERT_TRUE(ConvertYuv420ToDisplay(pic.Planes(), s[0], s[1], out.data(), s[0] * bpp, csp));
      const auto want = Reference(pic.Y, pic.U, pic.V, s[0], s[1], pic.ys, pic.cs, csp);
      ASSERT_EQ(out, want) << std::hex << csp << std::dec << " " << s[0] << "x" << s[1];
    }
}

TEST(YuvConvert, KnownPixels) {
  Picture pic(704, 576, 0, 0);
  std::vector<uint8_t> out(704 * 576 * 4);
  pic.Fill(16, 128, 128);  // black
  ASSERT_TRUE(ConvertYuv420ToDisplay(pic.Planes(), 704, 576, out.data(), 2816, kCspBgra));
  for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;
  pic.Fill(235, 128, 128);  // nominal white: 74 x 219 >> 6 = 253, not quite 255...
  ASSERT_TRUE(ConvertYuv420ToDisplay(pic.Planes(), 704, 576, out.data(), 2816, kCspBgra));
  EXPECT_EQ(out[0], 253);
  EXPECT_EQ(out[3], 0);
  pic.Fill(255, 128, 128);  // ...but the top of the range clips to 255
  ASSERT_TRUE(ConvertYuv420ToDisplay(pic.Planes(), 704, 576, out.data(), 2816, kCspBgr));
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  EXPECT_EQ(out[2], 255);
  // Y 100, U 90, V 200: R (6216 + 7344) >> 6 = 211, G (6216 + 950 - 3744) >> 6 = 53, B (6216 - 4902) >> 6 = 20.
  pic.Fill(100, 90, 200);
  ASSERT_TRUE(ConvertYuv420ToDisplay(pic.Planes(), 704, 576, out.data(), 2816, kCspBgra));
  // Pixel 9 of row 7 lies away from the picture's edges, so a wrong row step would show here as
  // well.
  EXPECT_EQ(out[2816 * 7 + 4 * 9 + 0], 20);
  EXPECT_EQ(out[2816 * 7 + 4 * 9 + 1], 53);
  EXPECT_EQ(out[2816 * 7 + 4 * 9 + 2], 211);
}

TEST(YuvConvert, Rgb565CarriesMakeEqualNeighboursDiffer) {
  Picture pic(16, 2, 0, 0);
  pic.Fill(130, 128, 128);  // 9535 x 114 >> 13 = 132 (low bits 4 carried on)
  std::vector<uint8_t> out(16 * 2 * 2);
  ASSERT_TRUE(ConvertYuv420ToDisplay(pic.Planes(), 16, 2, out.data(), 32, kCspRgb565));
  const uint16_t p0 = out[0] | out[1] << 8, p1 = out[2] | out[3] << 8;
  EXPECT_EQ(p0, (132 & 0xF8) << 8 | (132 & 0xFC) << 3 | 132 >> 3);
  EXPECT_EQ(p1, (136 & 0xF8) << 8 | (136 & 0xFC) << 3 | 136 >> 3);  // 132 + (132 & 7)
  EXPECT_NE(p0, p1);
  // Every row starts without a carry.
  EXPECT_EQ(out[32] | out[33] << 8, p0);
}

TEST(YuvConvert, RefusesBadArgumentsWithoutWriting) {
  Picture pic(32, 8, 0, 0);
  std::vector<uint8_t> out(32 * 8 * 4, 0xCD);
  const YuvPlanes ok = pic.Planes();
  EXPECT_FALSE(ConvertYuv420ToDisplay(ok, 32, 8, out.data(), 128, 0));  // depth 8: no format
  // One byte less than the 32 * 4 = 128 that a row needs.
  EXPECT_FALSE(ConvertYuv420ToDisplay(ok, 32, 8, out.data(), 127, kCspBgra));
  EXPECT_FALSE(ConvertYuv420ToDisplay(ok, 0, 8, out.data(), 128, kCspBgra));
  EXPECT_FALSE(ConvertYuv420ToDisplay(ok, 32, -2, out.data(), 128, kCspBgra));
  EXPECT_FALSE(ConvertYuv420ToDisplay(YuvPlanes{ok.y, ok.u, ok.v, 31, 16}, 32, 8, out.data(), 128, kCspBgra));
  EXPECT_FALSE(ConvertYuv420ToDisplay(YuvPlanes{ok.y, nullptr, ok.v, 32, 16}, 32, 8, out.data(), 128, kCspBgra));
  // Checked once after all the refused calls, so a write by any one of them is caught.
  for (uint8_t b : out) ASSERT_EQ(b, 0xCD);
}

TEST(Mp4Image, PictureThroughTheWorkingImage) {
  Mp4Image img;
  ASSERT_EQ(mp4_image_create(&img, kConvertEdgedWidth, kConvertEdgedHeight), 0);
  EXPECT_EQ(Mp4ImageStride(704), 832);
  EXPECT_EQ(Mp4ImageStride(352), 480);
  const int sizes[][2] = {{704, 576}, {352, 240}};
  // Both sizes reuse one image, so the smaller picture must come out free of remains from the
  // larger one.
  for (const auto& s : sizes) {
    Picture pic(s[0], s[1], 40, 7);
    ASSERT_EQ(mp4_image_input(&img, s[0], s[1], pic.Y.data(), pic.U.data(), pic.V.data(), pic.ys, pic.cs), 0);
    std::vector<uint8_t> out(s[0] * s[1] * 2);
    ASSERT_EQ(mp4_image_output(&img, s[0], s[1], out.data(), s[0] * 2, kCspRgb555), 0);
    EXPECT_EQ(out, Reference(pic.Y, pic.U, pic.V, s[0], s[1], pic.ys, pic.cs, kCspRgb555));
  }
  Picture big(720, 576, 0, 1);
  EXPECT_EQ(mp4_image_input(&img, 720, 576, big.Y.data(), big.U.data(), big.V.data(), 720, 360), -1);
  // Two rows more than the accepted 704x576, and more than big holds, so the refusal has to come
  // before any copying. The next two calls pass an odd width and a luma stride below the width.
  EXPECT_EQ(mp4_image_input(&img, 704, 578, big.Y.data(), big.U.data(), big.V.data(), 720, 360), -1);
  EXPECT_EQ(mp4_image_input(&img, 351, 288, big.Y.data(), big.U.data(), big.V.data(), 720, 360), -1);
  EXPECT_EQ(mp4_image_input(&img, 352, 288, big.Y.data(), big.U.data(), big.V.data(), 300, 360), -1);
  std::vector<uint8_t> out(720 * 576 * 4);
  EXPECT_EQ(mp4_image_output(&img, 720, 576, out.data(), 720 * 4, kCspBgra), -1);
  mp4_image_destroy(&img);
  EXPECT_EQ(mp4_image_output(&img, 352, 288, out.data(), 352 * 4, kCspBgra), -1);
}

}  // namespace
}  // namespace vesmira
