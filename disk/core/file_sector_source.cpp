/*
 * Serves sector reads from ordinary files by turning a sector number into a byte offset. Attach
 * stores a path and a record under a drive number, and a read opens that path afresh, so no handle
 * or file position is kept between calls. A drive number without a path fails its reads but still
 * has a zeroed record.
 */
#include "disk/core/file_sector_source.h"

#include <cstring>
#include <fstream>
#include <limits>

#include "disk/core/disk_format.h"

namespace vesmira::disk {

FileSectorSource::FileSectorSource() { std::memset(records_, 0, sizeof records_); }

void FileSectorSource::Attach(uint32_t n, const std::string& path, const DriveRecord& record) {
  if (n >= kMaxDrives) return;
  paths_[n] = path;
  records_[n] = record;
}

const DriveRecord* FileSectorSource::GetDriveRecord(uint32_t n) const {
  return n < kMaxDrives ? &records_[n] : nullptr;
}

uint32_t FileSectorSource::ReadSectors(int32_t n, uint8_t* buffer, uint32_t lba_low, uint32_t lba_high,
                                       uint32_t count) {
  if (n < 0 || static_cast<uint32_t>(n) >= kMaxDrives || paths_[n].empty() || buffer == nullptr) return 0;
  const uint64_t lba = (static_cast<uint64_t>(lba_high) << 32) | lba_low;
  const uint64_t bytes = static_cast<uint64_t>(count) * kSectorBytes;
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<std::streamoff>::max());
  // Dividing the limit, rather than multiplying lba, keeps the check itself from overflowing.
  if (lba > limit / kSectorBytes || bytes > static_cast<uint64_t>(std::numeric_limits<std::streamsize>::max()))
    return 0;
  std::ifstream in(paths_[n], std::ios::binary);
  if (!in) return 0;
  in.seekg(static_cast<std::streamoff>(lba * kSectorBytes));
  if (!in) return 0;
  in.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(bytes));
  // A file that ends inside the range gives fewer bytes and so 0.
  return static_cast<uint64_t>(in.gcount()) == bytes ? 1 : 0;
}

}  // namespace vesmira::disk
