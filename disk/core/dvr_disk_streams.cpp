// The stream operations of CDvrDiskReader: open, close, tell, seek by distance, position and
// time, and reads across the clusters of the mounted session's cluster map.
#include <algorithm>
#include <cstring>
#include <vector>

#include "disk/core/dvr_disk_reader.h"

namespace vesmira::disk {

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
// Largest time-index entry read by a seek by time: far beyond the 32 streams a session holds.
constexpr uint32_t kMaxPositionsPerEntry = 65536;

// Farther than any disk holds (65536 clusters of at most 4 GB): a seek this far ends at the stream's
// end or start, so distances from the host or from index arithmetic are clamped to it first.
constexpr int64_t kFarthestSeek = int64_t{1} << 60;

// With both ends held at 2^60, the sums that SeekSlot forms from a distance and an offset stay far
// inside 64 bits.
int64_t ClampSeek(int64_t d) { return std::clamp(d, -kFarthestSeek, kFarthestSeek); }

// n records of `bytes` each (bytes > 0), clamped, without overflowing on index values from the disk.
int64_t SeekDistance(int64_t n, int64_t bytes) {
  // The limit is divided instead of multiplying n first, so the test itself cannot overflow.
  // Division rounds toward zero, so an n that passes gives a product of at most 2^60 either way.
  if (n > kFarthestSeek / bytes) return kFarthestSeek;
  if (n < -kFarthestSeek / bytes) return -kFarthestSeek;
  return n * bytes;
}
}  // namespace

// Takes no lock; the callers already hold it. A non-null entry is what marks a slot as taken, and
// CloseStream frees a slot by clearing it.
bool CDvrDiskReader::ValidSlot(int32_t handle) const {
  return handle >= 0 && handle < kMaxStreamHandles && handles_[handle].entry != nullptr;
}

// 0 stands both for a hole in the map and for an index that cannot be looked up. Callers answer it
// with kDiskCorrupt, so no cluster 0 ever reaches a slot.
uint16_t CDvrDiskReader::MapValue(uint32_t index) const {
  if (!table_ || index >= kClusterMapEntries) return 0;
  return LoadU16(table_.get() + kClusterMapOffset + 2 * index);
}

// Needs slot.stream set beforehand. The slot is written only after all checks pass. These checks
// are also what keeps the loops of SeekSlot and ReadSlot within the map, since those do not test
// the entry again.
int32_t CDvrDiskReader::RewindSlot(BackupStream& slot) {
  const DvrStreamEntry& e = entries_[slot.stream];
  // The entry comes from the disk: its map indexes and offsets must describe a run of clusters.
  const bool sane = e.firstMapIndex <= e.lastMapIndex && e.lastMapIndex < kClusterMapEntries &&
                    e.startOffset <= cluster_size_ && e.endOffset <= cluster_size_ &&
                    (e.firstMapIndex != e.lastMapIndex || e.startOffset <= e.endOffset);
  if (!sane) return kDiskCorrupt;
  const uint16_t cluster = MapValue(e.firstMapIndex);
  // Only the first cluster is looked up here; a hole further on shows up when a seek, a position
  // search or a read meets it.
  if (cluster == 0) return kDiskCorrupt;
  slot.entry = &e;
  slot.mapIndex = e.firstMapIndex;
  slot.cluster = cluster;
  slot.offset = e.startOffset;
  return kDiskOk;
}

// Hands out the lowest free slot. The slot is built locally and stored only when the rewind
// succeeds, so a failed open leaves slot and count unchanged. kDiskNoSuch means that all slots are
// taken.
int32_t CDvrDiskReader::OpenStream(int32_t stream) {
  Guard guard(lock_);
  if (!table_) return kDiskNotMounted;
  if (stream < 0 || stream >= stream_count_) return kDiskBadArgument;
  for (int32_t h = 0; h < kMaxStreamHandles; ++h) {
    if (handles_[h].entry != nullptr) continue;
    BackupStream slot{};
    slot.stream = static_cast<uint32_t>(stream);
    const int32_t rc = RewindSlot(slot);
    if (rc != kDiskOk) return rc;
    handles_[h] = slot;
    ++open_count_;
    return h;
  }
  return kDiskNoSuch;
}

int32_t CDvrDiskReader::CloseStream(int32_t handle) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  handles_[handle] = BackupStream{};
  --open_count_;
  return kDiskOk;
}

int32_t CDvrDiskReader::RewindStream(int32_t handle) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  BackupStream slot = handles_[handle];
  const int32_t rc = RewindSlot(slot);
  if (rc == kDiskOk) handles_[handle] = slot;
  return rc;
}

// After a read that stopped exactly at a cluster's end, the offset equals the cluster size and the
// cluster is still the old one, because ReadSlot moves on only when more bytes are wanted.
int32_t CDvrDiskReader::TellStream(int32_t handle, StreamPosition* out) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  if (!out) return kDiskBadArgument;
  out->cluster = handles_[handle].cluster;
  out->offset = handles_[handle].offset;
  return kDiskOk;
}

bool CDvrDiskReader::AtStreamEnd(int32_t handle) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return true;
  const BackupStream& s = handles_[handle];
  // endOffset counts only within the last cluster, so the map index has to match as well.
  return s.mapIndex == s.entry->lastMapIndex && s.offset >= s.entry->endOffset;
}

// Walks the map cluster by cluster and stops at the stream's start or end instead of failing. With
// clusters of 100 bytes and a stream from index 5, offset 20, a seek of 150 from the start uses up
// 80 bytes in index 5 and lands at index 6, offset 70.
int32_t CDvrDiskReader::SeekSlot(BackupStream& slot, int64_t distance, int32_t whence) {
  const DvrStreamEntry& e = *slot.entry;
  const int64_t c = cluster_size_;
  int64_t i, o;
  switch (whence) {
    case 0: i = e.firstMapIndex; o = e.startOffset; break;
    case 1: i = slot.mapIndex; o = slot.offset; break;
    case 2: i = e.lastMapIndex; o = e.endOffset; break;
    default: return kDiskBadArgument;
  }
  int64_t d = ClampSeek(distance);
  if (d > 0) {
    for (;;) {
      // Tested before moving on: in the last cluster, a distance that falls short of endOffset
      // also fits in the cluster, so i never passes lastMapIndex.
      if (i == e.lastMapIndex && o + d >= e.endOffset) { o = e.endOffset; break; }
      const int64_t r = c - o;
      if (d < r) { o += d; break; }
      d -= r;
      ++i;
      o = 0;
      if (d == 0) break;
    }
  } else if (d < 0) {
    for (;;) {
      // The mirror of the forward case. From index 7, offset 30, a distance of -60 leaves -30,
      // continues from the end of index 6 (offset 100) and stops at offset 70.
      if (i == e.firstMapIndex && o + d <= e.startOffset) { o = e.startOffset; break; }
      if (o + d >= 0) { o += d; break; }
      d += o;
      --i;
      o = c;
    }
  }
  // Only the cluster landed on is looked up, so holes that the walk jumps over do not fail the
  // seek.
  const uint16_t cluster = MapValue(static_cast<uint32_t>(i));
  // A hole in the map: the handle keeps its last good position.
  if (cluster == 0) return kDiskCorrupt;
  slot.mapIndex = static_cast<uint32_t>(i);
  slot.cluster = cluster;
  slot.offset = static_cast<uint32_t>(o);
  return kDiskOk;
}

int32_t CDvrDiskReader::SeekStream(int32_t handle, int64_t distance, int32_t whence) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  return SeekSlot(handles_[handle], distance, whence);
}

// A position names a cluster, not a map index, so the stream's part of the map is searched from
// its first index and the first match wins. A hole met before the match ends the search as
// corrupt. The slot changes only on success.
int32_t CDvrDiskReader::SetSlotPosition(BackupStream& slot, const StreamPosition& p) {
  const DvrStreamEntry& e = *slot.entry;
  if (p.cluster >= cluster_count_ || p.offset >= cluster_size_) return kDiskOutside;
  uint32_t i = e.firstMapIndex;
  for (;; ++i) {
    if (i > e.lastMapIndex) return kDiskOutside;
    const uint16_t value = MapValue(i);
    if (value == 0) return kDiskCorrupt;
    if (value == p.cluster) break;
  }
  // The start and end offsets bound only the first and last clusters. An offset equal to endOffset
  // is accepted and places the handle at the stream's end.
  if (i == e.firstMapIndex) {
    if (p.offset < e.startOffset) return kDiskOutside;
    // A one-cluster stream also ends in its first cluster.
    if (i == e.lastMapIndex && p.offset > e.endOffset) return kDiskOutside;
  } else if (i == e.lastMapIndex && p.offset > e.endOffset) {
    return kDiskOutside;
  }
  slot.mapIndex = i;
  slot.cluster = p.cluster;
  slot.offset = p.offset;
  return kDiskOk;
}

int32_t CDvrDiskReader::SetStreamPosition(int32_t handle, const StreamPosition* p) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  if (!p) return kDiskBadArgument;
  return SetSlotPosition(handles_[handle], *p);
}

// Differs from SetStreamPosition only in its argument checks: cluster 0 and offsets of 2^31 or
// more are refused as bad arguments before any search.
int32_t CDvrDiskReader::SeekStreamToPosition(int32_t handle, const StreamPosition* p) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  if (!p || p->cluster < 1 || static_cast<int32_t>(p->offset) < 0) return kDiskBadArgument;
  return SetSlotPosition(handles_[handle], *p);
}

// The slot advances with each piece copied, so a later read continues where this one stopped. At
// the stream's end the count is short, or 0. A disk failure returns the bytes already copied, or
// kDiskReadFailed if there are none.
int32_t CDvrDiskReader::ReadSlot(BackupStream& slot, uint8_t* buffer, int32_t size) {
  const DvrStreamEntry& e = *slot.entry;
  uint8_t local[kSectorBytes];
  int64_t total = 0;
  int64_t left = size;
  auto failed = [&total]() { return total > 0 ? static_cast<int32_t>(total) : kDiskReadFailed; };
  auto lba = [this, &slot]() {
    return ClusterByteSector(disk_b_, table_count_, slot.cluster, slot.offset);
  };
  while (left > 0) {
    int64_t avail;
    if (slot.mapIndex != e.lastMapIndex) {
      avail = static_cast<int64_t>(cluster_size_) - slot.offset;
      if (avail <= 0) {
        const uint16_t next = MapValue(slot.mapIndex + 1);
        // A hole fails the whole read: a short count would pass for the stream's end.
        if (next == 0) return kDiskCorrupt;
        ++slot.mapIndex;
        slot.cluster = next;
        slot.offset = 0;
        continue;
      }
    } else {
      avail = static_cast<int64_t>(e.endOffset) - slot.offset;
      if (avail <= 0) break;
      // Trimming the request to the stream's end makes the loop finish with a short count.
      if (left > avail) left = avail;
    }
    const uint32_t in_sector = slot.offset % kSectorBytes;
    // With 512-byte sectors, a read of 1000 bytes at offset 500 takes 12 bytes through the local
    // buffer, then one whole sector directly, then the last 476 bytes through the local buffer
    // again.
    if (in_sector != 0 || std::min(left, avail) < kSectorBytes) {
      // A part of one sector: the unaligned head, or the tail of the read or of the cluster.
      if (!ReadDisk(lba(), 1, local)) return failed();
      int64_t n = std::min<int64_t>(kSectorBytes - in_sector, std::min(left, avail));
      std::memcpy(buffer, local + in_sector, static_cast<size_t>(n));
      slot.offset += static_cast<uint32_t>(n);
      buffer += n;
      total += n;
      left -= n;
      continue;
    }
    // Whole sectors go straight into the caller's buffer in one call, but no further than the
    // cluster's end, since the stream's next cluster can lie anywhere on the disk.
    const int64_t k = std::min(left, avail) / kSectorBytes;
    if (!ReadDisk(lba(), static_cast<uint32_t>(k), buffer)) return failed();
    const int64_t n = k * kSectorBytes;
    slot.offset += static_cast<uint32_t>(n);
    buffer += n;
    total += n;
    left -= n;
  }
  return static_cast<int32_t>(total);
}

int32_t CDvrDiskReader::ReadStream(int32_t handle, uint8_t* buffer, int32_t size) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  if (size < 0 || (size > 0 && !buffer)) return kDiskBadArgument;
  return ReadSlot(handles_[handle], buffer, size);
}

int32_t CDvrDiskReader::ReadStreamLocked(int32_t handle, uint8_t* buffer, int32_t size) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  if (size < 0) return kDiskBadArgument;
  // Tested before the buffer, so an empty read may pass null.
  if (size == 0) return 0;
  if (!buffer) return kDiskBadArgument;
  return ReadSlot(handles_[handle], buffer, size);
}

int32_t CDvrDiskReader::SeekToTime(int32_t handle, int32_t t, StreamPosition* out) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  if (!table_) return kDiskNotMounted;
  const DvrSession& s = mounted_head_;
  // Without a granule no time maps to an index entry.
  if (s.granule == 0) return kDiskOutside;
  const int64_t g = s.granule;
  // Rounds down to a whole granule before the range check: with a granule of 10, 127 becomes 120,
  // and it is 120 that must lie within the session's times.
  const int64_t rounded = (static_cast<int64_t>(t) / g) * g;
  if (rounded < s.firstTime || rounded > s.lastTime) return kDiskOutside;
  return SeekStreamByTime(handle, static_cast<uint32_t>(rounded), out);
}

// Makes no range check on t. The result speaks only for the handle; out is filled only when the
// whole seek succeeded.
int32_t CDvrDiskReader::SeekStreamByTime(int32_t handle, uint32_t t, StreamPosition* out) {
  Guard guard(lock_);
  if (!ValidSlot(handle)) return kDiskBadHandle;
  SeekSlotByTime(handle, t, out);
  return kDiskOk;
}

// Follows the index from stream to stream. Stream 0 holds one record per hour, with a position in
// stream 1, a position in stream 2 and a base time. Stream 1 holds one entry per granule, and
// streams from 3 up find their own position inside that entry.
void CDvrDiskReader::SeekSlotByTime(int32_t handle, uint32_t t, StreamPosition* out) {
  const DvrSession& s = mounted_head_;
  const uint32_t stream = handles_[handle].stream;
  const int64_t first = s.firstTime;
  // With firstTime 7200, t = 12000 falls in the hour starting at 10800, which gives record 1.
  const int64_t hour = ((static_cast<int64_t>(t) / 3600) * 3600 - first) / 3600;
  const int64_t hour_offset = hour * kHourRecordBytes;
  if (stream == 0) {
    if (SeekSlot(handles_[handle], hour_offset, 0) == kDiskOk && out) {
      out->cluster = handles_[handle].cluster;
      out->offset = handles_[handle].offset;
    }
    return;
  }
  if (s.granule == 0) return;
  // Each entry is 4 bytes followed by 8 bytes per position, so 32 positions make 260 bytes.
  const int64_t entry_bytes = static_cast<int64_t>(s.positionsPerEntry) * 8 + 4;
  // The index is read through temporary handles, so the caller's handle stays put meanwhile. They
  // use ordinary slots: one must be free for streams 1 and 2, two from stream 3 up. OpenStream
  // locks again, which the recursive mutex allows.
  const int32_t h0 = OpenStream(0);
  if (h0 < 0) return;
  int32_t h1 = -1;
  bool ok = true;
  if (stream >= 3) {
    h1 = OpenStream(1);
    ok = h1 >= 0;
  }
  uint8_t record[kHourRecordBytes];
  if (ok && hour_offset != 0) ok = SeekSlot(handles_[h0], hour_offset, 0) == kDiskOk;
  // An hour past the index fails here: the seek stops at the end of stream 0 and the read comes
  // back short.
  if (ok) ok = ReadSlot(handles_[h0], record, kHourRecordBytes) == static_cast<int32_t>(kHourRecordBytes);
  if (ok) {
    const StreamPosition in1{LoadU32(record), LoadU32(record + 4)};
    const StreamPosition in2{LoadU32(record + 8), LoadU32(record + 12)};
    // Granules from the record's base time: t = 12000 with base 10800 and granule 10 gives 120, so
    // with 260-byte entries the seek goes 31200 bytes on from in1.
    const int64_t n = (static_cast<int64_t>(t) - LoadU32(record + 16)) / s.granule;
    BackupStream& slot = handles_[handle];
    if (stream == 1) {
      ok = SetSlotPosition(slot, in1) == kDiskOk && SeekSlot(slot, SeekDistance(n, entry_bytes), 1) == kDiskOk;
    } else if (stream == 2) {
      ok = SetSlotPosition(slot, in2) == kDiskOk;
      if (ok && n != 0) ok = SeekSlot(slot, SeekDistance(n, kGranuleRecordBytes), 1) == kDiskOk;
    } else {
      const uint32_t place = slot.entry->timePlace;
      // The stream's place must lie inside the entry that is read.
      ok = s.positionsPerEntry <= kMaxPositionsPerEntry && place < s.positionsPerEntry;
      if (ok) ok = SetSlotPosition(handles_[h1], in1) == kDiskOk;
      if (ok && n != 0) ok = SeekSlot(handles_[h1], SeekDistance(n, entry_bytes), 1) == kDiskOk;
      if (ok) {
        std::vector<uint8_t> entry(static_cast<size_t>(entry_bytes));
        ok = ReadSlot(handles_[h1], entry.data(), static_cast<int32_t>(entry_bytes)) ==
             static_cast<int32_t>(entry_bytes);
        if (ok) {
          // Place 3 starts at byte 28: the 4 leading bytes and three positions of 8.
          const uint8_t* at = entry.data() + 4 + static_cast<size_t>(place) * 8;
          const StreamPosition target{LoadU32(at), LoadU32(at + 4)};
          ok = SetSlotPosition(slot, target) == kDiskOk;
        }
      }
    }
    if (ok && out) {
      out->cluster = slot.cluster;
      out->offset = slot.offset;
    }
  }
  // Every path after the first successful open must come through here; a return in between would
  // keep a slot taken.
  if (h1 >= 0) CloseStream(h1);
  CloseStream(h0);
}

}  // namespace vesmira::disk
