// Without xvidcore.dll (disabled for this test program) MPEG-4 channels stay dark while H.264
// decodes as usual.
#include <gtest/gtest.h>

#include <vector>

#include "control/core/aligned_alloc.h"
#include "media/core/picture_size.h"
#include "media/win/zan_decoder.h"
#include "stream_frames.h"

namespace vesmira {
namespace {

TEST(ZanDecoderWithoutXvid, Mpeg4StaysDarkAndH264Works) {
  // The fill value makes any write by the MPEG-4 path visible: the loop further down expects every
  // byte to be 0xA5 still. The buffer is reused for H.264 only after that check.
  std::vector<uint8_t> picture(kPictureBufferBytes, 0xA5);
  CZan_Decoder mpeg4(0, 32, 16, kCodecIdMpeg4);
  EXPECT_FALSE(mpeg4.Mpeg4Available());
  const auto m4 = Mpeg4Frames(ReadWholeFile(MPEG4_FIXTURE));
  ASSERT_FALSE(m4.empty());
  DecodedPicture out = {};
  // At most five frames are tried, and each must report that there is no picture rather than an
  // error.
  for (size_t k = 0; k < m4.size() && k < 5; ++k)
    EXPECT_EQ(mpeg4.DecodeMpeg4Frame(0, m4[k].data(), m4[k].size(), picture.data(), &out), kDecodeNoPicture);
  EXPECT_EQ(CZan_Decoder::DecodeMpeg4(mpeg4.Mpeg4Channel(0)), -1);
  for (uint8_t b : picture) ASSERT_EQ(b, 0xA5);

  const auto h264 = H264Frames(ReadWholeFile(H264_FIXTURE));
  ASSERT_FALSE(h264.empty());
  // The same 131072 is passed to DecodeH264Frame as the payload's capacity, so the two must change
  // together.
  uint8_t* payload = static_cast<uint8_t*>(AlignedMalloc(131072));
  avcor_nal_unit nal = {};
  nal.payload = payload;
  DecodedPicture sps = {352, 288};  // the size is known: no replacement needed
  CZan_Decoder d(0, 32, 1, kCodecIdH264);
  EXPECT_EQ(d.DecodeH264Frame(0, &nal, 131072, h264[0].data(), h264[0].size(), &sps, picture.data(), &out),
            kDecodePicture);
  EXPECT_EQ(out.width, 352);
  // Memory from AlignedMalloc goes back through its own counterpart.
  AlignedFree(payload);
}

}  // namespace
}  // namespace vesmira
