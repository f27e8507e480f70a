// Builds small H.264 NAL units bit by bit, for syntax the corpus encoders never write.
#pragma once
#include <stdint.h>
#include <vector>

struct BitWriter {
    std::vector<uint8_t> bits;
    void u(int n, uint32_t v);
    void ue(uint32_t v);
    void se(int32_t v);
    // rbsp_trailing_bits, then the NAL header and emulation prevention; Annex B start code in front.
    std::vector<uint8_t> nal(int ref_idc, int type, bool trailing = true) const;
};

struct SpsFields {
    int profile = 66, id = 0, log2_max_frame_num_minus4 = 0, num_ref_frames = 1;
    uint32_t width_mbs_minus1 = 1, height_mbs_minus1 = 1;
    int frame_mbs_only = 1, chroma_format_idc = 1;
    bool flat_matrix = false;  // High profile only: seq_scaling_matrix_present_flag with 8 explicit flat lists
    bool cut_before_vui = false;  // ends right after vui_parameters_present_flag, without the stop bit
};
struct PpsFields {
    int id = 0, sps_id = 0, cabac = 0, slice_groups_minus1 = 0, map_type = 0;
    uint32_t map6_count_minus1 = 0;
    int num_ref_idx_minus1 = 0, weighted = 0, init_qp_minus26 = 0, chroma_qp_offset = 0, deblock_ctrl = 0;
    int redundant_pic_cnt_present = 0;
    // Scaling matrix after the base fields: -1 none, 0 every list left out, 1 every list explicit and flat.
    int matrix = -1;
};
struct SliceFields {
    uint32_t first_mb = 0;
    int type = 7, pps_id = 0, frame_num = 0, idr = 1, ref_idc = 3;
    int mbs = 4;   // macroblocks coded (I: gray I_16x16; P: one skip run)
    int qp_delta = 0;
    int redundant_pic_cnt = -1;  // written when 0 or more (the PPS must carry the flag)
    int deblock_idc = -1;  // written when 0-2 (the PPS must have deblocking_filter_control_present_flag)
    // I slices: per macroblock a luma DC level of +-1 at a scan position 0-2 (0 = flat gray).
    std::vector<int> dc;
    // P slices: when set, the first macroblock is P_L0 16x16 with this vector difference, the rest skipped.
    bool first_vector = false;
    int mvd[2] = {0, 0};
};

std::vector<uint8_t> make_sps(const SpsFields& f);
std::vector<uint8_t> make_pps(const PpsFields& f);
std::vector<uint8_t> make_slice(const SliceFields& f);
void append(std::vector<uint8_t>* stream, const std::vector<uint8_t>& unit);
