/*
 * Runs a table of codec and picture-size pairs through BackupFormatOfFrame and compares the
 * returned format field by field, including the refused pairs.
 */
#include "backup/core/backup_video_format.h"

#include <gtest/gtest.h>

#include <string>

#include "control/core/stream_classify.h"

namespace vesmira {
namespace {

TEST(BackupVideoFormat, EachFrameGivesItsOwnFormat) {
  // f lists standard, width, height, frame rate and fourcc in that order.
  struct Case {
    int32_t codec, width, height;
    bool ok;
    BackupVideoFormat f;
  } cases[] = {
      {kCodecH264, 352, 288, true, {0, 704, 576, 30.0, "h264"}},   // the probe's size is not used
      {kCodecH264, 0, 0, true, {0, 704, 576, 30.0, "h264"}},
      {kCodecMpeg4, 352, 288, true, {1, 352, 288, 25.0, "XVID"}},
      {kCodecMpeg4, 720, 480, true, {0, 720, 480, 30.0, "XVID"}},
      {kCodecMpeg4, 0, 0, false, {}},                               // no headers: nothing set up
      {kCodecMpeg4, 640, 360, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.codec) + " " + std::to_string(c.height));
    BackupVideoFormat f{};
    ASSERT_EQ(BackupFormatOfFrame(c.codec, c.width, c.height, &f), c.ok);
    // A refused row has an empty expected format, so only the false return is checked there and
    // the contents of f are left open.
    if (!c.ok) continue;
    EXPECT_EQ(f.standard, c.f.standard);
    EXPECT_EQ(f.width, c.f.width);
    EXPECT_EQ(f.height, c.f.height);
    EXPECT_EQ(f.frames_per_second, c.f.frames_per_second);
    EXPECT_STREQ(f.fourcc, c.f.fourcc);
  }
}

}  // namespace
}  // namespace vesmira
