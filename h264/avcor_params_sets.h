// Sequence and picture parameter sets (ITU-T H.264 clauses 7.3.2.1 and 7.3.2.2).
#pragma once
#include <stdint.h>
#include "avcor_bitreader.h"

enum { AVCOR_MAX_SPS = 32, AVCOR_MAX_PPS = 256, AVCOR_MAX_REFS = 16 };

typedef struct avcor_sps {
    int32_t id;  // -1 while the slot is unused
    int32_t profile_idc, level_idc;
    int32_t constraint_set0_flag, constraint_set1_flag, constraint_set2_flag;
    int32_t chroma_format_idc, bit_depth_luma, bit_depth_chroma;
    int32_t qpprime_y_zero_transform_bypass_flag, seq_scaling_matrix_present_flag, scaling_flat;
    int32_t log2_max_frame_num;
    int32_t pic_order_cnt_type;
    int32_t log2_max_pic_order_cnt_lsb;
    int32_t delta_pic_order_always_zero_flag, offset_for_non_ref_pic, offset_for_top_to_bottom_field;
    int32_t num_ref_frames_in_pic_order_cnt_cycle;
    int32_t offset_for_ref_frame[256];
    int32_t num_ref_frames;
    int32_t gaps_in_frame_num_value_allowed_flag;
    int32_t width_mbs, height_map_units;
    int32_t frame_mbs_only_flag, mb_adaptive_frame_field_flag;
    int32_t direct_8x8_inference_flag;
    int32_t frame_cropping_flag, crop_left, crop_right, crop_top, crop_bottom;
    int32_t vui_parameters_present_flag;
} avcor_sps;

typedef struct avcor_pps {
    int32_t id;  // -1 while unused
    int32_t seq_parameter_set_id;
    int32_t entropy_coding_mode_flag;
    int32_t pic_order_present_flag;
    int32_t num_slice_groups;
    int32_t slice_group_map_type;
    int32_t run_length_minus1[16];
    int32_t top_left[16], bottom_right[16];
    int32_t slice_group_change_direction_flag, slice_group_change_rate;
    int32_t pic_size_in_map_units;
    int32_t num_ref_idx_l0_active, num_ref_idx_l1_active;
    int32_t weighted_pred_flag, weighted_bipred_idc;
    int32_t pic_init_qp, pic_init_qs;
    int32_t chroma_qp_index_offset;
    int32_t deblocking_filter_control_present_flag, constrained_intra_pred_flag, redundant_pic_cnt_present_flag;
    int32_t transform_8x8_mode_flag, pic_scaling_matrix_present_flag;
    // Every list flat: under an SPS with a matrix (lists left out fall back to the sequence's), and under
    // one without (they fall back to the default lists, which are not flat).
    int32_t scaling_flat, scaling_flat_without_sps_matrix;
    int32_t second_chroma_qp_index_offset;
    const uint8_t* scaling_list[6];
} avcor_pps;

// The flat scaling list (every entry 16) that every accepted set uses.
extern const uint8_t avcor_flat_scaling_list[64];

// Parse into a temporary record; the slot is written only when the set is valid. A valid set that
// uses syntax the decoder does not support marks its slot unused. Results: id or -1.
int avcor_sps_read(avcor_bitreader* br, avcor_sps* slots, int* width, int* height, int max_width, int max_height);
int avcor_pps_read(avcor_bitreader* br, avcor_pps* slots, const avcor_sps* sps_slots);
// 1 when every scaling list of the PPS is flat under that SPS.
int avcor_pps_scaling_flat(const avcor_pps* pps, const avcor_sps* sps);
