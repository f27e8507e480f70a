// CZan_Decoder: one video decoder per channel for one codec: xvidcore for MPEG-4 Part 2 (loaded at
// run time), or the control's own H.264 decoder followed by the conversion of its 4:2:0 pictures
// into the display colour format. Created and deleted on the control's window thread; used by the
// decode thread of its codec. Each codec gets its own wrapper, so replacing one never pulls a
// decoder from under the other codec's thread.
#pragma once

#include <cstdint>

#include "h264/avcor.h"
#include "media/core/mp4_image.h"
#include "media/win/xvid_api.h"

namespace vesmira {

constexpr uint32_t kCodecIdMpeg4 = 0;
constexpr uint32_t kCodecIdH264 = 2;
constexpr int32_t kDecoderChannels = 16;

// One MPEG-4 channel, read and written by the MPEG-4 decode thread.
struct XvidChannelRecord {
  int32_t width;   // size of the current video object layer: 720 x 0 until one was read
  int32_t height;
  uint8_t* bitstream;
  uint8_t* output;  // picture buffer of kPictureBufferBytes, or null for a call that writes none
  XvidDecFrame frame;
  XvidDecStats stats;
  int32_t length;
  void* handle;
  uint32_t colour_space;
  int32_t bytes_per_pixel;
};

// What one frame gave.
struct DecodedPicture {
  int32_t width;
  int32_t height;
};

enum DecodeResult : int32_t {
  kDecodeNoPicture = 0,  // nothing to show (or the frame was abandoned): take the next frame at once
  kDecodePicture = 1,    // picture filled at *out's size, which the display path accepts
  kDecodeNewSize = 2,    // H.264 key frame with a new SPS size: replace the wrapper, then offer it again
  kDecodeIgnored = 3,    // MPEG-4 frame too short to carry anything: back to the normal wait
  kDecodeNoDecoder = 4,  // H.264 channel whose decoder is not open: it waits for its next key frame,
                         // where the open is tried again
};

class CZan_Decoder {
 public:
  // H.264 decoders are opened at once for the channels of open_now; the others open at their
  // channel's first key frame.
  CZan_Decoder(uint32_t colour_space, int32_t depth, int32_t channels, uint32_t codec, uint32_t open_now = 0xFFFF);
  virtual ~CZan_Decoder();
  CZan_Decoder(const CZan_Decoder&) = delete;
  CZan_Decoder& operator=(const CZan_Decoder&) = delete;

  int32_t CreateMpeg4Decoders();
  void DestroyMpeg4Decoders();
  // One xvidcore call for a channel: bytes used, or a negative error (also after a fault inside
  // xvidcore, or when the call could write more picture than the output buffer holds).
  static int32_t DecodeMpeg4(XvidChannelRecord* record);

  int32_t CreateConvertImage();
  void DestroyConvertImage();
  // 0, or -1 when the picture does not fit the working picture or the arguments are unusable.
  int32_t InputPicture(uint32_t width, int32_t height, uint8_t* planes[4], int32_t strides[4], uint32_t colour_space);
  // Converts into planes[0], which must be a picture buffer of kPictureBufferBytes.
  int32_t OutputPicture(uint32_t width, int32_t height, uint8_t* planes[4], int32_t strides[4], uint32_t colour_space);

  // The MPEG-4 steps of the decode thread for one frame: headers (00 00 01 B0) set the channel's
  // size, video object planes (B6) decode once it is known. Pixels are written into picture
  // (kPictureBufferBytes) only at a size the display path accepts.
  DecodeResult DecodeMpeg4Frame(int32_t channel, const uint8_t* data, uint32_t length, uint8_t* picture,
                                DecodedPicture* out);

  // The H.264 steps for one access unit through the channel's decoder and nal (whose payload holds
  // nal_capacity bytes). last_sps holds the size of the last SPS seen; on kDecodeNewSize it has been
  // updated and the caller replaces the wrapper and offers the frame again.
  DecodeResult DecodeH264Frame(int32_t channel, avcor_nal_unit* nal, uint32_t nal_capacity, const uint8_t* data,
                               uint32_t length, DecodedPicture* last_sps, uint8_t* picture, DecodedPicture* out);

  // 0 and the picture size when the MPEG-4 headers at the start of data give one, else 1 (also
  // after a fault while reading them).
  static uint32_t ProbeSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height);

  uint32_t Codec() const { return codec_; }
  int32_t Channels() const { return channels_; }
  uint32_t ColourSpace() const { return colour_space_; }
  int32_t Depth() const { return depth_; }
  bool Mpeg4Available() const { return xvid_ != nullptr; }
  XvidChannelRecord* Mpeg4Channel(int32_t channel);
  avcor_decoder* H264Decoder(int32_t channel) const;

 private:
  bool ConvertH264Picture(const avcor_picture* pic, uint8_t* picture, DecodedPicture* out);
  // The channel's decoder, opened first when it is not; null when the open fails.
  avcor_decoder* OpenH264(int32_t channel);
  int DecodeNal(avcor_decoder* d, avcor_nal_unit* nal, uint32_t capacity, const uint8_t* data, uint32_t length,
                avcor_picture** pic, int* width, int* height);

  uint32_t codec_ = 0xFFFFFFFF;
  int32_t channels_ = 0;
  avcor_params params_ = {};
  avcor_decoder* h264_[kDecoderChannels] = {};
  int32_t depth_ = 0;
  uint32_t colour_space_ = 0;
  XvidChannelRecord records_[kDecoderChannels] = {};
  Mp4Image image_ = {};
  const struct XvidLibrary* xvid_ = nullptr;
};

}  // namespace vesmira
