/*
 * Builds small H.264 units bit by bit from field structs. BitWriter collects one bit per element
 * in syntax order, and nal() packs them into bytes behind a start code. make_sps, make_pps and
 * make_slice return one unit each, and append joins units into a stream. The slice writer does not
 * see the parameter sets, so the caller must choose slice fields that agree with them.
 */
#include "h264_stream_builder.h"
#include <stddef.h>

void BitWriter::u(int n, uint32_t v)
{
    for (int i = n - 1; i >= 0; i--) bits.push_back((v >> i) & 1);
}

// Exp-Golomb: n zeros, then the n + 1 bits of v + 1. For v = 3, x is 4 and n is 2, giving 00100.
// The 64-bit x keeps the largest v from wrapping to 0.
void BitWriter::ue(uint32_t v)
{
    uint64_t x = (uint64_t)v + 1;
    int n = 0;
    while ((x >> n) > 1) n++;
    u(n, 0);
    for (int i = n; i >= 0; i--) bits.push_back((x >> i) & 1);
}

void BitWriter::se(int32_t v) { ue(v > 0 ? 2u * (uint32_t)v - 1 : 2u * (uint32_t)(-(int64_t)v)); }

std::vector<uint8_t> BitWriter::nal(int ref_idc, int type, bool trailing) const
{
    std::vector<uint8_t> b = bits;
    if (trailing) {
        b.push_back(1);
        while (b.size() % 8) b.push_back(0);
    } else {
        while (b.size() % 8) b.push_back(0);
    }
    std::vector<uint8_t> out = {0, 0, 0, 1, (uint8_t)(ref_idc << 5 | type)};
    int zeros = 0;
    for (size_t i = 0; i < b.size(); i += 8) {
        uint8_t v = 0;
        for (int k = 0; k < 8; k++) v = (uint8_t)(v << 1 | b[i + k]);
        // After two zero bytes a value of 0 to 3 could pass for a start code, so 00 00 01 is
        // written as 00 00 03 01.
        if (zeros >= 2 && v <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(v);
        zeros = v ? 0 : zeros + 1;
    }
    return out;
}

namespace {

// Each list present and flat (first delta 8 reaches 16, then no change) or each left out.
void write_scaling_lists(BitWriter* w, int count, bool present)
{
    for (int i = 0; i < count; i++) {
        w->u(1, present);
        if (!present) continue;
        w->se(8);
        // Lists 0 to 5 have 16 entries and later ones 64; the first delta is already written.
        for (int j = 1; j < (i < 6 ? 16 : 64); j++) w->se(0);
    }
}

}  // namespace

std::vector<uint8_t> make_sps(const SpsFields& f)
{
    BitWriter w;
    w.u(8, (uint32_t)f.profile);
    w.u(8, 0);
    w.u(8, 30);
    w.ue((uint32_t)f.id);
    if (f.profile == 100) {
        w.ue((uint32_t)f.chroma_format_idc);
        w.ue(0);
        w.ue(0);
        w.u(1, 0);
        w.u(1, f.flat_matrix);
        if (f.flat_matrix) write_scaling_lists(&w, 8, true);
    }
    w.ue((uint32_t)f.log2_max_frame_num_minus4);
    // Type 2 derives picture order from frame_num, which is why make_slice writes no order count.
    w.ue(2);  // pic_order_cnt_type
    w.ue((uint32_t)f.num_ref_frames);
    w.u(1, 0);
    w.ue(f.width_mbs_minus1);
    w.ue(f.height_mbs_minus1);
    w.u(1, (uint32_t)f.frame_mbs_only);
    if (!f.frame_mbs_only) w.u(1, 0);
    w.u(1, 1);  // direct_8x8_inference_flag
    w.u(1, 0);  // frame_cropping_flag
    w.u(1, 0);  // vui_parameters_present_flag
    return w.nal(3, 7, !f.cut_before_vui);
}

std::vector<uint8_t> make_pps(const PpsFields& f)
{
    BitWriter w;
    w.ue((uint32_t)f.id);
    w.ue((uint32_t)f.sps_id);
    w.u(1, (uint32_t)f.cabac);
    w.u(1, 0);
    w.ue((uint32_t)f.slice_groups_minus1);
    if (f.slice_groups_minus1) {
        w.ue((uint32_t)f.map_type);
        // Eight ids are written whatever map6_count_minus1 says, each 1 bit wide, the width for
        // two slice groups.
        if (f.map_type == 6) {
            w.ue(f.map6_count_minus1);
            for (int i = 0; i < 8; i++) w.u(1, 0);
        }
    }
    w.ue((uint32_t)f.num_ref_idx_minus1);
    w.ue(0);
    w.u(1, (uint32_t)f.weighted);
    w.u(2, 0);
    w.se(f.init_qp_minus26);
    w.se(0);
    w.se(f.chroma_qp_offset);
    w.u(1, (uint32_t)f.deblock_ctrl);
    w.u(1, 0);
    w.u(1, (uint32_t)f.redundant_pic_cnt_present);
    // A negative matrix ends the unit without the extension, 1 writes flat lists, and other values
    // mark each list as left out.
    if (f.matrix >= 0) {
        w.u(1, 0);  // transform_8x8_mode_flag
        w.u(1, 1);
        write_scaling_lists(&w, 6, f.matrix == 1);
        w.se(f.chroma_qp_offset);
    }
    return w.nal(3, 8);
}

std::vector<uint8_t> make_slice(const SliceFields& f)
{
    BitWriter w;
    w.ue(f.first_mb);
    w.ue((uint32_t)f.type);
    w.ue((uint32_t)f.pps_id);
    // Four bits match only an SPS whose log2_max_frame_num_minus4 is 0.
    w.u(4, (uint32_t)f.frame_num);
    if (f.idr) w.ue(0);
    if (f.redundant_pic_cnt >= 0) w.ue((uint32_t)f.redundant_pic_cnt);
    const int t = f.type % 5;
    if (t == 0 || t == 1) {
        w.u(1, 0);  // num_ref_idx_active_override_flag
        w.u(1, 0);  // ref_pic_list_reordering_flag_l0
    }
    if (f.ref_idc) {
        if (f.idr) w.u(2, 0);
        else w.u(1, 0);
    }
    w.se(f.qp_delta);
    if (f.deblock_idc >= 0) {
        w.ue((uint32_t)f.deblock_idc);
        if (f.deblock_idc != 1) {
            w.se(0);
            w.se(0);
        }
    }
    // One coded macroblock, then a skip run over the other mbs - 1, so mbs must be above 1.
    if (t == 0 && f.first_vector) {
        w.ue(0);        // mb_skip_run
        w.ue(0);        // P_L0 16x16 (one reference: no ref_idx)
        w.se(f.mvd[0]);
        w.se(f.mvd[1]);
        w.ue(0);        // coded_block_pattern 0
        w.ue((uint32_t)f.mbs - 1);
    } else if (t == 0) {
        w.ue((uint32_t)f.mbs);  // mb_skip_run over the coded area
    } else {
        for (int i = 0; i < f.mbs; i++) {
            const int dc = i < (int)f.dc.size() ? f.dc[i] : 0;
            w.ue(3);     // I_16x16, DC prediction, no coded blocks
            w.ue(0);     // intra_chroma_pred_mode DC
            w.se(0);     // mb_qp_delta
            if (!dc) {
                w.u(1, 1);  // luma DC coeff_token: TotalCoeff 0
            } else {
                w.u(2, 1);  // TotalCoeff 1, TrailingOnes 1 (nC 0)
                w.u(1, dc < 0);
                // The size of dc picks the coefficient's place, not its level: -2 writes 01, sign
                // 1, then 011 for one zero before it. Sizes above 3 are written like 3.
                const int pos = (dc < 0 ? -dc : dc) - 1;  // total_zeros 0, 1 or 2
                if (pos == 0) w.u(1, 1);
                else w.u(3, pos == 1 ? 3 : 2);
            }
        }
    }
    return w.nal(f.ref_idc, f.idr ? 5 : 1);
}

void append(std::vector<uint8_t>* stream, const std::vector<uint8_t>& unit) { stream->insert(stream->end(), unit.begin(), unit.end()); }
