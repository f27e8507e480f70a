// CZan_Decoder with the project's H.264 decoder and with xvidcore.dll (the Linux library through
// the test bridge), against pictures decoded on the Linux side.
#include "media/win/zan_decoder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "control/core/aligned_alloc.h"
#include "media/core/display_format.h"
#include "media/core/picture_size.h"
#include "media/core/yuv_convert.h"
#include "stream_frames.h"

namespace vesmira {
namespace {

constexpr uint32_t kNalBytes = 131072;
constexpr uint8_t kCanary = 0xA5;

// The picture buffer with a guard zone behind it.
struct PictureBuffer {
  // Picture and guard zone both start as canary bytes, so one buffer serves two checks:
  // GuardIntact looks only past kPictureBufferBytes, for tests that expect a picture, and
  // Untouched looks at everything, for tests that expect none.
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kPictureBufferBytes + 4096, kCanary);
  uint8_t* data() { return bytes.data(); }
  bool GuardIntact() const {
    for (size_t i = kPictureBufferBytes; i < bytes.size(); ++i)
      if (bytes[i] != kCanary) return false;
    return true;
  }
  bool Untouched() const {
    for (uint8_t b : bytes)
      if (b != kCanary) return false;
    return true;
  }
};

// Drives the H.264 steps of the decode thread for one channel, replacing the wrapper on a new
// sequence size as the control's window thread does.
class H264Driver {
 public:
  explicit H264Driver(int32_t depth, int32_t channels = 16) : depth_(depth), channels_(channels) {
    payload_ = static_cast<uint8_t*>(AlignedMalloc(kNalBytes));
    nal_.payload = payload_;
    wrapper_.reset(new CZan_Decoder(0, depth_, channels_, kCodecIdH264));
  }
  ~H264Driver() { AlignedFree(payload_); }

  // A new size is answered by building a fresh wrapper and offering the same frame once more, so
  // the key frame that announced the size is not lost. The decoders of all channels go with the
  // old wrapper. A second kDecodeNewSize is returned to the caller, not retried.
  DecodeResult Offer(int32_t ch, const Frame& f, uint8_t* picture, DecodedPicture* out) {
    DecodeResult r = wrapper_->DecodeH264Frame(ch, &nal_, kNalBytes, f.data(), f.size(), &last_sps_, picture, out);
    if (r == kDecodeNewSize) {
      ++replacements;
      wrapper_.reset(new CZan_Decoder(0, depth_, channels_, kCodecIdH264));
      r = wrapper_->DecodeH264Frame(ch, &nal_, kNalBytes, f.data(), f.size(), &last_sps_, picture, out);
    }
    return r;
  }
  CZan_Decoder& wrapper() { return *wrapper_; }
  int replacements = 0;

 private:
  int32_t depth_, channels_;
  uint8_t* payload_;
  avcor_nal_unit nal_ = {};
  // Kept here and not in the wrapper, so the size survives a replacement. It starts as 0 x 0,
  // which makes the first sequence count as a new size: a stream of one size costs exactly one
  // replacement.
  DecodedPicture last_sps_ = {0, 0};
  std::unique_ptr<CZan_Decoder> wrapper_;
};

// ffmpeg's pictures of a fixture (4:2:0 in the file) in the display format.
std::vector<std::vector<uint8_t>> ReferencePictures(uint32_t csp, int w, int h, size_t max,
                                                    const char* path = H264_REFERENCE) {
  const auto yuv = ReadWholeFile(path);
  // 4:2:0 takes one and a half bytes per pixel: 352 x 288 gives 152064 bytes, with the second
  // plane at 101376 and the third at 126720. A partial picture at the end of the file is left out.
  const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
  const int bpp = BytesPerPixelByColourSpace(csp);
  std::vector<std::vector<uint8_t>> out;
  for (size_t k = 0; (k + 1) * frame <= yuv.size() && k < max; ++k) {
    const uint8_t* y = &yuv[k * frame];
    const YuvPlanes planes{y, y + w * h, y + w * h + w * h / 4, w, w / 2};
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * bpp);
    // A refused conversion ends the list early, so callers compare the number of pictures with
    // what they asked for before indexing.
    if (!ConvertYuv420ToDisplay(planes, w, h, px.data(), w * bpp, csp)) break;
    out.push_back(std::move(px));
  }
  return out;
}

// Works on bytes, not pixels, so in a 32-bit format the fourth byte counts in the mean as well.
// The largest single difference goes out through max_diff for the failure message; n of 0 gives 0.
double MeanAbsDiff(const uint8_t* a, const uint8_t* b, size_t n, int* max_diff) {
  uint64_t sum = 0;
  *max_diff = 0;
  for (size_t i = 0; i < n; ++i) {
    const int d = std::abs(a[i] - b[i]);
    sum += d;
    if (d > *max_diff) *max_diff = d;
  }
  return n ? static_cast<double>(sum) / n : 0;
}

void ExpectH264MatchesReference(int32_t depth, size_t frames_to_check) {
  const auto frames = H264Frames(ReadWholeFile(H264_FIXTURE));
  ASSERT_GE(frames.size(), frames_to_check);
  const uint32_t csp = ColourSpaceByDepth(depth);
  const auto reference = ReferencePictures(csp, 352, 288, frames_to_check);
  ASSERT_EQ(reference.size(), frames_to_check);
  H264Driver driver(depth);
  PictureBuffer picture;
  // Counts pictures delivered, not frames offered. The reference is indexed by it, so a decoder
  // that delivers its first picture one frame late still compares like with like; the check after
  // the loop allows one frame without a picture, no more.
  size_t shown = 0;
  for (size_t k = 0; k < frames_to_check; ++k) {
    DecodedPicture out = {};
    if (driver.Offer(5, frames[k], picture.data(), &out) != kDecodePicture) continue;
    ASSERT_EQ(out.width, 352);
    ASSERT_EQ(out.height, 288);
    int max_diff = 0;
    const double mean = MeanAbsDiff(picture.data(), reference[shown].data(), reference[shown].size(), &max_diff);
    // A conforming decoder reproduces the reference exactly; allow only rounding noise.
    EXPECT_LT(mean, 0.5) << "picture " << shown << " max " << max_diff;
    ++shown;
  }
  EXPECT_GE(shown, frames_to_check - 1) << "pictures shown";
  EXPECT_EQ(driver.replacements, 1) << "one new sequence size: the wrapper is replaced once";
  EXPECT_TRUE(picture.GuardIntact());
}

TEST(ZanDecoderH264, PicturesMatchTheReferenceOn32BitDisplays) { ExpectH264MatchesReference(32, 30); }

// The reference is packed to 16 bits too, and one step of red there moves a byte by several units,
// so the 0.5 limit on the mean leaves room for only a few differing pixels.
TEST(ZanDecoderH264, PicturesMatchTheReferenceOn16BitDisplays) { ExpectH264MatchesReference(16, 3); }

// x264's access units as it writes them: a long SEI before the first IDR slice, the SEI and every
// one of the four slices of a picture behind 00 00 01.
TEST(ZanDecoderH264, ShortStartCodesLongSeiAndSlicesDecodeLikeTheReference) {
  const auto frames = H264AccessUnits(ReadWholeFile(H264_SLICES));
  ASSERT_EQ(frames.size(), 8u);
  // The first unit of an access unit has a 4-byte start code, so its header is byte 4; type 7 is
  // the SPS.
  ASSERT_EQ(frames[0][4] & 0x1F, 7);
  const uint32_t csp = ColourSpaceByDepth(32);
  const auto reference = ReferencePictures(csp, 352, 288, frames.size(), H264_SLICES_REFERENCE);
  ASSERT_EQ(reference.size(), frames.size());
  H264Driver driver(32);
  PictureBuffer picture;
  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE(k);
    DecodedPicture out = {};
    // Stricter than the helper above: every access unit must give its picture at once, which is
    // why k can index the reference directly.
    ASSERT_EQ(driver.Offer(3, frames[k], picture.data(), &out), kDecodePicture);
    int max_diff = 0;
    EXPECT_LT(MeanAbsDiff(picture.data(), reference[k].data(), reference[k].size(), &max_diff), 0.5) << max_diff;
  }
  EXPECT_TRUE(picture.GuardIntact());
}

TEST(ZanDecoderH264, ChannelsWithoutParameterSetsShowNothingUntilTheirKeyFrame) {
  const auto frames = H264Frames(ReadWholeFile(H264_FIXTURE));
  ASSERT_GE(frames.size(), 3u);
  H264Driver driver(32);
  PictureBuffer picture;
  DecodedPicture out = {};
  ASSERT_EQ(driver.Offer(0, frames[0], picture.data(), &out), kDecodePicture);
  PictureBuffer untouched;
  // Channel 0 already has its parameter sets from frames[0]. Channel 1 gets only the frame after
  // it, so this fails if channels share decoder state.
  EXPECT_EQ(driver.Offer(1, frames[1], untouched.data(), &out), kDecodeNoPicture);
  EXPECT_TRUE(untouched.Untouched());
  // Channels outside the wrapper, and frames that are not H.264, give nothing.
  EXPECT_EQ(driver.Offer(16, frames[0], untouched.data(), &out), kDecodeNoPicture);
  EXPECT_EQ(driver.Offer(-1, frames[0], untouched.data(), &out), kDecodeNoPicture);
  // Read as an H.264 header, 0xB6 & 0x1F is 22, neither a slice nor a parameter set. It goes to
  // channel 0, which can decode, so the content alone is the reason for no picture.
  const Frame mpeg4 = {0, 0, 1, 0xB6, 1, 2, 3};
  EXPECT_EQ(driver.Offer(0, mpeg4, untouched.data(), &out), kDecodeNoPicture);
  EXPECT_TRUE(untouched.Untouched());
  EXPECT_EQ(driver.wrapper().Channels(), 16);
  // A request for 40 channels is cut to 16, so index 16 is the first without a decoder.
  CZan_Decoder too_many(0, 32, 40, kCodecIdH264);
  EXPECT_EQ(too_many.Channels(), 16);
  EXPECT_EQ(too_many.H264Decoder(16), nullptr);
}

TEST(ZanDecoderH264, SequencesTheDisplayCannotShowAreNeverDecodedIntoThePicture) {
  const auto frames = H264Frames(ReadWholeFile(H264_WIDE));
  ASSERT_GE(frames.size(), 2u);
  H264Driver driver(32);
  PictureBuffer picture;
  for (const Frame& f : frames) {
    DecodedPicture out = {};
    // Only a delivered picture is ruled out; which refusal comes back is left open. Offer also
    // retries on a fresh wrapper, so the refusal has to hold there too.
    EXPECT_NE(driver.Offer(2, f, picture.data(), &out), kDecodePicture);
  }
  EXPECT_TRUE(picture.Untouched());
}

TEST(ZanDecoderH264, DamagedFramesDoNotEscapeThePictureBuffer) {
  const auto frames = H264Frames(ReadWholeFile(H264_FIXTURE));
  H264Driver driver(32);
  PictureBuffer picture;
  DecodedPicture out = {};
  ASSERT_EQ(driver.Offer(0, frames[0], picture.data(), &out), kDecodePicture);
  // A fixed seed repeats the same damage on each run with the same C library. Bytes 0 to 5 stay,
  // so the start code and the unit header still lead the decoder into the payload, and later bytes
  // are overwritten at steps of 1 to 40. Results are ignored, since damaged data may or may not
  // give a picture.
  srand(7);
  for (size_t k = 1; k < frames.size() && k < 40; ++k) {
    Frame f = frames[k];
    for (size_t i = 6; i < f.size(); i += 1 + rand() % 40) f[i] = static_cast<uint8_t>(rand());
    driver.Offer(0, f, picture.data(), &out);
  }
  EXPECT_TRUE(picture.GuardIntact());
}

TEST(ZanDecoderH264, ConversionRefusesPicturesLargerThanTheWorkingPicture) {
  CZan_Decoder d(0, 32, 1, kCodecIdH264);
  std::vector<uint8_t> plane(720 * 576, 16);
  // The planes are only a source here, so all three can share one buffer, sized for the larger 720
  // x 576 case.
  uint8_t* planes[4] = {plane.data(), plane.data(), plane.data(), nullptr};
  int32_t strides[4] = {720, 360, 360, 0};
  EXPECT_EQ(d.InputPicture(720, 576, planes, strides, kCspPlanar), -1);
  EXPECT_EQ(d.InputPicture(704, 576, planes, strides, kCspBgra), -1);  // only planar input
  // This accepted picture is what OutputPicture converts below, so the call has to come first.
  ASSERT_EQ(d.InputPicture(704, 576, planes, strides, kCspPlanar), 0);
  PictureBuffer picture;
  uint8_t* out_planes[4] = {picture.data(), nullptr, nullptr, nullptr};
  int32_t out_strides[4] = {704 * 4 + 4, 0, 0, 0};  // rows that would run past the buffer
  EXPECT_EQ(d.OutputPicture(704, 576, out_planes, out_strides, kCspBgra), -1);
  out_strides[0] = 704 * 4;
  EXPECT_EQ(d.OutputPicture(704, 576, out_planes, out_strides, kCspBgra), 0);
  // Luma and chroma of 16 push blue far below zero, so it clamps to 0. The buffer held 0xA5
  // before, so the 0 also proves that the conversion wrote.
  EXPECT_EQ(picture.data()[0], 0);
  EXPECT_TRUE(picture.GuardIntact());
  CZan_Decoder depth8(0, 8, 1, kCodecIdH264);
  EXPECT_EQ(depth8.ColourSpace(), 0u);
}

TEST(ZanDecoderMpeg4, PicturesMatchTheHostLibrary) {
  CZan_Decoder d(0, 32, 16, kCodecIdMpeg4);
  ASSERT_TRUE(d.Mpeg4Available()) << "xvidcore.dll (the test bridge) did not load";
  const auto frames = Mpeg4Frames(ReadWholeFile(MPEG4_FIXTURE));
  const auto reference = ReadWholeFile(XVID_REFERENCE);
  const size_t picture_bytes = 352 * 288 * 4;
  ASSERT_GE(reference.size(), picture_bytes * 12);
  // A VOP before any headers shows nothing on a fresh channel.
  PictureBuffer untouched;
  DecodedPicture out = {};
  // frames[1] starts at its own VOP and carries no headers; those are in frames[0]. The picture
  // loop below uses channel 3 again, so refused input must not spoil the channel.
  EXPECT_EQ(d.DecodeMpeg4Frame(3, frames[1].data(), frames[1].size(), untouched.data(), &out), kDecodeNoPicture);
  EXPECT_TRUE(untouched.Untouched());
  const uint8_t small[100] = {0, 0, 1, 0xB6};
  EXPECT_EQ(d.DecodeMpeg4Frame(3, small, sizeof small, untouched.data(), &out), kDecodeIgnored);

  PictureBuffer picture;
  size_t shown = 0;
  for (size_t k = 0; k < frames.size() && shown < 12; ++k) {
    if (d.DecodeMpeg4Frame(3, frames[k].data(), frames[k].size(), picture.data(), &out) != kDecodePicture) continue;
    ASSERT_EQ(out.width, 352);
    ASSERT_EQ(out.height, 288);
    // Both sides come from the same library, so the bytes must be equal, with no tolerance as in
    // the H.264 tests. One picture is 352 * 288 * 4 = 405504 bytes.
    EXPECT_EQ(std::memcmp(picture.data(), &reference[shown * picture_bytes], picture_bytes), 0) << "picture " << shown;
    ++shown;
  }
  EXPECT_EQ(shown, 12u);
  EXPECT_EQ(d.Mpeg4Channel(3)->width, 352);
  EXPECT_TRUE(picture.GuardIntact());
}

TEST(ZanDecoderMpeg4, LayersTheDisplayCannotShowAreNeverDecodedIntoThePicture) {
  CZan_Decoder d(0, 32, 4, kCodecIdMpeg4);
  ASSERT_TRUE(d.Mpeg4Available());
  const auto frames = Mpeg4Frames(ReadWholeFile(MPEG4_WIDE));
  ASSERT_GE(frames.size(), 2u);
  PictureBuffer picture;
  for (const Frame& f : frames) {
    DecodedPicture out = {};
    EXPECT_NE(d.DecodeMpeg4Frame(0, f.data(), f.size(), picture.data(), &out), kDecodePicture);
  }
  EXPECT_TRUE(picture.Untouched());
  EXPECT_EQ(d.Mpeg4Channel(0)->width, 720);  // the layer was read, its size remembered
  EXPECT_EQ(d.Mpeg4Channel(0)->height, 576);
  int32_t w = 0, h = 0;
  // ProbeSize is static and needs no wrapper or channel; 0 means success. It gets frames[0]
  // because the headers with the size are there.
  ASSERT_EQ(CZan_Decoder::ProbeSize(frames[0].data(), frames[0].size(), &w, &h), 0u);  // the probe agrees
  EXPECT_EQ(w, 720);
  EXPECT_EQ(h, 576);
}

TEST(ZanDecoderMpeg4, DamagedFramesFailQuietly) {
  CZan_Decoder d(0, 16, 2, kCodecIdMpeg4);
  ASSERT_TRUE(d.Mpeg4Available());
  const auto frames = Mpeg4Frames(ReadWholeFile(MPEG4_FIXTURE));
  PictureBuffer picture;
  DecodedPicture out = {};
  // An intact first frame gives the channel its headers, so the damaged frames after it reach real
  // decoding and are not turned away for lack of them.
  ASSERT_EQ(d.DecodeMpeg4Frame(1, frames[0].data(), frames[0].size(), picture.data(), &out), kDecodePicture);
  srand(11);
  for (size_t k = 1; k < frames.size() && k < 40; ++k) {
    Frame f = frames[k];
    // From the second frame on, each begins at its VOP start code, so starting at 8 keeps that
    // code and four bytes after it.
    for (size_t i = 8; i < f.size(); i += 1 + rand() % 30) f[i] = static_cast<uint8_t>(rand());
    d.DecodeMpeg4Frame(1, f.data(), f.size(), picture.data(), &out);
  }
  EXPECT_TRUE(picture.GuardIntact());
  // A display depth without a display format shows nothing.
  CZan_Decoder depth8(0, 8, 1, kCodecIdMpeg4);
  PictureBuffer untouched;
  // The frame is intact and has its headers, so the display depth is the only reason left for
  // showing nothing.
  EXPECT_EQ(depth8.DecodeMpeg4Frame(0, frames[0].data(), frames[0].size(), untouched.data(), &out), kDecodeNoPicture);
  EXPECT_TRUE(untouched.Untouched());
  // Codec values other than 0 and 2 hold no decoder.
  CZan_Decoder none(0, 32, 16, 1);
  EXPECT_EQ(none.Mpeg4Channel(0), nullptr);
  EXPECT_EQ(none.H264Decoder(0), nullptr);
}

}  // namespace
}  // namespace vesmira
