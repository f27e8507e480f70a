#include "media/win/zan_decoder.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "control/core/h264_units.h"
#include "media/core/display_format.h"
#include "media/core/mp4_probe.h"
#include "media/core/picture_size.h"
#include "media/win/presentation_probe.h"
#include "media/win/seh_guard.h"
#include "media/win/xvid_library.h"

namespace vesmira {

namespace {

// Opens tried when the wrapper is made; a channel still without a decoder tries again at each of
// its key frames.
constexpr int kH264OpenAttempts = 3;
// The header call reads no further than the headers at the frame start.
constexpr int32_t kMpeg4HeaderBytes = 28;
// Also keeps the 28-byte header call inside the frame, since shorter frames are turned away before
// it.
constexpr uint32_t kMpeg4MinFrame = 128;

// The length is tested first, so fewer than four bytes are not read beyond their end.
bool StartsWith(const uint8_t* d, uint32_t n, uint8_t code) {
  return n >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == code;
}

// Keeps the record's size in step with the decoder's: every layer the library reads, it adopts.
void TrackLayer(XvidChannelRecord* r) {
  // The vol half of the union holds valid data only for this type; after other results the size
  // stays as it was.
  if (r->stats.type == kXvidTypeVol) {
    r->width = r->stats.data.vol.width;
    r->height = r->stats.data.vol.height;
  }
}

}  // namespace

CZan_Decoder::CZan_Decoder(uint32_t colour_space, int32_t depth, int32_t channels, uint32_t codec, uint32_t open_now) {
  depth_ = depth;
  channels_ = channels < 0 ? 0 : (channels > kDecoderChannels ? kDecoderChannels : channels);
  colour_space_ = colour_space != 0 ? colour_space : ColourSpaceByDepth(depth);
  if (codec == kCodecIdMpeg4) {
    for (int32_t ch = 0; ch < channels_; ++ch) {
      XvidChannelRecord& r = records_[ch];
      std::memset(&r, 0, sizeof r);
      r.width = 720;
      r.bytes_per_pixel = BytesPerPixelByColourSpace(colour_space_);
      r.colour_space = colour_space_;
    }
    CreateMpeg4Decoders();
  } else if (codec == kCodecIdH264) {
    CreateConvertImage();
    avcor_params_default(&params_);
    params_.max_width = kMaxPictureWidth;  // larger sequences are refused before any allocation
    params_.max_height = kMaxPictureHeight;
    for (int32_t ch = 0; ch < channels_; ++ch)
      for (int attempt = 0; attempt < kH264OpenAttempts && (open_now >> ch & 1); ++attempt)
        if (OpenH264(ch) != nullptr) break;
  }
  codec_ = codec;
}

CZan_Decoder::~CZan_Decoder() {
  if (codec_ == kCodecIdMpeg4) {
    DestroyMpeg4Decoders();
  } else if (codec_ == kCodecIdH264) {
    DestroyConvertImage();
    for (avcor_decoder*& d : h264_) {
      if (d) avcor_decoder_close(d);
      d = nullptr;
    }
  }
}

int32_t CZan_Decoder::CreateMpeg4Decoders() {
  xvid_ = LoadXvidLibrary();
  if (xvid_ == nullptr) return kXvidErrFail;
  int32_t result = 0;
  for (int32_t ch = 0; ch < channels_; ++ch) {
    XvidDecCreate create = {};
    create.version = kXvidVersion;
    int rc = kXvidErrFail;
    if (!Guarded([&] { rc = xvid_->decore(nullptr, kXvidDecCreate, &create, nullptr); })) rc = kXvidErrFail;
    // A failed channel gets a null handle and the loop goes on, so the others still work. The
    // handle tells whether a channel is usable; the returned code is that of the last channel.
    records_[ch].handle = rc >= 0 ? create.handle : nullptr;
    result = rc;
  }
  return result;
}

void CZan_Decoder::DestroyMpeg4Decoders() {
  for (XvidChannelRecord& r : records_) {
    if (r.handle && xvid_) {
      void* handle = r.handle;
      Guarded([&] { xvid_->decore(handle, kXvidDecDestroy, nullptr, nullptr); });
    }
    r.handle = nullptr;
  }
}

// Runs one library call on the record's bitstream and returns the bytes used, or a negative value
// on failure. Size and stride come from the record, so a new layer size must be stored there
// before the next call.
int32_t CZan_Decoder::DecodeMpeg4(XvidChannelRecord* r) {
  const XvidLibrary* lib = LoadXvidLibrary();
  if (lib == nullptr || r == nullptr || r->handle == nullptr || r->bitstream == nullptr || r->length < 0)
    return kXvidErrFail;
  std::memset(&r->frame, 0, sizeof r->frame);
  r->frame.version = kXvidVersion;
  r->frame.general = kXvidDecFast | kXvidDecDrop | kXvidDecPreroll;
  r->frame.bitstream = r->bitstream;
  r->frame.length = r->length;
  // The library writes a picture of the layer's size; a size the display path does not take, or
  // one that would not fit the picture buffer, is decoded without output.
  const int64_t stride = static_cast<int64_t>(r->bytes_per_pixel) * r->width;
  // The product is taken in 64 bits so that it cannot wrap before the comparison. At 4 bytes per
  // pixel, 720 x 576 has a stride of 2880 and needs 1658880 bytes.
  const bool output = r->output != nullptr && r->bytes_per_pixel > 0 && AcceptedPictureSize(r->width, r->height, nullptr, nullptr) &&
                      stride * r->height <= kPictureBufferBytes;
  if (output) {
    r->frame.output.csp = static_cast<int>(r->colour_space);
    r->frame.output.plane[0] = r->output;
    r->frame.output.stride[0] = static_cast<int>(stride);
  } else {
    r->frame.output.csp = kXvidCspNull;
  }
  std::memset(&r->stats, 0, sizeof r->stats);
  r->stats.version = kXvidVersion;
  int rc = kXvidErrFail;
  if (!Guarded([&] { rc = lib->decore(r->handle, kXvidDecDecode, &r->frame, &r->stats); })) {
    // DecodeMpeg4Frame passes the stats to TrackLayer before it looks at the result, so a
    // half-written block must not remain after a fault.
    std::memset(&r->stats, 0, sizeof r->stats);
    return kXvidErrFail;
  }
  return rc;
}

// A frame starting with code B0 carries headers: they are read first, and the bytes after them are
// decoded as the picture. One starting with B6 is a picture alone and goes to the library whole.
// Other starts give no picture.
DecodeResult CZan_Decoder::DecodeMpeg4Frame(int32_t channel, const uint8_t* data, uint32_t length, uint8_t* picture,
                                            DecodedPicture* out) {
  if (codec_ != kCodecIdMpeg4 || channel < 0 || channel >= channels_ || data == nullptr || picture == nullptr)
    return kDecodeNoPicture;
  XvidChannelRecord* r = &records_[channel];
  // Without a display format (a depth other than 15, 16, 24, 32) no picture is ever written.
  if (r->handle == nullptr || r->bytes_per_pixel == 0) return kDecodeNoPicture;
  if (length < kMpeg4MinFrame) return kDecodeIgnored;
  // The library takes the length as a signed int, so a larger value would turn negative.
  if (length > 0x7FFFFFFF) return kDecodeNoPicture;
  r->output = picture;
  if (StartsWith(data, length, 0xB0)) {
    r->bitstream = const_cast<uint8_t*>(data);
    r->length = kMpeg4HeaderBytes;
    int32_t used = DecodeMpeg4(r);
    if (used < 0 || r->stats.type != kXvidTypeVol) return kDecodeNoPicture;
    // With 720 x 0 in the record and 352 x 288 in the header, the record takes the new size and
    // the same 28 bytes are read again, now with a matching stride.
    if (r->stats.data.vol.width != r->width || r->stats.data.vol.height != r->height) {
      TrackLayer(r);
      r->length = kMpeg4HeaderBytes;
      used = DecodeMpeg4(r);
      if (used < 0) return kDecodeNoPicture;
      TrackLayer(r);
    }
    if (!AcceptedPictureSize(r->width, r->height, nullptr, nullptr) || static_cast<uint32_t>(used) > length)
      return kDecodeNoPicture;
    // If the headers took 20 bytes of a 1000-byte frame, decoding goes on at byte 20 with 980
    // left. The check above keeps the remainder from going negative.
    r->bitstream = const_cast<uint8_t*>(data) + used;
    r->length = static_cast<int32_t>(length) - used;
  } else if (StartsWith(data, length, 0xB6)) {
    // Without headers of its own the frame depends on the size an earlier layer left in the
    // record.
    if (!AcceptedPictureSize(r->width, r->height, nullptr, nullptr)) return kDecodeNoPicture;
    r->bitstream = const_cast<uint8_t*>(data);
    r->length = static_cast<int32_t>(length);
  } else {
    return kDecodeNoPicture;
  }
  // Kept from before the decode, because TrackLayer may change the record and the comparison below
  // needs the old size.
  const int32_t w = r->width, h = r->height;
  const int32_t rc = DecodeMpeg4(r);
  TrackLayer(r);
  // A layer met on the way means no picture was written at the old size.
  if (rc < 0 || r->stats.type <= 0 || r->width != w || r->height != h) return kDecodeNoPicture;
  out->width = w;
  out->height = h;
  return kDecodePicture;
}

int32_t CZan_Decoder::CreateConvertImage() {
  return mp4_image_create(&image_, kConvertEdgedWidth, kConvertEdgedHeight) == 0 ? 0 : -1;
}

void CZan_Decoder::DestroyConvertImage() { mp4_image_destroy(&image_); }

int32_t CZan_Decoder::InputPicture(uint32_t width, int32_t height, uint8_t* planes[4], int32_t strides[4],
                                   uint32_t colour_space) {
  if (colour_space != kCspPlanar || planes == nullptr || strides == nullptr || width > 0x7FFF) return -1;
  return mp4_image_input(&image_, static_cast<int32_t>(width), height, planes[0], planes[1], planes[2], strides[0],
                         strides[1]);
}

int32_t CZan_Decoder::OutputPicture(uint32_t width, int32_t height, uint8_t* planes[4], int32_t strides[4],
                                    uint32_t colour_space) {
  if (planes == nullptr || strides == nullptr || width > 0x7FFF || height <= 0) return -1;
  // The output size is checked here, before the conversion writes anything to the caller's buffer.
  if (static_cast<int64_t>(strides[0]) * height > kPictureBufferBytes) return -1;
  return mp4_image_output(&image_, static_cast<int32_t>(width), height, planes[0], strides[0], colour_space);
}

avcor_decoder* CZan_Decoder::OpenH264(int32_t channel) {
  if (h264_[channel] != nullptr) return h264_[channel];
  avcor_decoder* d = nullptr;
  if (FaultStrikes(ThePresentationProbe().fail_decoder_opens) || !Guarded([&] { d = avcor_decoder_open(&params_); }))
    d = nullptr;
  if (d == nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "[%d]decoder_open fail\n", 4);
    OutputDebugStringA(text);
  }
  h264_[channel] = d;
  return d;
}

// Leaves pic null when the unit is refused or cannot be parsed, so callers may ignore the result
// and test the picture instead.
int CZan_Decoder::DecodeNal(avcor_decoder* d, avcor_nal_unit* nal, uint32_t capacity, const uint8_t* data,
                            uint32_t length, avcor_picture** pic, int* width, int* height) {
  *pic = nullptr;
  if (length == 0 || length > capacity || length > 0x7FFFFFFF) return -1;
  if (avcor_nal_parse(nal, data, static_cast<int>(length)) < 0) return -1;
  return avcor_decoder_decode_nal(d, pic, nal, width, height);
}

// Copies the decoded planes into the shared image, then writes them out as packed pixels. A null
// picture, meaning that nothing was decoded, gives false, and out is filled only on success.
bool CZan_Decoder::ConvertH264Picture(const avcor_picture* pic, uint8_t* picture, DecodedPicture* out) {
  if (pic == nullptr || !AcceptedPictureSize(pic->width, pic->height, nullptr, nullptr)) return false;
  const uint32_t cs = colour_space_ != 0 ? colour_space_ : ColourSpaceByDepth(depth_);
  const int32_t bpp = BytesPerPixelByColourSpace(cs);
  if (bpp == 0) return false;
  uint8_t* in_planes[4] = {pic->plane[0], pic->plane[1], pic->plane[2], nullptr};
  // Both chroma planes are taken to have the same stride, as the input call accepts only one for
  // the two.
  int32_t in_strides[4] = {pic->stride[0], pic->stride[1], pic->stride[1], 0};
  if (InputPicture(pic->width, pic->height, in_planes, in_strides, kCspPlanar) != 0) return false;
  uint8_t* out_planes[4] = {picture, nullptr, nullptr, nullptr};
  // Rows are written without padding: 352 pixels at 2 bytes each make a stride of 704.
  int32_t out_strides[4] = {bpp * pic->width, 0, 0, 0};
  if (OutputPicture(pic->width, pic->height, out_planes, out_strides, cs) != 0) return false;
  out->width = pic->width;
  out->height = pic->height;
  return true;
}

DecodeResult CZan_Decoder::DecodeH264Frame(int32_t channel, avcor_nal_unit* nal, uint32_t nal_capacity,
                                           const uint8_t* data, uint32_t length, DecodedPicture* last_sps,
                                           uint8_t* picture, DecodedPicture* out) {
  if (codec_ != kCodecIdH264 || channel < 0 || channel >= channels_ || nal == nullptr || nal->payload == nullptr ||
      data == nullptr || picture == nullptr || last_sps == nullptr)
    return kDecodeNoPicture;
  avcor_decoder* d = h264_[channel];
  if (d == nullptr && (!H264FrameHasUnit(data, length, kH264UnitSps) || (d = OpenH264(channel)) == nullptr))
    return kDecodeNoDecoder;
  // Every unit in frame order, whatever its start code; a picture is converted as soon as it is
  // complete, since it is valid only until the next call on the channel's decoder.
  bool shown = false;
  uint32_t pos = 0;
  H264Unit unit;
  while (NextH264Unit(data, length, &pos, &unit)) {
    avcor_picture* pic = nullptr;
    if (unit.type == kH264UnitSps) {
      int w = 0, h = 0;
      if (DecodeNal(d, nal, nal_capacity, data + unit.offset, unit.length, &pic, &w, &h) < 0) return kDecodeNoPicture;
      if (w != last_sps->width || h != last_sps->height) {
        last_sps->width = w;
        last_sps->height = h;
        return kDecodeNewSize;
      }
      // A sequence the display path cannot show is never decoded further.
      if (!AcceptedPictureSize(w, h, nullptr, nullptr)) return kDecodeNoPicture;
      continue;
    }
    DecodeNal(d, nal, nal_capacity, data + unit.offset, unit.length, &pic, nullptr, nullptr);
    if (pic != nullptr && ConvertH264Picture(pic, picture, out)) shown = true;
  }
  return shown ? kDecodePicture : kDecodeNoPicture;
}

uint32_t CZan_Decoder::ProbeSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  uint32_t result = 1;
  // A fault inside the probe gives 1, whatever the probe had found by then.
  if (!Guarded([&] { result = mp4_probe_size(data, length, width, height); })) return 1;
  return result;
}

// The pointer leads into this object's own array and is valid only as long as the decoder lives.
XvidChannelRecord* CZan_Decoder::Mpeg4Channel(int32_t channel) {
  return codec_ == kCodecIdMpeg4 && channel >= 0 && channel < channels_ ? &records_[channel] : nullptr;
}

// Also null for a valid channel whose decoder could not be opened; the object keeps ownership and
// closes it in the destructor.
avcor_decoder* CZan_Decoder::H264Decoder(int32_t channel) const {
  return codec_ == kCodecIdH264 && channel >= 0 && channel < channels_ ? h264_[channel] : nullptr;
}

}  // namespace vesmira
