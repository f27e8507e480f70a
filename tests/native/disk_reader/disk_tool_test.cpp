// Images written by vesmira-diskimage from the video fixtures read back through the file source.
#include <gtest/gtest.h>

#include <string>

#include "disk/core/disk_frame_window.h"
#include "disk/core/dvr_disk_reader.h"
#include "disk/core/file_sector_source.h"

using namespace vesmira::disk;

namespace {

struct Played {
  int frames = 0;
  int keys = 0;
  bool firstKey = false;
  bool complete = false;
};

// Uses EXPECT throughout, since gtest's ASSERT macros cannot return from a function with a result.
// If the stream does not open, the counts stay 0 and *first_time is not written.
Played PlayImage(const std::string& path, uint32_t* first_time) {
  CDvrDiskReader r([path]() -> std::unique_ptr<SectorSource> {
    auto s = std::make_unique<FileSectorSource>();
    DriveRecord record{};
    s->Attach(1, path, record);
    return s;
  });
  Played p;
  EXPECT_EQ(r.CreateDiskManager(), 1u);
  EXPECT_EQ(r.ScanDisks(), 1);
  EXPECT_EQ(r.SelectDisk(0), 0);
  // The empty fallback turns a missing session into a name mismatch instead of a null dereference.
  EXPECT_STREQ(r.GetSession(0) ? r.GetSession(0)->name : "", "CH01");
  EXPECT_EQ(r.MountSession(0), 0);
  const int32_t h = r.OpenStream(3);
  if (h < 0) return p;
  *first_time = r.MountedHead()->firstTime;
  EXPECT_EQ(r.SeekToTime(h, static_cast<int32_t>(*first_time), nullptr), 0);
  DiskFrameWindow w;
  EXPECT_TRUE(w.Allocate());
  // The callback holds r by reference; r is declared before w and so is destroyed after it. The
  // length is that of stream 3, the one opened above.
  w.Start([&r, h](uint8_t* b, int32_t n) { return r.ReadStreamLocked(h, b, n); }, r.StreamLength(3));
  DiskFrameRecordView rec;
  while (w.Next(&rec) == DiskFrameWindow::Step::Record) {
    for (uint32_t k = 0; k < rec.subFrameCount; ++k) {
      if (p.frames == 0) p.firstKey = rec.subFrames[k].key;
      ++p.frames;
      p.keys += rec.subFrames[k].key ? 1 : 0;
    }
    w.Consume(rec);
    if (w.RequestComplete()) {
      p.complete = true;
      break;
    }
  }
  return p;
}

}  // namespace

TEST(DiskImageTool, ImagesOfBothCodecsPlayBack) {
  for (const char* name : {"/tool_h264.img", "/tool_mpeg4.img"}) {
    uint32_t first = 0;
    const Played p = PlayImage(std::string(DISK_TOOL_DIR) + name, &first);
    // With a key frame every 25, 50 frames have keys at 0 and 25, hence the 2 below.
    EXPECT_EQ(p.frames, 50) << name;
    EXPECT_EQ(p.keys, 2) << name;  // key frames every 25
    EXPECT_TRUE(p.firstKey) << name;
    EXPECT_TRUE(p.complete) << name;
    EXPECT_EQ(first, 1767225540u) << name;
  }
}
