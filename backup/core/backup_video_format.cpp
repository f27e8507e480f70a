#include "backup/core/backup_video_format.h"

#include "control/core/stream_classify.h"

namespace vesmira {

namespace {

// Video standard by picture height: 0 NTSC, 1 PAL, -1 none.
int32_t StandardOfHeight(int32_t height) {
  if (height == 240 || height == 480) return 0;
  if (height == 288 || height == 576) return 1;
  return -1;
}

}  // namespace

bool BackupFormatOfFrame(int32_t codec, int32_t probed_width, int32_t probed_height, BackupVideoFormat* out) {
  const bool mpeg4 = codec == kCodecMpeg4;
  // H.264 files are always written as NTSC 704 x 576, whatever the probe read.
  const int32_t standard = codec == kCodecH264 ? 0 : StandardOfHeight(probed_height);
  if (standard < 0 || out == nullptr) return false;
  out->standard = standard;
  out->width = mpeg4 ? probed_width : 704;
  out->height = mpeg4 ? probed_height : 576;
  out->frames_per_second = standard == 1 ? 25.0 : 30.0;
  out->fourcc = mpeg4 ? "XVID" : "h264";
  return true;
}

}  // namespace vesmira
