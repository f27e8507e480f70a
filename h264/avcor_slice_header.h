// Slice header (ITU-T H.264 clause 7.3.3), read in four steps around the sequence activation.
#pragma once
#include <stdint.h>
#include "avcor_bitreader.h"
#include "avcor_params_sets.h"

// The numbers equal the coded slice_type after folding. B keeps its place although the reader
// refuses it, so that the later values still match the stream.
enum { AVCOR_SLICE_P = 0, AVCOR_SLICE_B = 1, AVCOR_SLICE_I = 2, AVCOR_SLICE_SP = 3, AVCOR_SLICE_SI = 4 };
// The reordering reader limits its count by num_ref_idx_l0_active, not by AVCOR_MAX_REORDER, so
// AVCOR_MAX_REFS must not grow beyond this array size.
enum { AVCOR_MAX_REORDER = 33, AVCOR_MAX_MMCO = 66 };

typedef struct avcor_slice_header {
    // Both pointers refer into the caller's slot arrays, so the header is usable only while those
    // slots stay alive and unchanged.
    const avcor_sps* sps;
    const avcor_pps* pps;
    int32_t slice_type;        // 0-4 (coded 5-9 folded)
    int32_t first_mb_in_slice;
    int32_t pic_parameter_set_id;
    int32_t frame_num;
    int32_t field_pic_flag, bottom_field_flag;
    int32_t idr_pic_id;
    int32_t pic_order_cnt_lsb, delta_pic_order_cnt_bottom, delta_pic_order_cnt[2];
    int32_t redundant_pic_cnt;
    int32_t direct_spatial_mv_pred_flag;
    int32_t num_ref_idx_active_override_flag;
    // Real counts, not the coded minus-one form.
    int32_t num_ref_idx_l0_active, num_ref_idx_l1_active;
    int32_t ref_pic_list_reordering_flag_l0, ref_pic_list_reordering_flag_l1;
    int32_t reorder_count;                        // entries before the closing idc 3
    int32_t reorder[AVCOR_MAX_REORDER][2];        // {reordering_of_pic_nums_idc, value}
    int32_t no_output_of_prior_pics_flag, long_term_reference_flag;
    int32_t adaptive_ref_pic_marking_mode_flag;
    int32_t mmco_count;                           // entries before the closing operation 0
    int32_t mmco[AVCOR_MAX_MMCO][3];              // {operation, value, long_term_frame_idx for operation 3}
    int32_t cabac_init_idc;
    int32_t slice_qp_delta;
    int32_t sp_for_switch_flag, slice_qs_delta;
    int32_t disable_deblocking_filter_idc;
    int32_t slice_alpha_c0_offset_div2, slice_beta_offset_div2;
    // Between 0 and 51 once the last stage has succeeded.
    int32_t slice_qp;                             // pic_init_qp + slice_qp_delta
} avcor_slice_header;

int avcor_slice_header_read(avcor_bitreader* br, avcor_slice_header* h, const avcor_sps* sps_slots,
                            const avcor_pps* pps_slots, int is_idr);
int avcor_ref_pic_list_reordering_read(avcor_bitreader* br, avcor_slice_header* h);
int avcor_dec_ref_pic_marking_read(avcor_bitreader* br, avcor_slice_header* h, int nal_unit_type);
// Reads h->pps and h->slice_type, so it needs a header that avcor_slice_header_read has accepted.
int avcor_slice_header_read_qp_deblock(avcor_bitreader* br, avcor_slice_header* h);
