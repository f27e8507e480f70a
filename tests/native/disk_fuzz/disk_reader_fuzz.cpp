// libFuzzer target over the recorder disk reader: recognition, session tables, stream reads and
// seeks across cluster chains, seeks by time and the frame records of the playback window.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "disk/core/disk_frame_window.h"
#include "disk/core/dvr_disk_reader.h"
#include "disk_fuzz_image.h"

using namespace vesmira::disk;

namespace {

// Drives one stream through reads, seeks and, for stream 3, frame parsing. Results are not
// compared with anything: a crash or a sanitizer report is the failure signal.
void ExerciseStream(CDvrDiskReader* r, int32_t stream, const uint8_t* data, size_t size) {
  const int32_t h = r->OpenStream(stream);
  if (h < 0) return;
  std::vector<uint8_t> buf(70000);
  int64_t total = 0;
  for (int i = 0; i < 64 && total < (1 << 20); ++i) {
    // Lengths vary from call to call but stay within the buffer: 1 for i = 0, 7920 for i = 1, and
    // 1272 for i = 9, where 71271 wraps at 70000.
    const int32_t n = r->ReadStreamLocked(h, buf.data(), 1 + static_cast<int32_t>((i * 7919) % buf.size()));
    if (n <= 0) break;
    total += n;
  }
  // Remembers where the reads ended, so that the stream can be brought back there after the random
  // seeks.
  StreamPosition p{};
  r->TellStream(h, &p);
  // Each 8-byte step of the input gives one seek: four bytes as a signed distance and the fifth,
  // modulo 3, as the origin. At most eight seeks are made.
  for (size_t i = 0; i + 8 <= size && i < 64; i += 8) {
    const int64_t d = static_cast<int32_t>(LoadU32(data + i));
    r->SeekStream(h, d, static_cast<int32_t>(data[i + 4] % 3));
    r->ReadStream(h, buf.data(), 1000);
  }
  r->SeekStreamToPosition(h, &p);
  r->ReadStream(h, buf.data(), 600);
  if (const DvrSession* head = r->MountedHead()) {
    // The sums are done in 64 bits, since the times come from fuzzed tables and can lie near the
    // 32-bit limits.
    const int64_t times[] = {head->firstTime, head->lastTime, (int64_t(head->firstTime) + head->lastTime) / 2,
                             int64_t(head->firstTime) + 3600};
    for (int64_t t : times) r->SeekToTime(h, static_cast<int32_t>(t), &p);
  }
  if (stream == 3) {
    // The seeks above left the stream at an arbitrary place, while the window is given the length
    // of the whole stream.
    r->RewindStream(h);
    DiskFrameWindow w(65536);
    if (w.Allocate()) {
      w.Start([r, h](uint8_t* b, int32_t n) { return r->ReadStreamLocked(h, b, n); }, r->StreamLength(3));
      DiskFrameRecordView rec;
      uint64_t sum = 0;
      for (int i = 0; i < 10000 && w.Next(&rec) == DiskFrameWindow::Step::Record; ++i) {
        for (uint32_t k = 0; k < rec.subFrameCount; ++k) {
          const DiskSubFrame& s = rec.subFrames[k];
          // Touching the first and last byte lets a sanitizer catch a sub-frame that reaches
          // outside its buffer. Empty ones are skipped because length - 1 would wrap.
          if (s.length) sum += s.data[0] + s.data[s.length - 1];
        }
        w.Consume(rec);
        if (w.RequestComplete()) break;
      }
      (void)sum;
    }
  }
  r->CloseStream(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SparseImage image;
  const uint64_t sectors = fuzz::DecodeImage(data, size, &image);
  // The factory captures image by reference, so image has to be declared before reader in order to
  // outlive it.
  CDvrDiskReader reader([&image, sectors]() -> std::unique_ptr<SectorSource> {
    auto s = std::make_unique<MemorySectorSource>();
    DriveRecord record{};
    s->Attach(0, image, sectors, record);
    return s;
  });
  reader.CreateDiskManager();
  // Inputs whose image is not recognised as exactly one selectable disk end here.
  if (reader.ScanDisks() != 1 || reader.SelectDisk(0) != 0) return 0;
  // The caps of two sessions and six streams bound the time spent on one input.
  for (int32_t s = 0; s < reader.SessionCount() && s < 2; ++s) {
    if (reader.MountSession(s) != 0) continue;
    for (int32_t k = 0; k < reader.StreamCount() && k < 6; ++k) ExerciseStream(&reader, k, data, size);
    reader.UnmountSession();
  }

  // The record parser straight over the input.
  DiskFrameRecordView rec;
  // The search resumes four bytes after each match, whether or not it parsed, so candidates inside
  // a parsed record are tried too.
  for (size_t p = FindFrameSync(data, size, 0); p < size; p = FindFrameSync(data, size, p + 4)) {
    if (ParseDiskFrameRecord(data + p, size - p, &rec) && rec.subFrameCount) {
      volatile uint8_t last = rec.subFrames[rec.subFrameCount - 1].length ? rec.subFrames[0].data[0] : 0;
      (void)last;
    }
  }
  return 0;
}
