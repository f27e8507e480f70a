// vesmira-diskimage: writes a recorder disk image (sparse file) holding one session made from a
// video fixture, for tests and manual playback through \\.\PhysicalDriveN under wine.
// The command line is in kUsage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/diskimage/media_split.h"
#include "tools/diskimage/recording.h"

using namespace vesmira::diskimage;

namespace {
// The ranges given here are enforced by the option loop in main, so change both together.
const char kUsage[] =
    "usage: vesmira-diskimage OUT.img VIDEO [--start SECONDS] [--fps N] [--granule S] [--per-record N]\n"
    "                         [--hole-at BYTE]\n"
    "Writes a recorder disk image (a sparse file) with one session on channel 1 made from VIDEO\n"
    "(H.264 Annex B if it ends in .264, else MPEG-4 Part 2).\n"
    "  --start SECONDS   recording time of the first frame, seconds since 1970 (default 1767225540)\n"
    "  --fps N           frames per second, 1-1000 (default 25)\n"
    "  --granule S       seconds per index entry (default 1)\n"
    "  --per-record N    frames per frame record, 1-17 (default 1)\n"
    "  --hole-at BYTE    mark the cluster holding byte BYTE of the frame stream as missing in the\n"
    "                    cluster map (a damaged disk)\n";
}  // namespace

// Reads the fixture, splits it into frames, gives each a time and a delay, lays the session out in
// slot 0, optionally clears one cluster-map value and then writes the image. Bad arguments return
// 2; an unreadable or frameless fixture and a failed write return 1.
int main(int argc, char** argv) {
  if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string out_path = argv[1], video_path = argv[2];
  uint32_t start = 1767225540;  // 2025-12-31 23:59:00, so that the session crosses an hour
  uint32_t fps = 25, granule = 1, per_record = 1;
  bool hole = false;
  uint64_t hole_at = 0;
  for (int i = 3; i + 1 < argc; i += 2) {
    // strtoul gives 0 for text that is not a number, which the v > 0 tests below reject. A value
    // outside an option's range falls through to the bad option message too.
    const uint32_t v = static_cast<uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    if (!std::strcmp(argv[i], "--start")) start = v;
    else if (!std::strcmp(argv[i], "--fps") && v > 0 && v <= 1000) fps = v;
    else if (!std::strcmp(argv[i], "--granule") && v > 0) granule = v;
    else if (!std::strcmp(argv[i], "--per-record") && v > 0 && v <= 17) per_record = v;
    else if (!std::strcmp(argv[i], "--hole-at")) {
      hole = true;
      hole_at = v;
    }
    else {
      std::fprintf(stderr, "bad option %s\n", argv[i]);
      return 2;
    }
  }
  std::ifstream in(video_path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", video_path.c_str());
    return 1;
  }
  const std::vector<uint8_t> video((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size test has to come first: for a shorter name size() - 4 would wrap and compare would
  // throw.
  const bool h264 = video_path.size() > 4 && video_path.compare(video_path.size() - 4, 4, ".264") == 0;
  const std::vector<MediaFrame> media = h264 ? SplitH264AccessUnits(video) : SplitMpeg4Vops(video);
  // AddRecording throws on an empty frame list, so this case is reported here.
  if (media.empty()) {
    std::fprintf(stderr, "no frames in %s\n", video_path.c_str());
    return 1;
  }
  std::vector<RecordedFrame> frames;
  for (size_t i = 0; i < media.size(); ++i) {
    // Whole milliseconds: 25 fps gives 40 and 30 fps gives 33. The limit of 1000 fps keeps the
    // result at 1 or more.
    const uint32_t delay = i == 0 ? 0 : 1000 / fps;
    // Times are whole seconds, so frames share them: at 25 fps frames 0 to 24 get start and frame
    // 25 gets start + 1.
    frames.push_back({start + static_cast<uint32_t>(i / fps), delay, media[i].key, media[i].data});
  }
  DiskGeometry geometry;
  DiskImageBuilder builder(geometry);
  RecordingSpec spec;
  spec.session.name = "CH01";
  spec.session.granule = granule;
  spec.framesPerRecord = per_record;
  AddRecording(&builder, 0, frames, spec);
  if (hole) {
    // Stream 3 is the frame stream. Its entry exists only after AddRecording has reserved it, so
    // the hole is made here, ahead of WriteFile.
    const DvrStreamEntry& e = builder.Entry(0, 3);
    if (hole_at >= e.length) {
      std::fprintf(stderr, "--hole-at %llu is past the frame stream's %llu bytes\n",
                   static_cast<unsigned long long>(hole_at), static_cast<unsigned long long>(e.length));
      return 2;
    }
    // The stream may begin inside its first cluster, hence startOffset. With 65536-byte clusters,
    // start offset 0 and byte 70000 this is firstMapIndex + 1.
    const uint64_t j = e.firstMapIndex + (e.startOffset + hole_at) / geometry.clusterSize;
    builder.SetMapValue(0, static_cast<uint32_t>(j), 0);
  }
  if (!builder.WriteFile(out_path)) {
    std::fprintf(stderr, "cannot write %s\n", out_path.c_str());
    return 1;
  }
  std::printf("%s: %zu frames\n", out_path.c_str(), frames.size());
  return 0;
}
