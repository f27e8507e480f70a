// xvidcore.dll as the control loads it (LoadLibrary + GetProcAddress) must give the pictures of the
// Linux libxvidcore it forwards to.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "xvid_frames.h"

namespace {

// A file that cannot be opened gives an empty vector, which the test's checks on stream and
// reference then catch. Binary mode keeps the Windows runtime from translating line ends.
std::vector<uint8_t> ReadFile(const std::string &path)
{
    std::vector<uint8_t> data;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// Share of pixels whose colour is not near black.
double LitShare(const uint8_t *bgra, size_t pixels)
{
    // The three colour bytes must add up to more than 96: (40, 30, 26) is still dark, (40, 30, 27)
    // is lit. The fourth byte is not counted.
    size_t lit = 0;
    for (size_t i = 0; i < pixels; ++i)
        lit += (bgra[4 * i] + bgra[4 * i + 1] + bgra[4 * i + 2]) > 96;
    return double(lit) / double(pixels);
}

TEST(XvidBridge, DecodesFixtureLikeLinuxLibxvidcore)
{
    HMODULE dll = LoadLibraryA("xvidcore.dll");
    ASSERT_NE(dll, nullptr) << "xvidcore.dll not found (error " << GetLastError()
                            << "); is the bridge installed and WINEDLLPATH set?";
    auto global = reinterpret_cast<xvid_entry_fn>(GetProcAddress(dll, "xvid_global"));
    auto decore = reinterpret_cast<xvid_entry_fn>(GetProcAddress(dll, "xvid_decore"));
    ASSERT_NE(global, nullptr);
    ASSERT_NE(decore, nullptr);

    std::vector<uint8_t> stream = ReadFile(std::string(VESMIRA_FIXTURES_DIR) + "/mpeg4_xvid_352x288.m4v");
    std::vector<uint8_t> reference = ReadFile(XVID_REFERENCE_FILE);
    ASSERT_FALSE(stream.empty());
    const int frames = XVID_REFERENCE_FRAMES;
    const size_t frame_bytes = 352u * 288u * 4u;
    // One picture is 352 * 288 * 4 = 405504 bytes. The exact size keeps the comparisons below
    // inside the reference.
    ASSERT_EQ(reference.size(), frame_bytes * frames);

    xvid_frames decoded;
    // The 1 asks for the library's global initialisation; the threads below pass 0 and rely on
    // this call having done it.
    ASSERT_EQ(xvid_frames_decode(global, decore, 1, stream.data(), stream.size(), frames, &decoded), 0);
    EXPECT_EQ(decoded.width, 352);
    EXPECT_EQ(decoded.height, 288);
    ASSERT_EQ(decoded.count, frames);

    for (int f = 0; f < frames; ++f) {
        const uint8_t *got = decoded.pixels + f * frame_bytes;
        const uint8_t *want = reference.data() + f * frame_bytes;
        size_t differing = 0, first = 0;
        // differing++ runs only for unequal bytes, so first keeps the place of the first one while
        // the count goes on.
        for (size_t i = 0; i < frame_bytes; ++i)
            if (got[i] != want[i] && differing++ == 0)
                first = i;
        EXPECT_EQ(differing, 0u) << "picture " << f << " differs from byte " << first;
        // A match alone would also pass for black or frozen pictures, so more than half of the
        // pixels must be lit and each picture must differ from the one before.
        EXPECT_GT(LitShare(got, frame_bytes / 4), 0.5) << "picture " << f << " is dark";
        if (f > 0) {
            EXPECT_NE(memcmp(got, got - frame_bytes, frame_bytes), 0) << "picture " << f << " did not change";
        }
    }
    xvid_frames_free(&decoded);

    // The control decodes each channel on a worker thread of its own: two decoders at once on two
    // threads, without another XVID_GBL_INIT, give the same pictures.
    int results[2] = {1, 1};
    xvid_frames outputs[2];
    std::thread workers[2];
    for (int i = 0; i < 2; ++i)
        workers[i] = std::thread([&, i] {
            // Each thread writes only its own elements of results and outputs, so no lock is
            // needed; i is captured by value because the loop moves on.
            results[i] = xvid_frames_decode(global, decore, 0, stream.data(), stream.size(), frames, &outputs[i]);
        });
    // Both threads must end before their outputs are read and before the library is unloaded.
    for (auto &w : workers)
        w.join();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(results[i], 0) << "thread " << i;
        ASSERT_EQ(outputs[i].count, frames) << "thread " << i;
        EXPECT_EQ(memcmp(outputs[i].pixels, reference.data(), reference.size()), 0) << "thread " << i;
        xvid_frames_free(&outputs[i]);
    }
    FreeLibrary(dll);
}

}  // namespace
