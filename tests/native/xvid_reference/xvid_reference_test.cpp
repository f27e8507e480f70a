// The MPEG-4 fixture decodes with the Linux libxvidcore into the moving test pattern its .info file
// describes; the wine bridge test compares against this same decode.
#include <gtest/gtest.h>
#include <xvid.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "xvid_frames.h"

namespace {

const std::string kFixture = std::string(VESMIRA_FIXTURES_DIR) + "/mpeg4_xvid_352x288.m4v";

std::map<std::string, int> ReadInfo(const std::string &path)
{
    std::map<std::string, int> info;
    std::ifstream in(path);
    std::string key;
    int value;
    while (in >> key >> value)
        info[key] = value;
    return info;
}

std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(XvidReference, FixtureDecodesToMovingPattern)
{
    auto info = ReadInfo(kFixture + ".info");
    ASSERT_EQ(info["width"], 352);
    ASSERT_EQ(info["height"], 288);
    ASSERT_EQ(info["fps"], 25);
    const int frames = info["frames"];
    ASSERT_GT(frames, 0);

    std::vector<uint8_t> stream = ReadFile(kFixture);
    ASSERT_FALSE(stream.empty());
    xvid_frames decoded;
    // Ask for more than there are: the loop must stop at the end of the data.
    ASSERT_EQ(xvid_frames_decode(xvid_global, xvid_decore, 1, stream.data(), stream.size(), frames + 5, &decoded), 0);
    ASSERT_EQ(decoded.width, 352);
    ASSERT_EQ(decoded.height, 288);
    ASSERT_EQ(decoded.count, frames);

    const size_t frame_bytes = 352u * 288u * 4u;
    for (int f = 0; f < decoded.count; ++f) {
        const uint8_t *pic = decoded.pixels + f * frame_bytes;
        // testsrc2 shows six full-height colour bars; the red one covers about a sixth of it.
        size_t red = 0;
        for (size_t i = 0; i < frame_bytes; i += 4)
            red += pic[i] < 60 && pic[i + 1] < 60 && pic[i + 2] > 180;
        EXPECT_GT(red, frame_bytes / 4 / 10) << "picture " << f;
        if (f > 0) {
            EXPECT_NE(std::memcmp(pic, pic - frame_bytes, frame_bytes), 0) << "picture " << f << " did not change";
        }
    }
    xvid_frames_free(&decoded);
}

}  // namespace
