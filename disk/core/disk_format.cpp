/*
 * Decodes the recorder's on-disk records from raw little-endian bytes and computes where tables
 * and clusters lie. The parsers check no lengths, so callers must supply whole records; sector
 * results count from the same origin as b.
 */
#include "disk/core/disk_format.h"

#include <cstring>

namespace vesmira::disk {

uint32_t DwordChecksum(const uint8_t* buffer, size_t bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 4 <= bytes; i += 4) sum += LoadU32(buffer + i);
  // A stored word can bring the total to zero: 1, 2 and 0xFFFFFFFD sum to 0 modulo 2^32. Trailing
  // bytes short of a word are ignored.
  return 0u - sum;
}

DvrDiskHeader ParseDiskHeader(const uint8_t* bytes) {
  DvrDiskHeader h;
  // Fills the header as 18 consecutive words, so every field must remain a uint32_t in disk order.
  uint32_t* words = &h.magic;
  for (uint32_t i = 0; i < kHeaderBytes / 4; ++i) words[i] = LoadU32(bytes + 4 * i);
  return h;
}

DvrSession ParseSessionHead(const uint8_t* bytes) {
  DvrSession s;
  std::memcpy(s.name, bytes, sizeof s.name);
  // Forces termination, since the disk's name may fill all 128 bytes.
  s.name[sizeof s.name - 1] = 0;
  s.tableIndex = LoadU32(bytes + 128);
  s.inUse = LoadU32(bytes + 132);
  s.granule = LoadU32(bytes + 136);
  s.firstTime = LoadU32(bytes + 140);
  s.lastTime = LoadU32(bytes + 144);
  s.streamCount = LoadU32(bytes + 148);
  s.positionsPerEntry = LoadU32(bytes + 152);
  std::memcpy(s.unused156, bytes + 156, sizeof s.unused156);
  return s;
}

DvrStreamEntry ParseStreamEntry(const uint8_t* bytes) {
  DvrStreamEntry e;
  e.length = LoadU64(bytes);
  e.timePlace = LoadU32(bytes + 8);
  e.firstMapIndex = LoadU32(bytes + 12);
  e.startOffset = LoadU32(bytes + 16);
  e.lastMapIndex = LoadU32(bytes + 20);
  e.endOffset = LoadU32(bytes + 24);
  std::memcpy(e.unused28, bytes + 28, sizeof e.unused28);
  return e;
}

bool ParseMasterBootRecord(const uint8_t* sector, uint32_t* b) {
  // Only the first partition entry is examined: its type is at byte 450 and its start sector at
  // 454.
  if (LoadU16(sector + 510) != 0xAA55 || sector[450] != kPartitionType) return false;
  *b = LoadU32(sector + 454);
  return true;
}

bool IsRecorderHeader(const uint8_t* sector) {
  return LoadU32(sector + 12) != 0 && LoadU32(sector) == kHeaderMagic &&
         LoadU32(sector + 4) == kHeaderFormat && DwordChecksum(sector, kHeaderBytes) == 0;
}

uint64_t TableSector(uint64_t b, uint64_t slot) { return b + kReservedSectors + slot * kTableSectors; }

uint64_t ClusterByteSector(uint64_t b, uint64_t tableCount, uint64_t cluster, uint64_t offset) {
  // Clusters count from 1, so cluster must not be 0. With b 63, 2 tables, cluster 1 and offset
  // 1024 this is 63 + 129 + 540 + 0 + 2 = 734.
  return b + kReservedSectors + tableCount * kTableSectors + (cluster - 1) * kClusterSectors +
         offset / kSectorBytes;
}

}  // namespace vesmira::disk
