/*
 * Answers sector reads from a sorted map of stored sectors. Attach replaces a drive's map, size
 * and record together, while Image hands out the stored map itself, so edits made through it show
 * in later reads. A read is checked against the size alone, then walks the map once alongside the
 * requested sectors.
 */
#include "disk/core/memory_sector_source.h"

#include <cstring>

namespace vesmira::disk {

MemorySectorSource::MemorySectorSource() {
  std::memset(totals_, 0, sizeof totals_);
  std::memset(records_, 0, sizeof records_);
}

void MemorySectorSource::Attach(uint32_t n, SparseImage image, uint64_t total_sectors,
                                const DriveRecord& record) {
  if (n >= kMaxDrives) return;
  images_[n] = std::move(image);
  totals_[n] = total_sectors;
  records_[n] = record;
}

SparseImage* MemorySectorSource::Image(uint32_t n) { return n < kMaxDrives ? &images_[n] : nullptr; }

const DriveRecord* MemorySectorSource::GetDriveRecord(uint32_t n) const {
  return n < kMaxDrives ? &records_[n] : nullptr;
}

uint32_t MemorySectorSource::ReadSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                                         uint32_t count) {
  // Counted before the checks, so refused reads count too.
  ++read_calls_;
  if (n < 0 || static_cast<uint32_t>(n) >= kMaxDrives || buffer == nullptr) return 0;
  const uint64_t lba = (static_cast<uint64_t>(lba_high) << 32) | lba_low;
  // The first test keeps the subtraction from wrapping. With 100 sectors, lba 98 takes a count of
  // 2 but not 3.
  if (lba > totals_[n] || count > totals_[n] - lba) return 0;
  const SparseImage& image = images_[n];
  auto it = image.lower_bound(lba);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* dst = buffer + static_cast<size_t>(i) * kSectorBytes;
    while (it != image.end() && it->first < lba + i) ++it;
    if (it != image.end() && it->first == lba + i) {
      std::memcpy(dst, it->second.data(), kSectorBytes);
    } else {
      std::memset(dst, 0, kSectorBytes);
    }
  }
  return 1;
}

}  // namespace vesmira::disk
