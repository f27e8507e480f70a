#include "media/core/mulaw_audio.h"

#include <gtest/gtest.h>

namespace vesmira {
namespace {

TEST(MuLawVolume, LevelsMapToBothChannelsAndBack) {
  struct Case {
    uint32_t level;
    uint32_t wave;
  };
  const Case cases[] = {
      {0, 0x00000000u}, {1, 0x11111111u}, {7, 0x77777777u}, {8, 0x88888888u}, {15, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaveVolumeFromLevel(c.level), c.wave) << c.level;
    EXPECT_EQ(LevelFromWaveVolume(c.wave), c.level) << c.level;
  }
  EXPECT_EQ(WaveVolumeFromLevel(7) & 0xFFFFu, 30583u);
}

TEST(MuLawVolume, LevelsAboveFifteenStayInTheirChannel) {
  for (uint32_t level : {16u, 100u, 0xFFFFFFFFu}) {
    EXPECT_EQ(WaveVolumeFromLevel(level), 0xFFFFFFFFu) << level;
  }
}

TEST(MuLawVolume, ReadBackIgnoresTheRightChannel) {
  EXPECT_EQ(LevelFromWaveVolume(0xFFFF0000u), 0u);
  EXPECT_EQ(LevelFromWaveVolume(0x0000FFFFu), 15u);
  // A device that rounds the value it keeps still reads back to the level that was set.
  EXPECT_EQ(LevelFromWaveVolume(0x7777u + 1), 7u);
}

}  // namespace
}  // namespace vesmira
