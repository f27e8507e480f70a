// DiskImageBuilder: writes disk images in the recorder's format (partition, header, session
// tables with their cluster maps, data clusters) as sparse sector maps or sparse files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "disk/core/disk_format.h"
#include "disk/core/memory_sector_source.h"

namespace vesmira::diskimage {

using disk::DvrStreamEntry;
using disk::SparseImage;
using disk::StreamPosition;

struct DiskGeometry {
  uint32_t headerSector = 63;       // B
  uint32_t tableCount = 4;          // N
  uint32_t clusterSize = 65536;     // bytes of each 32 MiB cluster that are used
  uint32_t clusterCount = 256;
  uint32_t time = 1767225600;
  uint8_t partitionType = disk::kPartitionType;
};

struct SessionSpec {
  std::string name = "session";
  uint32_t granule = 1;
  uint32_t firstTime = 0;
  uint32_t lastTime = 0;
  uint32_t positionsPerEntry = 1;
};

class DiskImageBuilder {
 public:
  explicit DiskImageBuilder(const DiskGeometry& geometry);

  // A session head in table slot `slot` (below the table count).
  void AddSession(uint32_t slot, const SessionSpec& spec);
  // Lays out a stream of `length` bytes from the next free cluster, starting at start_offset in
  // its first cluster; returns the stream number. The bytes are given later by SetStreamData.
  uint32_t ReserveStream(uint32_t slot, uint64_t length, uint32_t start_offset = 0, uint32_t time_place = 0);
  uint32_t AddStream(uint32_t slot, const std::vector<uint8_t>& data, uint32_t start_offset = 0,
                     uint32_t time_place = 0);
  void SetStreamData(uint32_t slot, uint32_t stream, const std::vector<uint8_t>& data);
  // The StreamPosition of byte `at` of a laid-out stream (its end for at == length).
  StreamPosition PositionOf(uint32_t slot, uint32_t stream, uint64_t at) const;
  const DvrStreamEntry& Entry(uint32_t slot, uint32_t stream) const;
  // Cluster-map value at map index j of a slot (0 marks no cluster); tests punch holes with it.
  void SetMapValue(uint32_t slot, uint32_t j, uint16_t cluster);

  // Sector map of the whole image and its size in sectors.
  SparseImage Build(uint64_t* total_sectors) const;
  bool WriteFile(const std::string& path) const;

  const DiskGeometry& Geometry() const { return geometry_; }

 private:
  struct Stream {
    DvrStreamEntry entry;
    std::vector<uint8_t> data;
  };
  struct Slot {
    bool used = false;
    SessionSpec spec;
    std::vector<Stream> streams;
    std::vector<uint16_t> map;
    uint32_t nextMapIndex = 0;
  };

  DiskGeometry geometry_;
  std::vector<Slot> slots_;
  uint32_t nextCluster_ = 1;
};

// Writes bytes at byte `at` of the image (allocating zero sectors as needed).
void PutBytes(SparseImage* image, uint64_t at, const uint8_t* data, size_t size);
// Makes the u32 sum of bytes [from, from + bytes) zero by adjusting the u32 at fix_at.
void FixChecksum(SparseImage* image, uint64_t from, uint64_t bytes, uint64_t fix_at);

}  // namespace vesmira::diskimage
