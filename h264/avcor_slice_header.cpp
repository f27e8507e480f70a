/*
 * Parses an H.264 slice header in stages from one bit reader, returning 0 on success and -1 for
 * input that is malformed or uses a feature the decoder does not take. The first stage clears the
 * header and resolves its parameter sets; the later ones rely on the slice type, reference count
 * and PPS pointer it stored. Each stage starts at the bit where the previous one stopped, so they
 * must run in bitstream order: reordering, then marking where the picture has it, then QP and
 * deblocking. After a failure the header may be partly filled.
 */
#include "avcor_slice_header.h"
#include <string.h>

int avcor_slice_header_read(avcor_bitreader* br, avcor_slice_header* h, const avcor_sps* sps_slots,
                            const avcor_pps* pps_slots, int is_idr)
{
    // Syntax elements that are absent from the stream keep this zero, so the optional branches
    // below need no else part.
    memset(h, 0, sizeof *h);
    uint32_t first_mb = avcor_bs_read_ue(br);
    uint32_t type = avcor_bs_read_ue(br);
    if (type > 9) return -1;
    if (type >= 5) type -= 5;
    if (type == AVCOR_SLICE_B) return -1;
    h->slice_type = (int32_t)type;
    uint32_t pps_id = avcor_bs_read_ue(br);
    if (avcor_bs_at_end(br) || pps_id >= AVCOR_MAX_PPS) return -1;
    const avcor_pps* pps = &pps_slots[pps_id];
    // A negative id marks a slot that cannot be used; the same test guards the SPS slot below.
    if (pps->id < 0) return -1;
    const avcor_sps* sps = &sps_slots[pps->seq_parameter_set_id];
    if (sps->id < 0 || !avcor_pps_scaling_flat(pps, sps)) return -1;
    // Compared unsigned before the cast to int32_t: with 120 by 68 map units, 8159 is the last
    // value accepted.
    if (first_mb >= (uint32_t)sps->width_mbs * (uint32_t)sps->height_map_units) return -1;
    h->first_mb_in_slice = (int32_t)first_mb;
    h->pic_parameter_set_id = (int32_t)pps_id;
    // These point into the caller's slot arrays, so the slots must stay in place and unchanged
    // while the header is in use.
    h->pps = pps;
    h->sps = sps;
    if (is_idr && type != AVCOR_SLICE_I && type != AVCOR_SLICE_SI) return -1;
    // The field's width comes from the SPS, which is why both parameter sets are resolved first.
    h->frame_num = (int32_t)avcor_bs_read(br, sps->log2_max_frame_num);
    if (!sps->frame_mbs_only_flag) {
        h->field_pic_flag = (int32_t)avcor_bs_read1(br);
        if (h->field_pic_flag) h->bottom_field_flag = (int32_t)avcor_bs_read1(br);
    }
    if (h->field_pic_flag) return -1;
    if (is_idr) {
        uint32_t v = avcor_bs_read_ue(br);
        if (v > 65535) return -1;
        h->idr_pic_id = (int32_t)v;
    }
    if (sps->pic_order_cnt_type == 0) {
        h->pic_order_cnt_lsb = (int32_t)avcor_bs_read(br, sps->log2_max_pic_order_cnt_lsb);
        if (pps->pic_order_present_flag && !h->field_pic_flag) h->delta_pic_order_cnt_bottom = avcor_bs_read_se(br);
    } else if (sps->pic_order_cnt_type == 1 && !sps->delta_pic_order_always_zero_flag) {
        h->delta_pic_order_cnt[0] = avcor_bs_read_se(br);
        if (pps->pic_order_present_flag && !h->field_pic_flag) h->delta_pic_order_cnt[1] = avcor_bs_read_se(br);
    }
    if (pps->redundant_pic_cnt_present_flag) {
        uint32_t v = avcor_bs_read_ue(br);
        if (v > 127) return -1;
        h->redundant_pic_cnt = (int32_t)v;
    }
    h->num_ref_idx_l0_active = pps->num_ref_idx_l0_active;
    h->num_ref_idx_l1_active = pps->num_ref_idx_l1_active;
    if (type == AVCOR_SLICE_P || type == AVCOR_SLICE_SP) {
        h->num_ref_idx_active_override_flag = (int32_t)avcor_bs_read1(br);
        if (h->num_ref_idx_active_override_flag) {
            uint32_t v = avcor_bs_read_ue(br);
            if (v >= AVCOR_MAX_REFS) return -1;
            h->num_ref_idx_l0_active = (int32_t)v + 1;
        }
        // Also covers the PPS default when no override was sent.
        if (h->num_ref_idx_l0_active > AVCOR_MAX_REFS) return -1;
        // A weight table would follow the reordering commands, and no stage reads one; accepting
        // the flag would misalign everything after it.
        if (pps->weighted_pred_flag) return -1;
    }
    return avcor_bs_at_end(br) ? -1 : 0;
}

int avcor_ref_pic_list_reordering_read(avcor_bitreader* br, avcor_slice_header* h)
{
    h->reorder_count = 0;
    if (h->slice_type == AVCOR_SLICE_I || h->slice_type == AVCOR_SLICE_SI) return 0;
    h->ref_pic_list_reordering_flag_l0 = (int32_t)avcor_bs_read1(br);
    if (!h->ref_pic_list_reordering_flag_l0) return 0;
    for (;;) {
        if (avcor_bs_at_end(br)) return -1;
        uint32_t idc = avcor_bs_read_ue(br);
        if (idc == 3) break;
        if (idc > 3) return -1;
        uint32_t v = avcor_bs_read_ue(br);
        // Every command fills one list position: more commands than positions is not a valid list.
        if (h->reorder_count >= h->num_ref_idx_l0_active) return -1;
        // Picture number differences (idc 0 and 1) must be below 131072, long-term picture numbers
        // (idc 2) below 32.
        if (idc < 2 ? v >= (1u << 17) : v >= 32) return -1;
        h->reorder[h->reorder_count][0] = (int32_t)idc;
        h->reorder[h->reorder_count][1] = (int32_t)v;
        h->reorder_count++;
    }
    return 0;
}

int avcor_dec_ref_pic_marking_read(avcor_bitreader* br, avcor_slice_header* h, int nal_unit_type)
{
    h->mmco_count = 0;
    if (nal_unit_type == 5) {
        h->no_output_of_prior_pics_flag = (int32_t)avcor_bs_read1(br);
        h->long_term_reference_flag = (int32_t)avcor_bs_read1(br);
        return 0;
    }
    h->adaptive_ref_pic_marking_mode_flag = (int32_t)avcor_bs_read1(br);
    if (!h->adaptive_ref_pic_marking_mode_flag) return 0;
    for (;;) {
        uint32_t op = avcor_bs_read_ue(br);
        if (op == 0) return 0;
        if (op > 6) return -1;
        if (h->mmco_count >= AVCOR_MAX_MMCO) return -1;
        // An entry holds the operation and up to two operands. It is counted before its operands
        // are checked, and unused operands stay zero, as both do for operation 5.
        int32_t* e = h->mmco[h->mmco_count++];
        e[0] = (int32_t)op;
        e[1] = 0;
        e[2] = 0;
        uint32_t v = 0;
        if (op == 1 || op == 3) {
            v = avcor_bs_read_ue(br);
            if (v >= (1u << 17)) return -1;
            e[1] = (int32_t)v;
        }
        if (op == 2) {
            v = avcor_bs_read_ue(br);
            if (v >= 32) return -1;
            e[1] = (int32_t)v;
        }
        if (op == 3 || op == 6) {
            v = avcor_bs_read_ue(br);
            if (v >= 32) return -1;
            // Operation 3 already holds its picture number difference in e[1], so its long-term
            // index goes to e[2]; operation 6 has only the index, in e[1].
            e[op == 3 ? 2 : 1] = (int32_t)v;
        }
        if (op == 4) {
            v = avcor_bs_read_ue(br);
            // 32 is allowed here because the operand is a maximum index plus one, with 0 meaning
            // no long-term indices.
            if (v > 32) return -1;
            e[1] = (int32_t)v;
        }
        if (avcor_bs_at_end(br)) return -1;
    }
}

int avcor_slice_header_read_qp_deblock(avcor_bitreader* br, avcor_slice_header* h)
{
    const avcor_pps* pps = h->pps;
    bool intra = h->slice_type == AVCOR_SLICE_I || h->slice_type == AVCOR_SLICE_SI;
    if (pps->entropy_coding_mode_flag && !intra) {
        uint32_t v = avcor_bs_read_ue(br);
        if (v > 2) return -1;
        h->cabac_init_idc = (int32_t)v;
    }
    int32_t d = avcor_bs_read_se(br);
    if (d < -51 || d > 51) return -1;
    h->slice_qp_delta = d;
    h->slice_qp = pps->pic_init_qp + d;
    // The delta can be in range while the sum is not: an initial QP of 26 with delta -30 gives -4
    // and is rejected.
    if (h->slice_qp < 0 || h->slice_qp > 51) return -1;
    if (h->slice_type == AVCOR_SLICE_SP) h->sp_for_switch_flag = (int32_t)avcor_bs_read1(br);
    if (h->slice_type == AVCOR_SLICE_SP || h->slice_type == AVCOR_SLICE_SI) {
        int32_t qs = avcor_bs_read_se(br);
        if (qs < -51 || qs > 51) return -1;
        h->slice_qs_delta = qs;
    }
    if (pps->deblocking_filter_control_present_flag) {
        uint32_t idc = avcor_bs_read_ue(br);
        if (idc > 2) return -1;
        h->disable_deblocking_filter_idc = (int32_t)idc;
        if (idc != 1) {
            // Separate declarators are evaluated left to right, so alpha is read before beta; as
            // arguments of one call the order would not be guaranteed.
            int32_t a = avcor_bs_read_se(br), b = avcor_bs_read_se(br);
            if (a < -6 || a > 6 || b < -6 || b > 6) return -1;
            h->slice_alpha_c0_offset_div2 = a;
            h->slice_beta_offset_div2 = b;
        }
    }
    // Map types 3 to 5 add another slice header field at this point, which is not parsed, so such
    // streams are refused.
    if (pps->num_slice_groups > 1 && pps->slice_group_map_type >= 3 && pps->slice_group_map_type <= 5) return -1;
    return 0;
}
