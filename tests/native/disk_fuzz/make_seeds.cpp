// Writes the committed seeds: small recordings made by the disk-image builder, in the fuzz input's
// encoding. Run: make_seeds OUTDIR
#include <cstdio>
#include <fstream>
#include <string>

#include "disk_fuzz_image.h"
#include "tools/diskimage/recording.h"

using namespace vesmira::diskimage;
using namespace vesmira::disk;

static void Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
}

// Records frames_n frames into a small disk image, then cuts that image into the header, table
// prefix and clusters that EncodeImage joins in the order DecodeImage reads them.
static std::vector<uint8_t> Seed(uint32_t frames_per_record, uint32_t start, uint32_t granule, uint32_t frames_n) {
  DiskGeometry g;
  g.headerSector = fuzz::kHeaderSector;
  g.tableCount = 1;
  // Must fit in 16 bits, as the encoding stores the cluster length in two bytes.
  g.clusterSize = 1024;
  g.clusterCount = 16;
  DiskImageBuilder b(g);
  std::vector<RecordedFrame> frames;
  // Frame i holds 30 + 11 * i bytes of value i, so sizes run 30, 41, 52 and a misplaced byte can
  // be traced to its frame. Every fourth frame, from the first, has the flag set.
  for (uint32_t i = 0; i < frames_n; ++i)
    frames.push_back({1767225540 + i * 7, 40, i % 4 == 0, std::vector<uint8_t>(30 + 11 * i, uint8_t(i))});
  RecordingSpec spec;
  spec.session.granule = granule;
  spec.framesPerRecord = frames_per_record;
  spec.frameStreamStart = start;
  AddRecording(&b, 0, frames, spec);
  uint64_t sectors = 0;
  const SparseImage image = b.Build(&sectors);
  // The image is sparse: bytes in sectors that were never written come back as zero.
  auto bytes_at = [&](uint64_t at, size_t n) {
    std::vector<uint8_t> v(n, 0);
    for (size_t i = 0; i < n; ++i) {
      auto it = image.find((at + i) / kSectorBytes);
      if (it != image.end()) v[i] = it->second[(at + i) % kSectorBytes];
    }
    return v;
  };
  const std::vector<uint8_t> header = bytes_at(uint64_t(g.headerSector) * kSectorBytes, kHeaderBytes);
  // Head, entries and the first map indexes.
  const std::vector<uint8_t> table = bytes_at(TableSector(g.headerSector, 0) * kSectorBytes, 1716 + 64);
  std::vector<std::vector<uint8_t>> clusters;
  // Cluster numbers start at 1, and clusters past kMaxClusters are left out because the decoder
  // stops there.
  for (uint32_t c = 1; c <= fuzz::kMaxClusters; ++c)
    clusters.push_back(bytes_at(ClusterByteSector(g.headerSector, 1, c, 0) * kSectorBytes, g.clusterSize));
  return fuzz::EncodeImage(header.data(), table, clusters, static_cast<uint16_t>(g.clusterSize));
}

// The output directory must already exist, since ofstream creates files but no directories.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  // The seeds differ in frames per record, stream start and granule. In the last two the frames do
  // not divide evenly: 16 by 3 and 9 by 2 each leave one over.
  Write(dir + "/recording_one_per_record", Seed(1, 0, 1, 12));
  Write(dir + "/recording_offset_start", Seed(3, 700, 10, 16));
  Write(dir + "/recording_long_granule", Seed(2, 1000, 60, 9));
  return 0;
}
