#include "tools/diskimage/disk_image_builder.h"

#include <cstring>
#include <fstream>
#include <stdexcept>

namespace vesmira::diskimage {

using namespace vesmira::disk;

// Splits the write at sector borders. With 512-byte sectors, 100 bytes at 1000 become 24 bytes at
// offset 488 of sector 1 and 76 at the start of sector 2. A new sector starts zeroed, and an
// existing one keeps the bytes around the write.
void PutBytes(SparseImage* image, uint64_t at, const uint8_t* data, size_t size) {
  while (size > 0) {
    const uint64_t lba = at / kSectorBytes;
    const size_t in = static_cast<size_t>(at % kSectorBytes);
    const size_t n = std::min<size_t>(kSectorBytes - in, size);
    auto it = image->find(lba);
    if (it == image->end()) it = image->emplace(lba, Sector{}).first;
    std::memcpy(it->second.data() + in, data, n);
    at += n;
    data += n;
    size -= n;
  }
}

// Reads byte by byte, so a word may straddle two sectors. Sectors missing from the map count as
// zero and are not added.
static uint32_t GetU32(const SparseImage& image, uint64_t at) {
  uint8_t b[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    auto it = image.find((at + i) / kSectorBytes);
    if (it != image.end()) b[i] = it->second[(at + i) % kSectorBytes];
  }
  return LoadU32(b);
}

// The old value is zeroed first so that it does not enter the sum; then the negated sum is stored
// modulo 2^32, for example 0xFFFFFFFB for a sum of 5. fix_at must be one of the words summed, a
// multiple of 4 bytes from the start of the range, or the total will not be zero.
void FixChecksum(SparseImage* image, uint64_t from, uint64_t bytes, uint64_t fix_at) {
  uint8_t zero[4] = {0, 0, 0, 0};
  PutBytes(image, fix_at, zero, 4);
  uint32_t sum = 0;
  for (uint64_t i = 0; i + 4 <= bytes; i += 4) {
    // Only sectors that exist hold non-zero words.
    const uint64_t at = from + i;
    if (at % kSectorBytes == 0 && image->find(at / kSectorBytes) == image->end()) {
      // Together with the loop's own step of 4 this lands on the first word of the next sector.
      i += kSectorBytes - 4;
      continue;
    }
    sum += GetU32(*image, at);
  }
  uint8_t fix[4];
  StoreU32(fix, 0u - sum);
  PutBytes(image, fix_at, fix, 4);
}

DiskImageBuilder::DiskImageBuilder(const DiskGeometry& geometry)
    : geometry_(geometry), slots_(geometry.tableCount) {
  // The map has its full length from the start, so SetMapValue can reach entries that no stream
  // has reserved.
  for (Slot& s : slots_) s.map.assign(kClusterMapEntries, 0);
}

void DiskImageBuilder::AddSession(uint32_t slot, const SessionSpec& spec) {
  slots_.at(slot).used = true;
  slots_.at(slot).spec = spec;
}

// With 65536-byte clusters, 1000 bytes from offset 65000 put 536 in the first cluster and 464 in
// the second, so endOffset is 464. A stream that exactly fills its cluster ends there with
// endOffset equal to the cluster size, and an empty stream still takes one cluster.
uint32_t DiskImageBuilder::ReserveStream(uint32_t slot, uint64_t length, uint32_t start_offset,
                                         uint32_t time_place) {
  Slot& s = slots_.at(slot);
  const uint64_t c = geometry_.clusterSize;
  if (start_offset > c) throw std::invalid_argument("start offset beyond the cluster");
  Stream st{};
  st.entry.length = length;
  st.entry.timePlace = time_place;
  st.entry.firstMapIndex = s.nextMapIndex;
  st.entry.startOffset = start_offset;
  uint64_t left = length;
  uint64_t offset = start_offset;
  uint32_t j = s.nextMapIndex;
  for (;;) {
    if (j >= kClusterMapEntries) throw std::length_error("cluster map full");
    s.map[j] = static_cast<uint16_t>(nextCluster_++);
    const uint64_t room = c - offset;
    if (left <= room) {
      st.entry.lastMapIndex = j;
      st.entry.endOffset = static_cast<uint32_t>(offset + left);
      break;
    }
    left -= room;
    offset = 0;
    ++j;
  }
  // The next stream of this slot starts at a new map entry, never in the unused rest of this
  // cluster.
  s.nextMapIndex = j + 1;
  s.streams.push_back(st);
  return static_cast<uint32_t>(s.streams.size() - 1);
}

uint32_t DiskImageBuilder::AddStream(uint32_t slot, const std::vector<uint8_t>& data, uint32_t start_offset,
                                     uint32_t time_place) {
  const uint32_t k = ReserveStream(slot, data.size(), start_offset, time_place);
  SetStreamData(slot, k, data);
  return k;
}

void DiskImageBuilder::SetStreamData(uint32_t slot, uint32_t stream, const std::vector<uint8_t>& data) {
  Stream& st = slots_.at(slot).streams.at(stream);
  // The entry and the clusters were fixed when the stream was reserved, so the data must have
  // exactly that length.
  if (data.size() != st.entry.length) throw std::invalid_argument("stream data of another length");
  st.data = data;
}

StreamPosition DiskImageBuilder::PositionOf(uint32_t slot, uint32_t stream, uint64_t at) const {
  const Slot& s = slots_.at(slot);
  const DvrStreamEntry& e = s.streams.at(stream).entry;
  uint64_t pos = e.startOffset + at;
  uint32_t j = e.firstMapIndex;
  // A position on a cluster border belongs to offset 0 of the next cluster, except in the last
  // one, where it is the stream's end. In the stream of 1000 bytes from offset 65000, byte 536 is
  // offset 0 of the second cluster. at must not exceed the length, or j runs past the stream's
  // entries.
  while (pos > geometry_.clusterSize || (pos == geometry_.clusterSize && j < e.lastMapIndex)) {
    pos -= geometry_.clusterSize;
    ++j;
  }
  return StreamPosition{s.map[j], static_cast<uint32_t>(pos)};
}

const DvrStreamEntry& DiskImageBuilder::Entry(uint32_t slot, uint32_t stream) const {
  return slots_.at(slot).streams.at(stream).entry;
}

void DiskImageBuilder::SetMapValue(uint32_t slot, uint32_t j, uint16_t cluster) {
  slots_.at(slot).map.at(j) = cluster;
}

SparseImage DiskImageBuilder::Build(uint64_t* total_sectors) const {
  SparseImage image;
  const uint64_t b = geometry_.headerSector;
  uint8_t mbr[kSectorBytes] = {};
  mbr[450] = geometry_.partitionType;
  StoreU32(mbr + 454, geometry_.headerSector);
  StoreU16(mbr + 510, 0xAA55);
  PutBytes(&image, 0, mbr, sizeof mbr);

  uint32_t sessions = 0;
  for (const Slot& s : slots_) sessions += s.used ? 1 : 0;
  uint8_t header[kHeaderBytes] = {};
  StoreU32(header + 0, kHeaderMagic);
  StoreU32(header + 4, kHeaderFormat);
  StoreU32(header + 12, geometry_.time);
  StoreU32(header + 16, geometry_.clusterCount);
  StoreU32(header + 24, geometry_.tableCount);
  StoreU32(header + 28, sessions);
  StoreU32(header + 32, geometry_.clusterSize);
  StoreU32(header + 8, DwordChecksum(header, kHeaderBytes));
  PutBytes(&image, b * kSectorBytes, header, sizeof header);

  for (uint32_t i = 0; i < slots_.size(); ++i) {
    const Slot& s = slots_[i];
    if (!s.used) continue;
    std::vector<uint8_t> table(kTableBytes, 0);
    std::strncpy(reinterpret_cast<char*>(table.data()), s.spec.name.c_str(), 127);
    StoreU32(&table[128], i);
    StoreU32(&table[132], 1);
    StoreU32(&table[136], s.spec.granule);
    StoreU32(&table[140], s.spec.firstTime);
    StoreU32(&table[144], s.spec.lastTime);
    StoreU32(&table[148], static_cast<uint32_t>(s.streams.size()));
    StoreU32(&table[152], s.spec.positionsPerEntry);
    for (size_t k = 0; k < s.streams.size() && k < kMaxStreams; ++k) {
      const DvrStreamEntry& e = s.streams[k].entry;
      uint8_t* at = &table[kStreamEntriesOffset + k * kStreamEntryBytes];
      StoreU64(at, e.length);
      StoreU32(at + 8, e.timePlace);
      StoreU32(at + 12, e.firstMapIndex);
      StoreU32(at + 16, e.startOffset);
      StoreU32(at + 20, e.lastMapIndex);
      StoreU32(at + 24, e.endOffset);
    }
    for (uint32_t j = 0; j < kClusterMapEntries; ++j) StoreU16(&table[kClusterMapOffset + 2 * j], s.map[j]);
    StoreU32(&table[1712], DwordChecksum(table.data(), kTableChecksumBytes));
    PutBytes(&image, TableSector(b, i) * kSectorBytes, table.data(), table.size());

    for (const Stream& st : s.streams) {
      uint64_t done = 0;
      const uint64_t length = std::min<uint64_t>(st.data.size(), st.entry.length);
      while (done < length) {
        const StreamPosition p = PositionOf(i, static_cast<uint32_t>(&st - s.streams.data()), done);
        const uint64_t room = geometry_.clusterSize - p.offset;
        const uint64_t n = std::min<uint64_t>(room, length - done);
        // A hole punched into the map has no cluster to hold its bytes.
        if (p.cluster == 0) {
          done += n;
          continue;
        }
        const uint64_t at = ClusterByteSector(b, geometry_.tableCount, p.cluster, p.offset) * kSectorBytes +
                            p.offset % kSectorBytes;
        PutBytes(&image, at, st.data.data() + done, static_cast<size_t>(n));
        done += n;
      }
    }
  }
  uint64_t end = TableSector(b, geometry_.tableCount);
  if (nextCluster_ > 1) end = ClusterByteSector(b, geometry_.tableCount, nextCluster_, 0);
  if (!image.empty()) end = std::max<uint64_t>(end, image.rbegin()->first + 1);
  *total_sectors = end;
  return image;
}

bool DiskImageBuilder::WriteFile(const std::string& path) const {
  uint64_t total = 0;
  const SparseImage image = Build(&total);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const auto& [lba, sector] : image) {
    out.seekp(static_cast<std::streamoff>(lba * kSectorBytes));
    out.write(reinterpret_cast<const char*>(sector.data()), kSectorBytes);
  }
  // The last sector sets the file's size; the gaps stay holes.
  if (total > 0 && (image.empty() || image.rbegin()->first + 1 < total)) {
    const uint8_t zero[kSectorBytes] = {};
    out.seekp(static_cast<std::streamoff>((total - 1) * kSectorBytes));
    out.write(reinterpret_cast<const char*>(zero), kSectorBytes);
  }
  // A failed seek or write leaves the stream in an error state, so this one test covers them all.
  return static_cast<bool>(out);
}

}  // namespace vesmira::diskimage
