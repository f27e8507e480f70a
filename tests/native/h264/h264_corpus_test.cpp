// Every stream of the committed corpus against ffmpeg's reference outputs: parsed header fields,
// macroblock types and QPs, slices ending at their stop bit, and per-picture MD5s, with the portable
// processing functions and with those the CPU allows.
#include <gtest/gtest.h>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "avcor_dsp.h"
#include "h264_trace.h"

#ifndef H264_FIXTURES
#error H264_FIXTURES must name the corpus folder
#endif

namespace {

std::vector<std::string> streams()
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(H264_FIXTURES)) {
        while (dirent* e = readdir(dir)) {
            std::string n = e->d_name;
            if (n.size() > 4 && n.compare(n.size() - 4, 4, ".264") == 0) names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string text(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> out;
    std::istringstream s(text(path));
    for (std::string l; std::getline(s, l);) out.push_back(l);
    return out;
}

struct Param {
    std::string name;
    uint32_t cpu;
};

class Corpus : public ::testing::TestWithParam<Param> {};

TEST_P(Corpus, MatchesReference)
{
    const std::string base = std::string(H264_FIXTURES) + "/" + GetParam().name;
    std::vector<uint8_t> data;
    ASSERT_TRUE(read_file((base + ".264").c_str(), &data));
    H264RunOptions o;
    o.cpu_flags = GetParam().cpu;
    o.headers = o.mb = o.md5 = true;
    H264Run run;
    ASSERT_EQ(0, h264_run(data.data(), data.size(), o, &run));
    if (GetParam().name.rfind("refused_", 0) == 0) {
        // Outside the supported syntax: refused, never decoded wrongly. The pictures before the first
        // refused one are ffmpeg's.
        EXPECT_GT(run.refused, 0);
        const auto md5 = lines(base + ".md5");
        ASSERT_LE(run.md5.size(), md5.size());
        EXPECT_EQ(std::vector<std::string>(md5.begin(), md5.begin() + run.md5.size()), run.md5);
        return;
    }
    EXPECT_EQ(0, run.refused);
    EXPECT_TRUE(run.slice_end_errors.empty()) << run.slice_end_errors.front();
    EXPECT_EQ(text(base + ".hdr"), run.headers);
    EXPECT_EQ(lines(base + ".mb"), run.mb_rows);
    const auto md5 = lines(base + ".md5");
    ASSERT_FALSE(md5.empty());
    EXPECT_EQ(md5, run.md5);
}

std::vector<Param> params()
{
    std::vector<Param> p;
    // Portable, the MMX/MMXEXT tables alone (the 32-bit product's baseline), and everything detected.
    const uint32_t detected = avcor_cpu_detect();
    const uint32_t mmx = detected & (AVCOR_CPU_MMX | AVCOR_CPU_MMXEXT);
    for (const auto& n : streams()) {
        p.push_back({n, 0});
        if (mmx && mmx != detected) p.push_back({n, mmx});
        if (detected) p.push_back({n, detected});
    }
    return p;
}

INSTANTIATE_TEST_SUITE_P(H264, Corpus, ::testing::ValuesIn(params()), [](const ::testing::TestParamInfo<Param>& i) {
    return i.param.name + (!i.param.cpu ? "_portable" : i.param.cpu == avcor_cpu_detect() ? "_simd" : "_mmx");
});

TEST(CorpusFolder, HoldsStreams) { EXPECT_GE(streams().size(), 28u); }

}  // namespace
