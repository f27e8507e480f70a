/*
 * Parses sequence and picture parameter sets into a local record, checks ranges as the fields
 * arrive, and then decides whether the decoder can handle the result. A record that passes is
 * copied to the slot of its own id, while a well-formed but unsupported one sets that slot's id to
 * -1. Scaling matrices are not kept: parsing reduces them to flags saying whether every list is
 * flat. A picture set needs the sequence set it names to settle that question, so it looks in the
 * sequence slots, and the answer holds for the set found there at that moment.
 */
#include "avcor_params_sets.h"
#include <string.h>

const uint8_t avcor_flat_scaling_list[64] = {
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

namespace {

// One scaling_list(): returns 1 when the list came out flat (all 16), 0 otherwise.
int read_scaling_list(avcor_bitreader* br, int size)
{
    // Entries are coded as differences from the one before, starting from 8. Once next is 0, no
    // more codes are read and the last value repeats: deltas 8 and -16 give 16, then 0, so the
    // whole list is 16 and flat after two codes.
    int last = 8, next = 8, flat = 1;
    for (int j = 0; j < size; j++) {
        if (next != 0) {
            int32_t delta = avcor_bs_read_se(br);
            if (delta < -128 || delta > 127) return 0;
            next = (last + delta + 256) % 256;
            // A zero at the first entry also ends the list's syntax, so returning here leaves the
            // reader at the next list.
            if (j == 0 && next == 0) return 0;  // default matrix: not flat
        }
        int v = next == 0 ? last : next;
        if (v != 16) flat = 0;
        last = v;
    }
    return flat;
}

// Scaling matrices of an SPS or a PPS; a list left out falls back to the default list (rule A) or, for
// a PPS under an SPS with a matrix, to the sequence's list, which is flat in every accepted SPS (rule B).
// Sets *flat_a and *flat_b to 1 when every resulting list is flat under that rule.
void read_scaling_matrices(avcor_bitreader* br, int count, int* flat_a, int* flat_b)
{
    int list_flat_a[12], list_flat_b[12];
    *flat_a = *flat_b = 1;
    for (int i = 0; i < count; i++) {
        if (avcor_bs_read1(br)) {
            // The first six lists are 4x4 with 16 entries, the later ones 8x8 with 64.
            list_flat_a[i] = list_flat_b[i] = read_scaling_list(br, i < 6 ? 16 : 64);
        } else if (i == 0 || i == 3 || i >= 6) {
            // Lists 0 and 3 head the intra and inter groups of 4x4 lists and have no earlier list
            // to copy. Left out, they are not flat under rule A, whose default lists are not, and
            // flat under rule B.
            list_flat_a[i] = 0;
            list_flat_b[i] = 1;
        } else {
            // Other 4x4 lists repeat the one before. If list 0 was sent flat and list 1 is left
            // out, list 1 is flat under both rules.
            list_flat_a[i] = list_flat_a[i - 1];
            list_flat_b[i] = list_flat_b[i - 1];
        }
        *flat_a &= list_flat_a[i];
        *flat_b &= list_flat_b[i];
    }
}

// Profiles whose sequence set carries the chroma format, bit depths and scaling matrices. A wrong
// answer here would shift every field read after them.
bool high_profile(int profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
        return true;
    default:
        return false;
    }
}

}  // namespace

int avcor_sps_read(avcor_bitreader* br, avcor_sps* slots, int* width, int* height, int max_width, int max_height)
{
    avcor_sps s;
    memset(&s, 0, sizeof s);
    s.profile_idc = (int32_t)avcor_bs_read(br, 8);
    s.constraint_set0_flag = (int32_t)avcor_bs_read1(br);
    s.constraint_set1_flag = (int32_t)avcor_bs_read1(br);
    s.constraint_set2_flag = (int32_t)avcor_bs_read1(br);
    avcor_bs_read(br, 5);
    s.level_idc = (int32_t)avcor_bs_read(br, 8);
    uint32_t id = avcor_bs_read_ue(br);
    // Reads past the end yield zeros, so an id of 0 from exhausted data would look valid without
    // the end check.
    if (avcor_bs_at_end(br) || id >= AVCOR_MAX_SPS) return -1;
    s.id = (int32_t)id;
    // Values that hold for profiles without these fields: 4:2:0, 8 bits, flat scaling.
    s.chroma_format_idc = 1;
    s.bit_depth_luma = s.bit_depth_chroma = 8;
    s.scaling_flat = 1;
    if (high_profile(s.profile_idc)) {
        uint32_t cf = avcor_bs_read_ue(br);
        if (cf > 3) return -1;
        s.chroma_format_idc = (int32_t)cf;
        if (cf == 3) avcor_bs_read1(br);  // separate_colour_plane_flag
        uint32_t bdl = avcor_bs_read_ue(br), bdc = avcor_bs_read_ue(br);
        if (bdl > 6 || bdc > 6) return -1;
        s.bit_depth_luma = (int32_t)bdl + 8;
        s.bit_depth_chroma = (int32_t)bdc + 8;
        s.qpprime_y_zero_transform_bypass_flag = (int32_t)avcor_bs_read1(br);
        s.seq_scaling_matrix_present_flag = (int32_t)avcor_bs_read1(br);
        if (s.seq_scaling_matrix_present_flag) {
            // Rule B has no meaning for a sequence set, which has nothing above it to fall back
            // to, so this result is dropped.
            int flat_b;
            read_scaling_matrices(br, cf == 3 ? 12 : 8, &s.scaling_flat, &flat_b);
        }
    }
    uint32_t v = avcor_bs_read_ue(br);
    if (v > 12) return -1;
    s.log2_max_frame_num = (int32_t)v + 4;
    v = avcor_bs_read_ue(br);
    if (v > 2) return -1;
    s.pic_order_cnt_type = (int32_t)v;
    if (v == 0) {
        v = avcor_bs_read_ue(br);
        if (v > 12) return -1;
        s.log2_max_pic_order_cnt_lsb = (int32_t)v + 4;
    } else if (v == 1) {
        s.delta_pic_order_always_zero_flag = (int32_t)avcor_bs_read1(br);
        s.offset_for_non_ref_pic = avcor_bs_read_se(br);
        s.offset_for_top_to_bottom_field = avcor_bs_read_se(br);
        v = avcor_bs_read_ue(br);
        // Bounds the loop below to 255 entries of the 256 in offset_for_ref_frame.
        if (v > 255) return -1;
        s.num_ref_frames_in_pic_order_cnt_cycle = (int32_t)v;
        for (uint32_t i = 0; i < v; i++) s.offset_for_ref_frame[i] = avcor_bs_read_se(br);
    }
    v = avcor_bs_read_ue(br);
    if (v > AVCOR_MAX_REFS) return -1;
    s.num_ref_frames = (int32_t)v;
    s.gaps_in_frame_num_value_allowed_flag = (int32_t)avcor_bs_read1(br);
    uint32_t wm1 = avcor_bs_read_ue(br), hm1 = avcor_bs_read_ue(br);
    // With at most 65536 macroblocks each way, the sizes times 16 stay at or below 1048576 and
    // cannot overflow.
    if (wm1 >= 0x10000u || hm1 >= 0x10000u) return -1;
    s.width_mbs = (int32_t)wm1 + 1;
    s.height_map_units = (int32_t)hm1 + 1;
    // Either pointer may be null. The sizes are written before the last checks, so they can be set
    // even when the result is -1.
    if (width) *width = 16 * s.width_mbs;
    if (height) *height = 16 * s.height_map_units;
    s.frame_mbs_only_flag = (int32_t)avcor_bs_read1(br);
    if (!s.frame_mbs_only_flag) s.mb_adaptive_frame_field_flag = (int32_t)avcor_bs_read1(br);
    s.direct_8x8_inference_flag = (int32_t)avcor_bs_read1(br);
    s.frame_cropping_flag = (int32_t)avcor_bs_read1(br);
    if (s.frame_cropping_flag) {
        s.crop_left = (int32_t)(avcor_bs_read_ue(br) & 0xffff);
        s.crop_right = (int32_t)(avcor_bs_read_ue(br) & 0xffff);
        s.crop_top = (int32_t)(avcor_bs_read_ue(br) & 0xffff);
        s.crop_bottom = (int32_t)(avcor_bs_read_ue(br) & 0xffff);
    }
    s.vui_parameters_present_flag = (int32_t)avcor_bs_read1(br);
    // A set cut before its rbsp_stop_one_bit has read its last fields from zeros.
    if (avcor_bs_at_end(br) || avcor_bs_pos(br) > br->stop_bit) return -1;
    // Valid set: it replaces the slot, but one that the decoder cannot decode leaves the slot unused so that
    // its slices are refused rather than decoded against an older set.
    bool supported = s.chroma_format_idc == 1 && s.bit_depth_luma == 8 && s.bit_depth_chroma == 8 &&
                     !s.qpprime_y_zero_transform_bypass_flag && s.scaling_flat && s.frame_mbs_only_flag &&
                     (uint32_t)s.width_mbs * 16u <= (uint32_t)max_width &&
                     (uint32_t)s.height_map_units * 16u <= (uint32_t)max_height;
    if (!supported) {
        slots[s.id].id = -1;
        return -1;
    }
    slots[s.id] = s;
    return s.id;
}

int avcor_pps_scaling_flat(const avcor_pps* pps, const avcor_sps* sps)
{
    // Lists left out of the picture set fall back to the sequence's lists if it has a matrix, and
    // to the default lists if not. Each case was worked out during parsing.
    return sps->seq_scaling_matrix_present_flag ? pps->scaling_flat : pps->scaling_flat_without_sps_matrix;
}

int avcor_pps_read(avcor_bitreader* br, avcor_pps* slots, const avcor_sps* sps_slots)
{
    avcor_pps p;
    memset(&p, 0, sizeof p);
    uint32_t id = avcor_bs_read_ue(br);
    if (avcor_bs_at_end(br) || id >= AVCOR_MAX_PPS) return -1;
    p.id = (int32_t)id;
    uint32_t v = avcor_bs_read_ue(br);
    if (v >= AVCOR_MAX_SPS) return -1;
    p.seq_parameter_set_id = (int32_t)v;
    p.entropy_coding_mode_flag = (int32_t)avcor_bs_read1(br);
    p.pic_order_present_flag = (int32_t)avcor_bs_read1(br);
    v = avcor_bs_read_ue(br);
    if (v >= 8) return -1;  // at most 8 slice groups
    p.num_slice_groups = (int32_t)v + 1;
    // Several slice groups are refused at the end, yet their syntax is parsed in full so that the
    // later fields are read from the right place and the set can be told from a broken one.
    if (p.num_slice_groups > 1) {
        v = avcor_bs_read_ue(br);
        if (v > 6) return -1;
        p.slice_group_map_type = (int32_t)v;
        if (v == 0) {
            for (int i = 0; i < p.num_slice_groups; i++) p.run_length_minus1[i] = (int32_t)avcor_bs_read_ue(br);
        } else if (v == 2) {
            for (int i = 0; i < p.num_slice_groups - 1; i++) {
                p.top_left[i] = (int32_t)avcor_bs_read_ue(br);
                p.bottom_right[i] = (int32_t)avcor_bs_read_ue(br);
            }
        } else if (v >= 3 && v <= 5) {
            p.slice_group_change_direction_flag = (int32_t)avcor_bs_read1(br);
            p.slice_group_change_rate = (int32_t)(avcor_bs_read_ue(br) & 0xffffff) + 1;
        } else if (v == 6) {
            // bits is the width of one group id: 5 groups need 3. It is at least 1 here, as there
            // are two groups or more, so the division is defined. With 30 bits left and 3 per id,
            // n may be at most 9, which is 10 ids.
            uint32_t n = avcor_bs_read_ue(br);
            int bits = 0;
            while ((1 << bits) < p.num_slice_groups) bits++;
            // Each id takes at least one bit: a count beyond the data left cannot be genuine.
            if (n >= avcor_bs_left(br) / (uint32_t)bits) return -1;
            p.pic_size_in_map_units = (int32_t)n + 1;
            avcor_bs_skip(br, (uint32_t)p.pic_size_in_map_units * (uint32_t)bits);
        }
    }
    uint32_t l0 = avcor_bs_read_ue(br), l1 = avcor_bs_read_ue(br);
    if (l0 > 31 || l1 > 31) return -1;
    p.num_ref_idx_l0_active = (int32_t)l0 + 1;
    p.num_ref_idx_l1_active = (int32_t)l1 + 1;
    p.weighted_pred_flag = (int32_t)avcor_bs_read1(br);
    p.weighted_bipred_idc = (int32_t)avcor_bs_read(br, 2);
    int32_t qp = avcor_bs_read_se(br), qs = avcor_bs_read_se(br), cqo = avcor_bs_read_se(br);
    if (qp < -26 || qp > 25 || qs < -26 || qs > 25 || cqo < -12 || cqo > 12) return -1;
    // Stored as a full QP: the coded range of -26 to 25 becomes 0 to 51.
    p.pic_init_qp = qp + 26;
    p.pic_init_qs = qs + 26;
    p.chroma_qp_index_offset = cqo;
    p.second_chroma_qp_index_offset = cqo;
    p.deblocking_filter_control_present_flag = (int32_t)avcor_bs_read1(br);
    p.constrained_intra_pred_flag = (int32_t)avcor_bs_read1(br);
    p.redundant_pic_cnt_present_flag = (int32_t)avcor_bs_read1(br);
    if (avcor_bs_at_end(br) || avcor_bs_pos(br) > br->stop_bit) return -1;
    // Stands when the optional tail is absent, since a picture set without a matrix adds no list
    // of its own.
    p.scaling_flat = p.scaling_flat_without_sps_matrix = 1;
    if (avcor_bs_more_rbsp_data(br)) {
        p.transform_8x8_mode_flag = (int32_t)avcor_bs_read1(br);
        p.pic_scaling_matrix_present_flag = (int32_t)avcor_bs_read1(br);
        // The two outputs are passed crosswise on purpose: rule A is the case without a sequence
        // matrix, rule B the case with one.
        if (p.pic_scaling_matrix_present_flag)
            read_scaling_matrices(br, 6 + 2 * p.transform_8x8_mode_flag, &p.scaling_flat_without_sps_matrix,
                                  &p.scaling_flat);
        int32_t c2 = avcor_bs_read_se(br);
        if (c2 < -12 || c2 > 12) return -1;
        p.second_chroma_qp_index_offset = c2;
        if (avcor_bs_pos(br) > br->stop_bit) return -1;
    }
    // Pointers to the shared constant table, so copying the record into its slot is enough and
    // nothing is freed.
    for (int i = 0; i < 6; i++) p.scaling_list[i] = avcor_flat_scaling_list;
    // The SPS in its slot now decides the fall-back; slices check again against the one they activate.
    const avcor_sps* sps = &sps_slots[p.seq_parameter_set_id];
    // If the sequence slot is unused, the set is judged as if a sequence matrix existed, the more
    // lenient of the two answers.
    const int flat = sps->id >= 0 ? avcor_pps_scaling_flat(&p, sps) : p.scaling_flat;
    bool supported = p.num_slice_groups == 1 && !p.transform_8x8_mode_flag && flat &&
                     p.second_chroma_qp_index_offset == p.chroma_qp_index_offset;
    if (!supported) {
        slots[p.id].id = -1;
        return -1;
    }
    slots[p.id] = p;
    return p.id;
}
