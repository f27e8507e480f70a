#include "media/core/mp4_probe.h"

namespace vesmira {

namespace {

constexpr uint32_t kVisualObjectSequence = 0x1B0;
constexpr uint32_t kVisualObject = 0x1B5;
constexpr uint32_t kVop = 0x1B6;
constexpr uint32_t kShapeRectangular = 0;
constexpr uint32_t kShapeGrayscale = 3;
constexpr uint32_t kVisualObjectTypeVideo = 1;
constexpr uint32_t kAspectExtended = 15;

// MSB-first reader; bits past the end read as zero and mark the reader exhausted.
class BitReader {
 public:
  BitReader(const uint8_t* d, uint32_t n) : data_(d), bits_(static_cast<uint64_t>(n) * 8) {}
  uint32_t Show(int n) const {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      const uint64_t p = pos_ + i;
      v = v << 1 | (p < bits_ ? (data_[p >> 3] >> (7 - (p & 7))) & 1u : 0u);
    }
    return v;
  }
  uint32_t Get(int n) {
    const uint32_t v = Show(n);
    Skip(n);
    return v;
  }
  void Skip(int n) { pos_ += static_cast<uint64_t>(n); }
  void ByteAlign() { pos_ = (pos_ + 7) & ~static_cast<uint64_t>(7); }
  uint64_t BytePos() const { return pos_ >> 3; }
  uint64_t Bytes() const { return bits_ >> 3; }
  bool Exhausted() const { return pos_ > bits_; }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t pos_ = 0;
};

int32_t Log2Bin(uint32_t value) {
  int32_t n = 0;
  while (value) value >>= 1, ++n;
  return n;
}

// The video object layer up to its size. False when the layer is not rectangular or the data
// ended inside it.
bool ReadLayer(BitReader& bs, int32_t* width, int32_t* height) {
  bs.Skip(1);  // random_accessible_vol
  bs.Skip(8);  // video_object_type_indication
  uint32_t verid = 1;
  if (bs.Get(1)) {  // is_object_layer_identifier
    verid = bs.Get(4);
    bs.Skip(3);  // priority
  }
  if (bs.Get(4) == kAspectExtended) bs.Skip(16);  // par_width, par_height
  if (bs.Get(1)) {                                // vol_control_parameters
    bs.Skip(2 + 1);                               // chroma_format, low_delay
    if (bs.Get(1)) bs.Skip(15 + 1 + 15 + 1 + 15 + 1 + 3 + 11 + 1 + 15 + 1);  // vbv parameters with markers
  }
  const uint32_t shape = bs.Get(2);
  if (shape == kShapeGrayscale && verid != 1) bs.Skip(4);
  bs.Skip(1);  // marker
  const uint32_t resolution = bs.Get(16);
  bs.Skip(1);  // marker
  const int32_t increment_bits = resolution > 0 ? (Log2Bin(resolution - 1) > 1 ? Log2Bin(resolution - 1) : 1) : 1;
  if (bs.Get(1)) bs.Skip(increment_bits);  // fixed_vop_rate, fixed_vop_time_increment
  if (shape != kShapeRectangular) return false;  // binary and grey-scale shapes carry no size
  bs.Skip(1);
  const int32_t w = static_cast<int32_t>(bs.Get(13));
  bs.Skip(1);
  const int32_t h = static_cast<int32_t>(bs.Get(13));
  bs.Skip(1);
  if (bs.Exhausted()) return false;
  *width = w;
  *height = h;
  return true;
}

}  // namespace

uint32_t mp4_probe_size(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  if (data == nullptr || width == nullptr || height == nullptr) return 1;
  BitReader bs(data, length);
  int32_t w = 0, h = 0;
  while (bs.BytePos() + 4 <= bs.Bytes()) {
    bs.ByteAlign();
    const uint32_t code = bs.Show(32);
    if ((code >> 8) != 1) {  // not a start code: look one byte further
      bs.Skip(8);
      continue;
    }
    const uint32_t id = code & 0x1FF;
    bs.Skip(32);
    if (id == kVop) break;
    if (id == kVisualObjectSequence) {
      bs.Skip(8);  // profile_and_level_indication
    } else if (id == kVisualObject) {
      if (bs.Get(1)) bs.Skip(4 + 3);  // visual_object_verid, priority
      if (bs.Get(4) != kVisualObjectTypeVideo) break;
      if (bs.Get(1)) {                // video_signal_type
        bs.Skip(3 + 1);               // video_format, video_range
        if (bs.Get(1)) bs.Skip(24);   // colour description
      }
    } else if (id >= 0x120 && id <= 0x12F) {
      int32_t lw = 0, lh = 0;
      if (ReadLayer(bs, &lw, &lh)) w = lw, h = lh;
    }
  }
  if (w <= 0 || h <= 0) return 1;
  *width = w;
  *height = h;
  return 0;
}

}  // namespace vesmira
