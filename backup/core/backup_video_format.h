// The video format a backup file takes from the first frame of its own channel: the standard
// by the picture's height, the size and the FOURCC by the codec.
#pragma once

#include <cstdint>

namespace vesmira {

struct BackupVideoFormat {
  int32_t standard;  // 0 NTSC (30 frames a second), 1 PAL (25)
  int32_t width;
  int32_t height;
  double frames_per_second;
  const char* fourcc;
};

// codec as ClassifyStreamStart tells it (0 MPEG-4 Part 2, 2 H.264), with the size the probe
// read (0 x 0 when it failed). False when the frame gives no standard: an MPEG-4 frame
// without its headers sets nothing up.
bool BackupFormatOfFrame(int32_t codec, int32_t probed_width, int32_t probed_height, BackupVideoFormat* out);

}  // namespace vesmira
