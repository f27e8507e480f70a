// The fuzz input as a recorder disk: 72 header bytes, a 2-byte table length, that many bytes of
// session-table slot 0, a 2-byte cluster length S, then the data of clusters 1, 2, ... S bytes
// each. The harness forces the recognition words and both checksums so that the fuzzer spends
// its time on the tables, the cluster chains and the frame records.
#pragma once

#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/core/disk_format.h"
#include "disk/core/memory_sector_source.h"

namespace vesmira::disk::fuzz {

constexpr uint32_t kHeaderSector = 1;
constexpr uint32_t kMaxClusters = 8;

inline void Put(SparseImage* image, uint64_t at, const uint8_t* data, size_t size) {
  while (size > 0) {
    const uint64_t lba = at / kSectorBytes;
    const size_t in = static_cast<size_t>(at % kSectorBytes);
    const size_t n = std::min<size_t>(kSectorBytes - in, size);
    std::memcpy((*image)[lba].data() + in, data, n);
    at += n;
    data += n;
    size -= n;
  }
}

// Builds the image; returns its size in sectors.
inline uint64_t DecodeImage(const uint8_t* data, size_t size, SparseImage* image) {
  uint8_t header[kHeaderBytes] = {};
  std::memcpy(header, data, std::min<size_t>(size, kHeaderBytes));
  size_t at = std::min<size_t>(size, kHeaderBytes);
  StoreU32(header, kHeaderMagic);
  StoreU32(header + 4, kHeaderFormat);
  if (LoadU32(header + 12) == 0) StoreU32(header + 12, 1);
  const uint32_t tables = 1 + LoadU32(header + 24) % 4;
  StoreU32(header + 24, tables);
  StoreU32(header + 8, 0);
  StoreU32(header + 8, DwordChecksum(header, kHeaderBytes));

  uint8_t mbr[kSectorBytes] = {};
  mbr[450] = static_cast<uint8_t>(kPartitionType);
  StoreU32(mbr + 454, kHeaderSector);
  StoreU16(mbr + 510, 0xAA55);
  Put(image, 0, mbr, sizeof mbr);
  Put(image, uint64_t(kHeaderSector) * kSectorBytes, header, sizeof header);

  auto take_u16 = [&]() -> size_t {
    if (at + 2 > size) return 0;
    const size_t v = LoadU16(data + at);
    at += 2;
    return v;
  };
  std::vector<uint8_t> table(kTableChecksumBytes, 0);
  const size_t table_len = std::min(take_u16(), size - at);
  std::memcpy(table.data(), data + at, std::min(table_len, table.size()));
  at += table_len;
  StoreU32(&table[1712], 0);
  StoreU32(&table[1712], DwordChecksum(table.data(), kTableChecksumBytes));
  Put(image, TableSector(kHeaderSector, 0) * kSectorBytes, table.data(), table.size());

  const size_t cluster_len = take_u16();
  for (uint32_t c = 1; c <= kMaxClusters && cluster_len > 0 && at < size; ++c) {
    const size_t n = std::min(cluster_len, size - at);
    Put(image, ClusterByteSector(kHeaderSector, tables, c, 0) * kSectorBytes, data + at, n);
    at += n;
  }
  return ClusterByteSector(kHeaderSector, tables, kMaxClusters + 1, 0);
}

// The inverse for seeds: header, slot 0's table prefix and clusters of cluster_len bytes.
inline std::vector<uint8_t> EncodeImage(const uint8_t* header, const std::vector<uint8_t>& table_prefix,
                                        const std::vector<std::vector<uint8_t>>& clusters, uint16_t cluster_len) {
  std::vector<uint8_t> out(header, header + kHeaderBytes);
  uint8_t n[2];
  StoreU16(n, static_cast<uint16_t>(table_prefix.size()));
  out.insert(out.end(), n, n + 2);
  out.insert(out.end(), table_prefix.begin(), table_prefix.end());
  StoreU16(n, cluster_len);
  out.insert(out.end(), n, n + 2);
  for (const auto& c : clusters) {
    std::vector<uint8_t> padded = c;
    padded.resize(cluster_len, 0);
    out.insert(out.end(), padded.begin(), padded.end());
  }
  return out;
}

}  // namespace vesmira::disk::fuzz
