// Damaged and spliced streams: no fault, no hang, and exact output again from the next IDR picture.
#include <gtest/gtest.h>
#include <random>
#include <string>
#include "h264_trace.h"

namespace {

// A file that cannot be read fails the test through EXPECT, but the function still returns its
// vector, because ASSERT needs a void function.
std::vector<uint8_t> fixture(const char* name)
{
    std::vector<uint8_t> d;
    EXPECT_TRUE(read_file((std::string(H264_FIXTURES) + "/" + name + ".264").c_str(), &d)) << name;
    return d;
}

std::vector<std::string> md5s(const std::vector<uint8_t>& s)
{
    H264RunOptions o;
    o.md5 = true;
    H264Run run;
    EXPECT_EQ(0, h264_run(s.data(), s.size(), o, &run));
    return run.md5;
}

// Takes pointers because an initializer_list would copy whole streams; the parts are joined in the
// order given.
std::vector<uint8_t> cat(std::initializer_list<const std::vector<uint8_t>*> parts)
{
    std::vector<uint8_t> out;
    for (auto* p : parts) out.insert(out.end(), p->begin(), p->end());
    return out;
}

// The clean stream's pictures are the last ones of the damaged stream followed by the clean one.
void expect_recovers(const std::vector<uint8_t>& damaged, const std::vector<uint8_t>& clean,
                     const std::vector<std::string>& clean_md5)
{
    // The damaged part may output any number of pictures, so only the tail is compared: with 10
    // clean pictures and 13 in all, the last 10 count. The size check must come first, or the
    // iterator below would start before the vector.
    auto out = md5s(cat({&damaged, &clean}));
    ASSERT_GE(out.size(), clean_md5.size());
    EXPECT_EQ(clean_md5, std::vector<std::string>(out.end() - (long)clean_md5.size(), out.end()));
}

TEST(Damage, TruncationAtEveryNalBoundaryAndInsideUnits)
{
    const auto s = fixture("slices4");
    const auto ref = md5s(s);
    const auto units = annexb_split(s.data(), s.size());
    for (size_t k = 0; k < units.size(); k++) {
        // A unit's offset lies past its start code, so this cut keeps the start code of unit k
        // with nothing behind it. The second cut keeps half of the unit, 50 bytes of 101.
        std::vector<uint8_t> at_boundary(s.begin(), s.begin() + (long)units[k].first);
        expect_recovers(at_boundary, s, ref);
        std::vector<uint8_t> inside(s.begin(), s.begin() + (long)(units[k].first + units[k].second / 2));
        expect_recovers(inside, s, ref);
    }
}

TEST(Damage, DroppedNalUnits)
{
    const auto s = fixture("ref16");  // IDR pictures at 0 and 6
    const auto ref = md5s(s);
    const auto units = annexb_split(s.data(), s.size());
    for (size_t k = 0; k < units.size(); k++) {
        std::vector<uint8_t> dropped;
        for (size_t i = 0; i < units.size(); i++) {
            if (i == k) continue;
            // The ranges from annexb_split leave out the start codes, so each kept unit gets a new
            // one.
            const uint8_t sc[4] = {0, 0, 0, 1};
            dropped.insert(dropped.end(), sc, sc + 4);
            dropped.insert(dropped.end(), s.begin() + (long)units[i].first,
                           s.begin() + (long)(units[i].first + units[i].second));
        }
        expect_recovers(dropped, s, ref);
    }
}

TEST(Damage, RandomBitFlips)
{
    // The fixed seed repeats the same flips on every run. One generator serves all the streams, so
    // changing the names or the number of rounds also changes the damage done to later streams.
    std::mt19937 rng(12345);
    for (const char* name : {"partitions_pan", "constrained_intra", "slices4", "qp51"}) {
        SCOPED_TRACE(name);
        const auto s = fixture(name);
        const auto ref = md5s(s);
        for (int round = 0; round < 40; round++) {
            auto damaged = s;
            // From 1 to 20 flips at any byte, start codes and headers included; two flips of the
            // same bit cancel out.
            const int flips = 1 + (int)(rng() % 20);
            for (int i = 0; i < flips; i++) damaged[rng() % damaged.size()] ^= (uint8_t)(1u << (rng() % 8));
            expect_recovers(damaged, s, ref);
        }
    }
}

TEST(Damage, SizeReferenceCountAndPpsChangesMidStream)
{
    const auto a = fixture("baseline_176"), b = fixture("size_352"), c = fixture("ref1"), e = fixture("ref16"),
               f = fixture("deblock_m6"), g = fixture("chroma_qp_p12");
    // Each part is also decoded alone by its own run, and the joined stream must give exactly
    // those pictures in sequence, so no state may carry over from one part to the next.
    for (auto parts : {std::vector<const std::vector<uint8_t>*>{&a, &b, &a}, {&c, &e, &c}, {&f, &g, &f}, {&b, &e}}) {
        std::vector<std::string> expected;
        std::vector<uint8_t> joined;
        for (auto* p : parts) {
            auto m = md5s(*p);
            expected.insert(expected.end(), m.begin(), m.end());
            joined.insert(joined.end(), p->begin(), p->end());
        }
        EXPECT_EQ(expected, md5s(joined));
    }
}

}  // namespace

#include "avcor_decoder.h"
#include "md5.h"

namespace {

// Every allocation of a sequence failing in turn: the slice is refused, and the stream decodes exactly
// when it is fed again.
TEST(Damage, FailedAllocationLeavesTheDecoderConsistent)
{
    const auto s = fixture("ref3");
    const auto ref = md5s(s);
    const auto units = annexb_split(s.data(), s.size());
    // Above 30 a refusal is no longer required, but the second pass must still match the
    // reference.
    for (int k = 1; k <= 40; k++) {
        SCOPED_TRACE(k);
        avcor_params p;
        avcor_params_default(&p);
        avcor_decoder* d = avcor_decoder_open(&p);
        ASSERT_TRUE(d);
        // Set after the decoder is opened, so only allocations made while decoding count down.
        d->alloc_fail_countdown = k;
        std::vector<std::string> out;
        bool refused = false;
        // Both passes use the same decoder. The output is cleared at the start of each, so only
        // the second is compared, while refused remembers a failure in either.
        for (int pass = 0; pass < 2; pass++) {
            out.clear();
            for (const auto& u : units) {
                // The extra byte keeps the buffer from being empty. The parsed unit points into
                // it, so it has to live until the decode call returns.
                std::vector<uint8_t> payload(u.second + 1);
                avcor_nal_unit nal;
                nal.payload = payload.data();
                avcor_nal_parse(&nal, s.data() + u.first, (int)u.second);
                avcor_picture* pic = nullptr;
                // A refused unit does not end the pass; the units after it are still fed.
                if (avcor_decoder_decode_nal(d, &pic, &nal, nullptr, nullptr) < 0) refused = true;
                if (pic) {
                    Md5 m;
                    md5_init(&m);
                    // Hashes row by row so that stride padding stays out. A 176x144 picture gives
                    // 144 rows of 176 bytes, then 72 rows of 88 for each chroma plane.
                    for (int c = 0; c < 3; c++)
                        for (int y = 0; y < (c ? pic->height / 2 : pic->height); y++)
                            md5_update(&m, pic->plane[c] + y * pic->stride[c], (size_t)(c ? pic->width / 2 : pic->width));
                    char hex[33];
                    md5_final(&m, hex);
                    out.push_back(hex);
                }
            }
        }
        avcor_decoder_close(d);
        // The first allocations of the sequence fail for small k; later ones are beyond the stream's needs.
        if (k <= 30) {
            EXPECT_TRUE(refused);
        }
        EXPECT_EQ(ref, out);  // the second pass
    }
}

}  // namespace
