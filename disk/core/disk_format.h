// The recorder's own disk format: layout constants, the records read from it and the result codes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "control/core/le_bytes.h"

namespace vesmira::disk {

constexpr uint32_t kSectorBytes = 512;
constexpr uint32_t kPartitionType = 0xF2;
constexpr uint32_t kHeaderMagic = 0xC3C3BABA;
constexpr uint32_t kHeaderFormat = 256;
constexpr uint32_t kHeaderBytes = 72;
constexpr uint32_t kReservedSectors = 129;          // header sector plus the 128 after it
constexpr uint32_t kTableSectors = 270;
constexpr uint32_t kTableBytes = kTableSectors * kSectorBytes;  // 138,240
constexpr uint32_t kSessionHeadBytes = 176;
constexpr uint32_t kMaxStreams = 32;
constexpr uint32_t kStreamEntryBytes = 48;
constexpr uint32_t kStreamEntriesOffset = 176;
constexpr uint32_t kClusterMapOffset = 1716;
constexpr uint32_t kClusterMapEntries = 65536;
constexpr uint32_t kTableChecksumBytes = 132788;    // head, entries and cluster map
constexpr uint32_t kClusterSectors = 65536;
constexpr uint32_t kClusterSpanBytes = kClusterSectors * kSectorBytes;  // 32 MiB on the disk
constexpr uint32_t kMaxSessions = 32;
constexpr uint32_t kHourRecordBytes = 24;
constexpr uint32_t kGranuleRecordBytes = 16;        // stream 2

// DiskReaderResult: 0, a count or a handle for success, else one of these.
enum DiskReaderResult : int32_t {
  kDiskOk = 0,
  kDiskNoRecords = -1,       // no session records, no memory, failed header or slot read
  kDiskNoSuch = -2,          // no such disk, or no free stream handle
  kDiskOutside = -6,         // a position or time outside the stream or session
  kDiskBadHandle = -7,
  kDiskBadArgument = -10,
  kDiskStreamsOpen = -11,
  kDiskCorrupt = -15,        // checksum, count or cluster-map entry wrong
  kDiskReadFailed = -17,     // failed read of a session table or of stream data
  kDiskNotMounted = -22,
};

#pragma pack(push, 1)
// StreamPosition: cluster number from 1 and the byte offset within that cluster.
struct StreamPosition {
  uint32_t cluster;
  uint32_t offset;
};

// The 72-byte disk header at sector B.
struct DvrDiskHeader {
  uint32_t magic;
  uint32_t format;
  uint32_t unused8;
  uint32_t time;
  uint32_t clusterCount;
  uint32_t unused20;
  uint32_t tableCount;
  uint32_t sessionCount;
  uint32_t clusterSize;
  uint32_t unused36[9];
};

// DvrSession: the first 176 bytes of a session table.
struct DvrSession {
  char name[128];
  uint32_t tableIndex;
  uint32_t inUse;
  uint32_t granule;
  uint32_t firstTime;
  uint32_t lastTime;
  uint32_t streamCount;
  uint32_t positionsPerEntry;
  uint8_t unused156[20];
};

// DvrStreamEntry: one 48-byte stream entry of a session table.
struct DvrStreamEntry {
  uint64_t length;
  uint32_t timePlace;
  uint32_t firstMapIndex;
  uint32_t startOffset;
  uint32_t lastMapIndex;
  uint32_t endOffset;
  uint8_t unused28[20];
};
#pragma pack(pop)

static_assert(sizeof(StreamPosition) == 8, "StreamPosition is 8 bytes");
static_assert(sizeof(DvrDiskHeader) == kHeaderBytes, "disk header is 72 bytes");
static_assert(sizeof(DvrSession) == kSessionHeadBytes, "session head is 176 bytes");
static_assert(sizeof(DvrStreamEntry) == kStreamEntryBytes, "stream entry is 48 bytes");

// DvrDiskInfo: one recognised disk.
struct DvrDiskInfo {
  uint32_t drive;
  uint64_t headerSector;
  char name[50];
};

// Short names the disk code reads with.
inline uint16_t LoadU16(const uint8_t* p) { return LoadLe16(p); }
inline uint32_t LoadU32(const uint8_t* p) { return LoadLe32(p); }
inline uint64_t LoadU64(const uint8_t* p) { return LoadLe64(p); }
inline void StoreU16(uint8_t* p, uint16_t v) { StoreLe16(p, v); }
inline void StoreU32(uint8_t* p, uint32_t v) { StoreLe32(p, v); }
inline void StoreU64(uint8_t* p, uint64_t v) { StoreLe64(p, v); }

// Minus the sum, modulo 2^32, of the whole little-endian u32 in the buffer; a block is valid at 0.
uint32_t DwordChecksum(const uint8_t* buffer, size_t bytes);

// The header read from the first 72 bytes of a sector (byte order of the disk, whatever the host's).
DvrDiskHeader ParseDiskHeader(const uint8_t* bytes);
DvrSession ParseSessionHead(const uint8_t* bytes);
DvrStreamEntry ParseStreamEntry(const uint8_t* bytes);

// Sector 0 names a recorder partition: returns its first sector in *b.
bool ParseMasterBootRecord(const uint8_t* sector, uint32_t* b);
// The header passes the recognition tests (magic, format, time, checksum).
bool IsRecorderHeader(const uint8_t* sector);

// First sector of session-table slot i, and the sector holding byte o of cluster c (from 1).
uint64_t TableSector(uint64_t b, uint64_t slot);
uint64_t ClusterByteSector(uint64_t b, uint64_t tableCount, uint64_t cluster, uint64_t offset);

}  // namespace vesmira::disk
