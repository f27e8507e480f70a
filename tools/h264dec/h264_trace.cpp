/*
 * Decodes an Annex B stream with the avcor decoder and collects in an H264Run what the options ask
 * for: header syntax, a macroblock map, picture checksums or raw samples. h264_run splits the
 * stream and feeds the units in order. While a unit is decoded, the decoder calls on_trace, which
 * logs slices and macroblocks. Parameter sets and finished pictures are handled after the decode
 * call returns. A Tracer carries the state these steps share.
 */
#include "h264_trace.h"
#include <string.h>
#include "avcor_decoder.h"
#include "md5.h"

namespace {

// Lives on h264_run's stack and borrows the options and the run; the decoder keeps a pointer to
// it, so it must outlast the decoder. The mb cells gather over all slices of a picture until
// output turns them into rows.
struct Tracer {
    const H264RunOptions* options;
    H264Run* run;
    std::vector<std::string> mb;  // per macroblock address: "%2d" QP, type, partition, ' '

    void add(const char* name, long value)
    {
        // Enough room for the longest name used here, 44 characters, plus a 64-bit number.
        char line[96];
        snprintf(line, sizeof line, "%s %ld\n", name, value);
        run->headers += line;
    }
};

// Prints the slice header in bitstream order under the standard's syntax names. The conditions
// mirror those of the syntax, so an element the stream does not carry is not printed, and values
// the decoder keeps in adjusted form are turned back into their coded form.
void trace_slice(Tracer* t, const avcor_decoder* d)
{
    const avcor_slice_header* h = &d->sh;
    const avcor_sps* sps = h->sps;
    const avcor_pps* pps = h->pps;
    const bool p = h->slice_type == AVCOR_SLICE_P || h->slice_type == AVCOR_SLICE_SP;
    t->add("first_mb_in_slice", h->first_mb_in_slice);
    t->add("slice_type", h->slice_type);
    t->add("pic_parameter_set_id", h->pic_parameter_set_id);
    t->add("frame_num", h->frame_num);
    if (d->nal_unit_type == 5) t->add("idr_pic_id", h->idr_pic_id);
    if (sps->pic_order_cnt_type == 0) {
        t->add("pic_order_cnt_lsb", h->pic_order_cnt_lsb);
        if (pps->pic_order_present_flag) t->add("delta_pic_order_cnt_bottom", h->delta_pic_order_cnt_bottom);
    }
    if (pps->redundant_pic_cnt_present_flag) t->add("redundant_pic_cnt", h->redundant_pic_cnt);
    if (p) {
        t->add("num_ref_idx_active_override_flag", h->num_ref_idx_active_override_flag);
        // The decoder holds the count itself: 3 active references print as 2.
        if (h->num_ref_idx_active_override_flag) t->add("num_ref_idx_l0_active_minus1", h->num_ref_idx_l0_active - 1);
        t->add("ref_pic_list_modification_flag_l0", h->ref_pic_list_reordering_flag_l0);
        if (h->ref_pic_list_reordering_flag_l0) {
            for (int i = 0; i < h->reorder_count; i++) {
                t->add("modification_of_pic_nums_idc", h->reorder[i][0]);
                // Operations 0 and 1 carry a picture number difference, operation 2 a long-term
                // picture number.
                t->add(h->reorder[i][0] < 2 ? "abs_diff_pic_num_minus1" : "long_term_pic_num", h->reorder[i][1]);
            }
            // The value 3 ends the list in the bitstream; it is printed here after the
            // reorder_count stored entries.
            t->add("modification_of_pic_nums_idc", 3);
        }
    }
    // Reference marking syntax is present only in units with a nonzero nal_ref_idc, and IDR
    // pictures have their own two flags in place of the operation list.
    if (d->nal_ref_idc) {
        if (d->nal_unit_type == 5) {
            t->add("no_output_of_prior_pics_flag", h->no_output_of_prior_pics_flag);
            t->add("long_term_reference_flag", h->long_term_reference_flag);
        } else {
            t->add("adaptive_ref_pic_marking_mode_flag", h->adaptive_ref_pic_marking_mode_flag);
            if (h->adaptive_ref_pic_marking_mode_flag) {
                for (int i = 0; i < h->mmco_count; i++) {
                    // The first operand is in [1]. Operation 3 has a second one in [2], while
                    // operation 5 has none and prints just its number.
                    const int op = h->mmco[i][0], v = h->mmco[i][1];
                    t->add("memory_management_control_operation", op);
                    if (op == 1 || op == 3) t->add("difference_of_pic_nums_minus1", v);
                    if (op == 2) t->add("long_term_pic_num", v);
                    if (op == 3) t->add("long_term_frame_idx", h->mmco[i][2]);
                    if (op == 6) t->add("long_term_frame_idx", v);
                    if (op == 4) t->add("max_long_term_frame_idx_plus1", v);
                }
                // Operation 0 ends the list, as 3 does for the reordering commands.
                t->add("memory_management_control_operation", 0);
            }
        }
    }
    t->add("slice_qp_delta", h->slice_qp_delta);
    if (pps->deblocking_filter_control_present_flag) {
        t->add("disable_deblocking_filter_idc", h->disable_deblocking_filter_idc);
        // With the filter disabled the slice header has no offsets.
        if (h->disable_deblocking_filter_idc != 1) {
            t->add("slice_alpha_c0_offset_div2", h->slice_alpha_c0_offset_div2);
            t->add("slice_beta_offset_div2", h->slice_beta_offset_div2);
        }
    }
}

// Called after the decoder has accepted the set, so it reads parsed fields and undoes their bias:
// a width of 11 macroblocks prints as pic_width_in_mbs_minus1 10.
void trace_sps(Tracer* t, const avcor_sps* s)
{
    t->add("profile_idc", s->profile_idc);
    t->add("constraint_set0_flag", s->constraint_set0_flag);
    t->add("constraint_set1_flag", s->constraint_set1_flag);
    t->add("constraint_set2_flag", s->constraint_set2_flag);
    t->add("level_idc", s->level_idc);
    t->add("seq_parameter_set_id", s->id);
    // Profile 100 is High, whose sets code the chroma format and bit depths; in Baseline and Main
    // they are implied and so not printed.
    if (s->profile_idc == 100) {
        t->add("chroma_format_idc", s->chroma_format_idc);
        t->add("bit_depth_luma_minus8", s->bit_depth_luma - 8);
        t->add("bit_depth_chroma_minus8", s->bit_depth_chroma - 8);
    }
    t->add("log2_max_frame_num_minus4", s->log2_max_frame_num - 4);
    t->add("pic_order_cnt_type", s->pic_order_cnt_type);
    if (s->pic_order_cnt_type == 0) t->add("log2_max_pic_order_cnt_lsb_minus4", s->log2_max_pic_order_cnt_lsb - 4);
    t->add("max_num_ref_frames", s->num_ref_frames);
    t->add("gaps_in_frame_num_allowed_flag", s->gaps_in_frame_num_value_allowed_flag);
    t->add("pic_width_in_mbs_minus1", s->width_mbs - 1);
    t->add("pic_height_in_map_units_minus1", s->height_map_units - 1);
    t->add("frame_mbs_only_flag", s->frame_mbs_only_flag);
    t->add("direct_8x8_inference_flag", s->direct_8x8_inference_flag);
    t->add("frame_cropping_flag", s->frame_cropping_flag);
    t->add("vui_parameters_present_flag", s->vui_parameters_present_flag);
}

// As with the SPS, counts are printed less 1 and the initial quantisers less 26, so a pic_init_qp
// of 28 prints as 2.
void trace_pps(Tracer* t, const avcor_pps* p)
{
    t->add("pic_parameter_set_id", p->id);
    t->add("seq_parameter_set_id", p->seq_parameter_set_id);
    t->add("entropy_coding_mode_flag", p->entropy_coding_mode_flag);
    t->add("bottom_field_pic_order_in_frame_present_flag", p->pic_order_present_flag);
    t->add("num_slice_groups_minus1", p->num_slice_groups - 1);
    t->add("num_ref_idx_l0_default_active_minus1", p->num_ref_idx_l0_active - 1);
    t->add("num_ref_idx_l1_default_active_minus1", p->num_ref_idx_l1_active - 1);
    t->add("weighted_pred_flag", p->weighted_pred_flag);
    t->add("weighted_bipred_idc", p->weighted_bipred_idc);
    t->add("pic_init_qp_minus26", p->pic_init_qp - 26);
    t->add("pic_init_qs_minus26", p->pic_init_qs - 26);
    t->add("chroma_qp_index_offset", p->chroma_qp_index_offset);
    t->add("deblocking_filter_control_present_flag", p->deblocking_filter_control_present_flag);
    t->add("constrained_intra_pred_flag", p->constrained_intra_pred_flag);
    t->add("redundant_pic_cnt_present_flag", p->redundant_pic_cnt_present_flag);
}

// Writes one five-character cell. A P macroblock split 16x8 at QP 28 becomes "28>- "; a type
// without a case below keeps '?'.
void trace_mb(Tracer* t, const avcor_decoder* d)
{
    char type = '?', part = ' ';
    switch (d->mb_type) {
    case AVCOR_MB_I4x4: type = 'i'; break;
    case AVCOR_MB_I16x16: type = 'I'; break;
    case AVCOR_MB_P_SKIP: type = 'S'; break;
    case AVCOR_MB_P_L0: type = '>'; break;
    case AVCOR_MB_P_8x8: type = '>'; part = '+'; break;
    }
    // The partition is looked at only for P_L0; the other types have their mark set by the switch.
    if (d->mb_type == AVCOR_MB_P_L0) part = d->partition == AVCOR_PART_16x8 ? '-' : d->partition == AVCOR_PART_8x16 ? '|' : ' ';
    char s[16];
    snprintf(s, sizeof s, "%2d%c%c ", d->qp, type, part);
    const size_t a = (size_t)d->cache.addr;
    // Sized on first use, when the macroblock count is known. Blank cells are as wide as written
    // ones, so macroblocks that never arrive leave a gap and the columns stay aligned.
    if (t->mb.size() < (size_t)d->mb_count) t->mb.resize((size_t)d->mb_count, "     ");
    t->mb[a] = s;
}

// The decoder's callback; priv is the Tracer set in h264_run. Headers and macroblocks depend on
// the options, but the slice end check runs regardless.
void on_trace(void* priv, const avcor_decoder* d, int event)
{
    Tracer* t = (Tracer*)priv;
    if (event == AVCOR_TRACE_SLICE && t->options->headers) trace_slice(t, d);
    if (event == AVCOR_TRACE_MB && t->options->mb) trace_mb(t, d);
    // A correctly parsed slice ends exactly at its stop bit. Any other position means that parsing
    // lost step with the bitstream, even if the decoder reported no error.
    if (event == AVCOR_TRACE_SLICE_END && d->slice_end_pos != d->slice_stop_bit) {
        // h264_run raises nal_units after the decode call, so the number printed here is the
        // zero-based index of the current unit.
        char s[128];
        snprintf(s, sizeof s, "nal %d: slice at mb %d ends at bit %u, stop bit at %u", t->run->nal_units,
                 d->sh.first_mb_in_slice, d->slice_end_pos, d->slice_stop_bit);
        t->run->slice_end_errors.push_back(s);
    }
}

// Takes a finished picture: stores its macroblock rows, then walks its samples once for both the
// checksum and the raw output.
void output(Tracer* t, const avcor_decoder* d, const avcor_picture* pic)
{
    H264Run* run = t->run;
    run->pictures++;
    run->width = pic->width;
    run->height = pic->height;
    if (t->options->mb) {
        const int w = d->mb_width;
        // Stops at the end of the cells, so a picture without traced macroblocks before any were
        // sized adds no rows.
        for (int y = 0; y * w < (int)t->mb.size(); y++) {
            std::string row;
            for (int x = 0; x < w; x++) row += t->mb[(size_t)(y * w + x)];
            run->mb_rows.push_back(row);
        }
        // Blanks the cells so that the next picture does not show this one's macroblocks.
        t->mb.assign(t->mb.size(), "     ");
    }
    Md5 m;
    md5_init(&m);
    for (int p = 0; p < 3; p++) {
        // The chroma planes are half size both ways, as in 4:2:0: a 176x144 picture has 88x72
        // chroma.
        const int w = p ? pic->width / 2 : pic->width, h = p ? pic->height / 2 : pic->height;
        for (int y = 0; y < h; y++) {
            // Rows are taken one at a time because the stride may exceed the width. Padding thus
            // stays out of the checksum, which covers the same bytes in the same order as the raw
            // output.
            const uint8_t* row = pic->plane[p] + (ptrdiff_t)y * pic->stride[p];
            if (t->options->md5) md5_update(&m, row, (size_t)w);
            if (t->options->yuv) fwrite(row, 1, (size_t)w, t->options->yuv);
        }
    }
    if (t->options->md5) {
        // 32 hex digits and the terminating null.
        char hex[33];
        md5_final(&m, hex);
        run->md5.push_back(hex);
    }
}

}  // namespace

// Returns the offset and length of each unit, without its start code. The bytes 00 00 00 01 67 AA
// 00 00 00 01 68 give (4, 2) and (10, 1). Bytes ahead of the first start code are skipped.
std::vector<std::pair<size_t, size_t>> annexb_split(const uint8_t* data, size_t size)
{
    std::vector<std::pair<size_t, size_t>> units;
    size_t i = 0, start = 0;
    bool in_unit = false;
    // Written as i + 2 < size since size - 2 would wrap for inputs shorter than 2 bytes.
    while (i + 2 < size) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            if (in_unit) {
                // Zeros ahead of a start code are not part of the unit; this also removes the
                // first zero of a four-byte code. The scan stops at start, so two codes in a row
                // give a unit of length 0.
                size_t end = i;
                while (end > start && data[end - 1] == 0) end--;
                units.push_back({start, end - start});
            }
            i += 3;
            start = i;
            in_unit = true;
        } else {
            i++;
        }
    }
    // The last unit has no code after it and runs to the end of the data. A start code with
    // nothing behind it adds no unit.
    if (in_unit && start < size) units.push_back({start, size - start});
    return units;
}

// Returns -1 only if the decoder cannot be opened. Units the decoder refuses are counted and
// decoding goes on, so callers must look at run->refused. Results are added to *run, which is not
// cleared here.
int h264_run(const uint8_t* data, size_t size, const H264RunOptions& options, H264Run* run)
{
    avcor_params params;
    avcor_params_default(&params);
    params.cpu_flags = options.cpu_flags;
    avcor_decoder* d = avcor_decoder_open(&params);
    if (!d) return -1;
    Tracer t{&options, run, {}};
    d->trace = on_trace;
    d->trace_private = &t;
    std::vector<uint8_t> payload;
    for (const auto& u : annexb_split(data, size)) {
        // The buffer is reused between units. Resizing can move it, so nal.payload is set afresh
        // each time, and the extra byte keeps it non-empty for a unit of length 0.
        payload.resize(u.second + 1);
        avcor_nal_unit nal;
        nal.payload = payload.data();
        avcor_nal_parse(&nal, data + u.first, (int)u.second);
        avcor_picture* pic = nullptr;
        int r = avcor_decoder_decode_nal(d, &pic, &nal, nullptr, nullptr);
        run->nal_units++;
        if (r < 0) run->refused++;
        // For a parameter set the result of the decode call indexes the decoder's table, so r >= 0
        // must be checked first. Types 7 and 8 are SPS and PPS.
        if (options.headers && r >= 0 && nal.type == 7) trace_sps(&t, &d->sps[r]);
        if (options.headers && r >= 0 && nal.type == 8) trace_pps(&t, &d->pps[r]);
        // Used at once, before the next unit is given to the decoder.
        if (pic) output(&t, d, pic);
    }
    avcor_decoder_close(d);
    return 0;
}

// Replaces the contents of *out, but leaves them alone if the file cannot be opened. An empty file
// gives true and an empty vector.
bool read_file(const char* path, std::vector<uint8_t>* out)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    out->clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    fclose(f);
    return true;
}
