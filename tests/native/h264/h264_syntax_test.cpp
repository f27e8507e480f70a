// Bit reader, NAL splitting, parameter sets and the refusals of unsupported or invalid syntax.
#include <gtest/gtest.h>
#include <string.h>
#include <algorithm>
#include "avcor_decoder.h"
#include "h264_stream_builder.h"
#include "h264_trace.h"

namespace {

struct Decoder {
    avcor_decoder* d;
    Decoder()
    {
        avcor_params p;
        avcor_params_default(&p);
        d = avcor_decoder_open(&p);
    }
    ~Decoder() { avcor_decoder_close(d); }
    // Decodes every NAL unit of an Annex B buffer; returns the results, counts output pictures.
    std::vector<int> feed(const std::vector<uint8_t>& s, int* pictures = nullptr, avcor_picture** last = nullptr)
    {
        std::vector<int> results;
        for (const auto& u : annexb_split(s.data(), s.size())) {
            std::vector<uint8_t> payload(u.second + 1);
            avcor_nal_unit nal;
            nal.payload = payload.data();
            avcor_nal_parse(&nal, s.data() + u.first, (int)u.second);
            avcor_picture* pic = nullptr;
            results.push_back(avcor_decoder_decode_nal(d, &pic, &nal, nullptr, nullptr));
            if (pic && pictures) ++*pictures;
            if (pic && last) *last = pic;
        }
        return results;
    }
};

std::vector<uint8_t> parse(const std::vector<uint8_t>& unit, int* type = nullptr)
{
    std::vector<uint8_t> out(unit.size());
    avcor_nal_unit nal;
    nal.payload = out.data();
    EXPECT_EQ(0, avcor_nal_parse(&nal, unit.data(), (int)unit.size()));
    out.resize((size_t)nal.size);
    if (type) *type = nal.type;
    return out;
}

TEST(NalParse, RemovesEmulationPrevention)
{
    struct Case {
        std::vector<uint8_t> in, out;
    } cases[] = {
        {{0x65, 0, 0, 3, 1}, {0, 0, 1}},
        {{0x65, 0, 0, 3}, {0, 0, 3}},  // a triple that ends the unit stays
        {{0x65, 0, 0, 3, 0, 0, 3, 1}, {0, 0, 0, 0, 1}},
        {{0x65, 0, 3, 0, 0, 3, 0}, {0, 3, 0, 0, 0}},
        {{0x65}, {}},
    };
    for (const auto& c : cases) {
        int type = 0;
        EXPECT_EQ(c.out, parse(c.in, &type));
        EXPECT_EQ(5, type);
    }
    avcor_nal_unit nal;
    uint8_t b[4];
    nal.payload = b;
    EXPECT_EQ(0, avcor_nal_parse(&nal, nullptr, 0));
    EXPECT_EQ(0, nal.size);
}

// Units made mostly of 0 and 3 bytes, against a byte-wise scan: the parser skips ahead on other bytes.
TEST(NalParse, DenseZerosAndThreesMatchAByteWiseScan)
{
    const uint8_t alphabet[] = {0, 0, 0, 3, 3, 1, 4, 0xff};
    uint32_t seed = 12345;
    for (int t = 0; t < 4000; t++) {
        std::vector<uint8_t> in(1 + t % 40);
        in[0] = 0x41;
        for (size_t i = 1; i < in.size(); i++) {
            seed = seed * 1103515245u + 12345u;
            in[i] = alphabet[(seed >> 16) & 7];
        }
        std::vector<uint8_t> want;
        for (size_t i = 1; i < in.size();) {
            if (i + 3 < in.size() && in[i] == 0 && in[i + 1] == 0 && in[i + 2] == 3) {
                want.insert(want.end(), {0, 0});
                i += 3;
            } else {
                want.push_back(in[i++]);
            }
        }
        ASSERT_EQ(want, parse(in)) << "case " << t;
    }
}

TEST(BitReader, SaturatesAtTheEnd)
{
    const uint8_t data[2] = {0xa5, 0x80};
    avcor_bitreader br;
    avcor_bs_init(&br, data, 2);
    EXPECT_EQ(8u, br.stop_bit);  // the last 1 bit of the payload
    EXPECT_EQ(0xa5u, avcor_bs_read(&br, 8));
    EXPECT_FALSE(avcor_bs_more_rbsp_data(&br));
    EXPECT_EQ(0x8000u, avcor_bs_read(&br, 16));  // 1 then zeros past the end
    EXPECT_TRUE(avcor_bs_at_end(&br));
    EXPECT_EQ(0u, avcor_bs_read(&br, 32));
    EXPECT_EQ(0u, avcor_bs_peek(&br));
    EXPECT_EQ(0u, avcor_bs_read_ue(&br));
    // A ue(v) cut by the end of the data: 2^n - 1 for its n counted zeros.
    const uint8_t cut[1] = {0x01};
    avcor_bs_init(&br, cut, 1);
    avcor_bs_skip(&br, 0);
    EXPECT_EQ(127u, avcor_bs_read_ue(&br));
    const uint8_t zeros[3] = {0, 0, 0};
    avcor_bs_init(&br, zeros, 3);
    avcor_bs_read_ue(&br);
    EXPECT_TRUE(avcor_bs_at_end(&br));
}

TEST(BitReader, ExpGolombTable)
{
    BitWriter w;
    const uint32_t values[] = {0, 1, 2, 3, 7, 8, 254, 255, 65535, 65536, 0x7ffffffe};
    for (uint32_t v : values) w.ue(v);
    const int32_t signs[] = {0, 1, -1, 2, -2, 100000, -100000};
    for (int32_t v : signs) w.se(v);
    const std::vector<uint8_t> unit = w.nal(0, 1);
    std::vector<uint8_t> payload = parse(std::vector<uint8_t>(unit.begin() + 4, unit.end()));
    avcor_bitreader br;
    avcor_bs_init(&br, payload.data(), (int)payload.size());
    for (uint32_t v : values) EXPECT_EQ(v, avcor_bs_read_ue(&br));
    for (int32_t v : signs) EXPECT_EQ(v, avcor_bs_read_se(&br));
    EXPECT_EQ(br.stop_bit, avcor_bs_pos(&br));
}

// A 4x4 block with nC 0: coeff_token 0000100 (five coefficients, three trailing ones), signs 011, levels
// +1 (1) and +3 (0010), total_zeros 3 (111), run_before 10 1 1 01. The same through the checked reader (the
// bits at the end of the data) and the unchecked one (data follows).
TEST(Cavlc, ResidualBlockOfTheTextbookExample)
{
    for (size_t padding : {0, 100}) {
        SCOPED_TRACE(padding);
        Decoder dec;
        std::vector<uint8_t> data = {0x08, 0xE5, 0xED};
        data.resize(3 + padding, 0xff);
        avcor_bitreader br;
        avcor_bs_init(&br, data.data(), (int)data.size());
        int32_t coeffs[16] = {};
        dec.d->levels_written = 0;
        ASSERT_EQ(0, avcor_cavlc_read_residual_block(dec.d, &br, 5, coeffs, 16));
        const int32_t want[16] = {0, 3, 0, 1, -1, -1, 0, 1};
        for (int i = 0; i < 16; i++) EXPECT_EQ(coeffs[i], want[i]) << i;
        EXPECT_EQ(avcor_bs_pos(&br), 24u);
        EXPECT_EQ(dec.d->cache.nnz[avcor_block_cache_index[5]], 5);
        EXPECT_EQ(dec.d->levels_written, 1u << 5);
    }
}

TEST(ParameterSets, SpsReportsSizeAndRefusals)
{
    Decoder dec;
    avcor_decoder* d = dec.d;
    auto sps_result = [&](const SpsFields& f, int* w, int* h) {
        auto unit = make_sps(f);
        std::vector<uint8_t> payload(unit.size());
        avcor_nal_unit nal;
        nal.payload = payload.data();
        avcor_nal_parse(&nal, unit.data() + 4, (int)unit.size() - 4);
        avcor_picture* pic;
        return avcor_decoder_decode_nal(d, &pic, &nal, w, h);
    };
    SpsFields f;
    f.id = 3;
    f.width_mbs_minus1 = 10;
    f.height_mbs_minus1 = 8;
    int w = 0, h = 0;
    EXPECT_EQ(3, sps_result(f, &w, &h));
    EXPECT_EQ(176, w);
    EXPECT_EQ(144, h);
    // Refused sets: an unreadable set leaves the slot as it was; a valid set the decoder cannot decode
    // leaves it unused.
    SpsFields cut = f;
    cut.cut_before_vui = true;
    cut.width_mbs_minus1 = 20;
    EXPECT_EQ(-1, sps_result(cut, &w, &h));
    EXPECT_EQ(3, d->sps[3].id);
    EXPECT_EQ(11, d->sps[3].width_mbs);
    SpsFields big = f;
    big.width_mbs_minus1 = 200;  // 3216 samples: beyond the parameter block's limit
    EXPECT_EQ(-1, sps_result(big, nullptr, nullptr));
    SpsFields huge = f;
    huge.width_mbs_minus1 = 0xfffffffeu;
    EXPECT_EQ(-1, sps_result(huge, nullptr, nullptr));
    SpsFields c422 = f;
    c422.profile = 100;
    c422.chroma_format_idc = 2;
    EXPECT_EQ(-1, sps_result(c422, nullptr, nullptr));
    EXPECT_EQ(-1, d->sps[3].id);
    SpsFields fields = f;
    fields.frame_mbs_only = 0;
    EXPECT_EQ(-1, sps_result(fields, nullptr, nullptr));
    SpsFields high = f;
    high.profile = 100;
    EXPECT_EQ(3, sps_result(high, nullptr, nullptr));  // High profile 4:2:0 8-bit, flat matrices
    SpsFields refs = f;
    refs.num_ref_frames = 17;
    EXPECT_EQ(-1, sps_result(refs, nullptr, nullptr));
}

// A PPS matrix whose lists are left out takes the default lists (not flat, refused) under an SPS without
// a matrix, and the sequence's flat lists under an SPS with one; the SPS a slice activates decides, also
// when it arrives or changes after the PPS.
TEST(ParameterSets, PpsScalingListFallBack)
{
    SpsFields plain;
    plain.profile = 100;
    SpsFields with_matrix = plain;
    with_matrix.flat_matrix = true;
    PpsFields left_out;
    left_out.matrix = 0;
    PpsFields explicit_flat;
    explicit_flat.matrix = 1;
    struct Case {
        const char* name;
        std::vector<std::vector<uint8_t>> units;
        std::vector<int> want;
    } cases[] = {
        {"left out, SPS without matrix", {make_sps(plain), make_pps(left_out)}, {0, -1, -1}},
        {"explicit flat, SPS without matrix", {make_sps(plain), make_pps(explicit_flat)}, {0, 0, 0}},
        {"left out, SPS with flat matrix", {make_sps(with_matrix), make_pps(left_out)}, {0, 0, 0}},
        {"left out, SPS without matrix after it", {make_pps(left_out), make_sps(plain)}, {0, 0, -1}},
        {"left out, SPS changed to no matrix",
         {make_sps(with_matrix), make_pps(left_out), make_sps(plain)},
         {0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> s;
        for (const auto& u : c.units) append(&s, u);
        append(&s, make_slice(SliceFields()));
        Decoder dec;
        int pictures = 0;
        EXPECT_EQ(c.want, dec.feed(s, &pictures));
        EXPECT_EQ(c.want.back() == 0 ? 1 : 0, pictures);
    }
}

// Each case is a complete small stream whose last NAL unit must be refused, quickly.
TEST(Refusals, UnsupportedAndInvalidSyntax)
{
    struct Case {
        const char* name;
        SpsFields sps;
        PpsFields pps;
        SliceFields slice;
        bool idr_first;
    };
    SpsFields sps;
    PpsFields pps;
    SliceFields i_slice;
    SliceFields b = i_slice;
    b.type = 6;
    SliceFields p = i_slice;
    p.type = 5;
    p.idr = 0;
    p.frame_num = 1;
    SliceFields beyond = i_slice;
    beyond.first_mb = 4;
    PpsFields weighted = pps;
    weighted.weighted = 1;
    PpsFields cabac = pps;
    cabac.cabac = 1;
    const Case cases[] = {
        {"B slice", sps, pps, b, true},
        {"P slice with weighted prediction", sps, weighted, p, true},
        {"CABAC", sps, cabac, i_slice, false},
        {"first_mb_in_slice beyond the picture", sps, pps, beyond, false},
        {"P slice without any reference", sps, pps, p, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Decoder dec;
        std::vector<uint8_t> s;
        append(&s, make_sps(c.sps));
        append(&s, make_pps(c.pps));
        if (c.idr_first) append(&s, make_slice(i_slice));
        append(&s, make_slice(c.slice));
        auto r = dec.feed(s);
        EXPECT_EQ(-1, r.back());
        for (size_t i = 0; i + 1 < r.size(); i++) EXPECT_GE(r[i], 0);
    }
    // A slice group map of type 6 announcing a huge count is refused without walking it.
    PpsFields map6 = pps;
    map6.slice_groups_minus1 = 1;
    map6.map_type = 6;
    map6.map6_count_minus1 = 0xfffffff0u;
    Decoder dec;
    EXPECT_EQ(-1, dec.feed(make_pps(map6)).back());
    // A slice before any parameter set.
    Decoder fresh;
    EXPECT_EQ(-1, fresh.feed(make_slice(i_slice)).back());
}

std::vector<uint8_t> gray_stream(const SpsFields& sps, int p_frames)
{
    std::vector<uint8_t> s;
    append(&s, make_sps(sps));
    append(&s, make_pps(PpsFields()));
    SliceFields i;
    i.mbs = (int)((sps.width_mbs_minus1 + 1) * (sps.height_mbs_minus1 + 1));
    append(&s, make_slice(i));
    for (int k = 1; k <= p_frames; k++) {
        SliceFields p = i;
        p.type = 5;
        p.idr = 0;
        p.frame_num = k;
        append(&s, make_slice(p));
    }
    return s;
}

TEST(Sequences, GrayPicturesAndZeroReferenceFrames)
{
    for (int refs : {0, 1, 16}) {
        SCOPED_TRACE(refs);
        SpsFields sps;
        sps.num_ref_frames = refs;
        Decoder dec;
        int pictures = 0;
        avcor_picture* last = nullptr;
        auto r = dec.feed(gray_stream(sps, 3), &pictures, &last);
        for (int v : r) EXPECT_GE(v, 0);
        EXPECT_EQ(4, pictures);
        ASSERT_TRUE(last);
        EXPECT_EQ(32, last->width);
        EXPECT_EQ(32, last->height);
        for (int p = 0; p < 3; p++)
            for (int y = 0; y < (p ? 16 : 32); y++)
                for (int x = 0; x < (p ? 16 : 32); x++) ASSERT_EQ(128, last->plane[p][y * last->stride[p] + x]);
    }
}

TEST(Sequences, TwoSlicesAndARedundantSlice)
{
    PpsFields pps;
    pps.redundant_pic_cnt_present = 1;
    std::vector<uint8_t> s;
    append(&s, make_sps(SpsFields()));
    append(&s, make_pps(pps));
    SliceFields a;
    a.mbs = 2;
    a.redundant_pic_cnt = 0;
    SliceFields copy = a;
    copy.redundant_pic_cnt = 1;
    SliceFields b = a;
    b.first_mb = 2;
    append(&s, make_slice(a));
    append(&s, make_slice(copy));
    append(&s, make_slice(b));
    Decoder dec;
    int pictures = 0;
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0}), dec.feed(s, &pictures));
    EXPECT_EQ(1, pictures);
    // Each call outputs at most the picture it completes: only the second slice's call does.
    Decoder step;
    std::vector<uint8_t> head;
    append(&head, make_sps(SpsFields()));
    append(&head, make_pps(pps));
    step.feed(head);
    int n = 0;
    step.feed(make_slice(a), &n);
    EXPECT_EQ(0, n);
    step.feed(make_slice(copy), &n);
    EXPECT_EQ(0, n);
    step.feed(make_slice(b), &n);
    EXPECT_EQ(1, n);
}

TEST(Sequences, RewrittenSpsNeverChangesTheActiveStore)
{
    SpsFields sps;
    Decoder dec;
    std::vector<uint8_t> s = gray_stream(sps, 1);
    // The same geometry again keeps the references: the next P picture decodes.
    append(&s, make_sps(sps));
    SliceFields p;
    p.type = 5;
    p.idr = 0;
    p.frame_num = 2;
    append(&s, make_slice(p));
    int pictures = 0;
    auto r = dec.feed(s, &pictures);
    EXPECT_EQ(0, r.back());
    EXPECT_EQ(3, pictures);
    // A larger picture in the active slot: the store is rebuilt, the P slice has no reference and is refused,
    // and the next IDR decodes at the new size.
    SpsFields larger = sps;
    larger.width_mbs_minus1 = 3;
    std::vector<uint8_t> t;
    append(&t, make_sps(larger));
    p.frame_num = 3;
    p.mbs = 8;
    append(&t, make_slice(p));
    SliceFields i;
    i.mbs = 8;
    append(&t, make_slice(i));
    avcor_picture* last = nullptr;
    pictures = 0;
    r = dec.feed(t, &pictures, &last);
    EXPECT_EQ(-1, r[1]);
    EXPECT_EQ(0, r[2]);
    ASSERT_TRUE(last);
    EXPECT_EQ(64, last->width);
    // A second PPS id for the same sequence keeps the references.
    PpsFields other;
    other.id = 5;
    std::vector<uint8_t> u;
    append(&u, make_pps(other));
    SliceFields p2 = p;
    p2.pps_id = 5;
    p2.frame_num = 1;
    append(&u, make_slice(p2));
    r = dec.feed(u, &pictures);
    EXPECT_EQ(0, r.back());
}

}  // namespace

namespace {

// Vectors reaching far beyond the picture predict as the standard's clamped sample coordinates give, and
// never read outside the planes (the sanitizer build checks the latter).
TEST(MotionCompensation, FarVectorsUseClampedCoordinates)
{
    const int wm = 4, hm = 3, W = 16 * wm, H = 16 * hm;
    SpsFields sps;
    sps.width_mbs_minus1 = wm - 1;
    sps.height_mbs_minus1 = hm - 1;
    PpsFields pps;
    pps.deblock_ctrl = 1;
    SliceFields i;
    i.mbs = wm * hm;
    i.qp_delta = 25;
    i.deblock_idc = 1;
    for (int k = 0; k < i.mbs; k++) i.dc.push_back((k % 2 ? -1 : 1) * (1 + k % 3));
    std::vector<uint8_t> head;
    append(&head, make_sps(sps));
    append(&head, make_pps(pps));
    append(&head, make_slice(i));
    const int vectors[][2] = {{-32000, -32000}, {32000, 32000}, {-32000, 800}, {640, -32000}, {-96, -64},
                              {8, 16},          {-32001, -32003}, {32765, 32767}};
    for (const auto& v : vectors) {
        SCOPED_TRACE(testing::Message() << v[0] << "," << v[1]);
        Decoder dec;
        avcor_picture* pic = nullptr;
        dec.feed(head, nullptr, &pic);
        ASSERT_TRUE(pic);
        std::vector<uint8_t> ref[3];
        for (int c = 0; c < 3; c++) {
            const int w = c ? W / 2 : W, h = c ? H / 2 : H;
            for (int y = 0; y < h; y++) ref[c].insert(ref[c].end(), pic->plane[c] + y * pic->stride[c], pic->plane[c] + y * pic->stride[c] + w);
        }
        ASSERT_NE(*std::min_element(ref[0].begin(), ref[0].end()), *std::max_element(ref[0].begin(), ref[0].end()));
        ASSERT_NE(ref[0][0], ref[0][(size_t)(W * H - 1)]);
        SliceFields p;
        p.type = 5;
        p.idr = 0;
        p.frame_num = 1;
        p.mbs = i.mbs;
        p.deblock_idc = 1;
        p.first_vector = true;
        p.mvd[0] = v[0];
        p.mvd[1] = v[1];
        pic = nullptr;
        auto r = dec.feed(make_slice(p), nullptr, &pic);
        ASSERT_EQ(0, r.back());
        ASSERT_TRUE(pic);
        const bool integer = v[0] % 8 == 0 && v[1] % 8 == 0;
        for (int c = 0; c < 3; c++) {
            const int w = c ? W / 2 : W, h = c ? H / 2 : H, n = c ? 8 : 16, s = c ? 3 : 2;
            for (int y = 0; y < n; y++)
                for (int x = 0; x < n; x++) {
                    int expect;
                    if (integer) {
                        const int sx = std::min(w - 1, std::max(0, x + (v[0] >> s)));
                        const int sy = std::min(h - 1, std::max(0, y + (v[1] >> s)));
                        expect = ref[c][(size_t)(sy * w + sx)];
                    } else {
                        // Fractional and far in both directions: every sample is the corner sample.
                        expect = ref[c][v[0] < 0 ? 0 : (size_t)((h - 1) * w + w - 1)];
                    }
                    ASSERT_EQ(expect, pic->plane[c][y * pic->stride[c] + x]) << "plane " << c << " at " << x << "," << y;
                }
        }
    }
}

}  // namespace
