// Decoder interface: open and close, NAL splitting, dispatch by NAL unit type, sequence activation,
// the macroblock loop of a slice and the completion of a picture.
#include "avcor_decoder.h"
#include <string.h>

namespace {

// normAdjust4x4 of ITU-T H.264 by QP % 6 and position class.
const int32_t norm4[6][3] = {{10, 13, 16}, {11, 14, 18}, {13, 16, 20}, {14, 18, 23}, {16, 20, 25}, {18, 23, 29}};
// A row is QP % 6, a column one of the six position classes that class8 gives.
const int32_t norm8[6][6] = {{20, 18, 32, 19, 25, 24}, {22, 19, 35, 21, 28, 26}, {26, 23, 42, 24, 33, 31},
                             {28, 25, 45, 26, 35, 33}, {32, 28, 51, 30, 40, 38}, {36, 32, 58, 34, 46, 43}};
// Indexed by row & 3 and column & 3, as the classes of an 8x8 block repeat every four positions.
const uint8_t class8[4][4] = {{0, 3, 4, 3}, {3, 1, 5, 1}, {4, 5, 2, 5}, {3, 1, 5, 1}};

// Multiplies the scaling lists of the PPS by the norm tables, one table per QP % 6. The scaling by
// QP / 6 is not included, so users of the tables have to apply it.
void matrices_init(avcor_decoder* d, const avcor_pps* pps)
{
    for (int l = 0; l < 4; l++)
        for (int m = 0; m < 6; m++)
            for (int i = 0; i < 16; i++) {
                // Counts the odd coordinates of the position: i = 0 gives 0, i = 1 gives 1, and i
                // = 5 (row 1, column 1) gives 2.
                int cls = (i & 1) + ((i >> 2) & 1);
                d->dequant4[l][m][i] = pps->scaling_list[l][i] * norm4[m][cls];
            }
    // Lists 0 to 3 served the 4x4 blocks; the two 8x8 lists follow them as 4 and 5.
    for (int l = 0; l < 2; l++)
        for (int m = 0; m < 6; m++)
            for (int i = 0; i < 64; i++)
                d->dequant8[l][m][i] = pps->scaling_list[4 + l][i] * norm8[m][class8[(i >> 3) & 3][i & 3]];
}

// Frees everything that belongs to the sequence and returns the context to having none. It also
// runs after a sequence_init that failed halfway, so it relies on frame_count covering just the
// frames that exist.
void end_sequence(avcor_decoder* d)
{
    avcor_mb_arrays_free(d);
    for (int i = 0; i < d->frame_count; i++) avcor_frame_delete(d->frames[i]);
    memset(d->frames, 0, sizeof d->frames);
    d->frame_count = 0;
    d->cur = nullptr;
    d->list0_count = d->list1_count = 0;
    d->active_sps = nullptr;
    d->active_pps = nullptr;
    d->seq_width_mbs = d->seq_height_mbs = d->seq_num_ref_frames = -1;
    d->mb_count = 0;
    d->pic_mbs_decoded = 0;
    d->pic_slice_count = 0;
}

// Expects the state that end_sequence leaves. On -1 the frames made so far stay in the context,
// and the caller has to run end_sequence to free them.
int sequence_init(avcor_decoder* d, const avcor_sps* sps, const avcor_pps* pps)
{
    d->seq_width_mbs = sps->width_mbs;
    d->seq_height_mbs = sps->height_map_units;
    d->seq_num_ref_frames = sps->num_ref_frames;
    d->mb_width = sps->width_mbs;
    d->b8_width = 2 * d->mb_width;
    d->b4_width = 4 * d->mb_width;
    d->mb_count = sps->width_mbs * sps->height_map_units;
    // The size is in whole macroblocks with no cropping applied: 68 rows of macroblocks give a
    // height of 1088.
    d->params.width = d->picture->width = 16 * sps->width_mbs;
    d->params.height = d->picture->height = 16 * sps->height_map_units;
    // A sequence with no reference frames still gets one, so the store never has fewer than two
    // frames.
    d->max_refs = sps->num_ref_frames > 1 ? sps->num_ref_frames : 1;
    // The bound is inclusive: one frame more than the references is needed for the picture being
    // decoded, so 4 references make 5 frames.
    for (int i = 0; i <= d->max_refs; i++) {
        d->frames[i] = avcor_frame_new(d);
        if (!d->frames[i]) return -1;
        // Raised after each success, so that a later failure frees exactly the frames made.
        d->frame_count = i + 1;
    }
    if (avcor_mb_arrays_alloc(d) < 0) return -1;
    d->cur = d->frames[0];
    d->list0_count = d->list1_count = 0;
    d->max_long_term_frame_idx = -1;
    d->active_sps = sps;
    d->active_pps = pps;
    matrices_init(d, pps);
    return 0;
}

// Filters the picture, completes its planes, hands it out and then applies its reference marking.
// The planes given out point into the frame store without a copy, so they do not outlive the
// sequence's frames.
void finish_picture(avcor_decoder* d, avcor_picture** out)
{
    // With nothing decoded, *out keeps the null that avcor_decoder_decode_nal put there.
    if (!d->pic_mbs_decoded) return;
    avcor_frame* f = d->cur;
    // Deblocking comes before the border and the half-sample planes, which must be made from
    // filtered samples. The slice type comes from pic_sh because d->sh may already hold the header
    // of the next picture.
    avcor_frame_deblock(d, d->pic_sh.slice_type);
    avcor_frame_expand_border(f);
    // A tile made on demand costs about twice its share of the whole pass (five more source rows per
    // tile, the fixed work of each short row), but still scenes read only the tiles of their moving parts
    // and of the noise that gives vectors a fraction. Once the last P picture read half of its
    // reference's tiles, the whole pass is taken: it then costs about as much, and the next picture may
    // read more.
    if (d->pic_sh.slice_type == AVCOR_SLICE_P && d->list0_count > 0) {
        const avcor_frame* r = d->list0[0];
        // With 10 x 8 tiles, 40 reads are enough to choose the whole pass. Other slice types leave
        // the last choice in force.
        d->halfpel_whole = 2 * r->halfpel_tiles_read >= r->halfpel_tiles_x * r->halfpel_tiles_y;
    }
    avcor_frame_halfpel_start(&d->halfpel, f, d->halfpel_whole);
    avcor_picture* p = d->picture;
    p->planes = 3;
    for (int i = 0; i < 4; i++) {
        p->stride[i] = f->stride[i];
        p->plane[i] = f->plane[i];
    }
    *out = p;
    d->picture_complete = 1;
    avcor_ref_pic_marking(d);
    // A zero count is what makes decode_slice treat the next slice as the first of a picture.
    d->pic_mbs_decoded = 0;
    d->pic_slice_count = 0;
}

void clear_all_levels(avcor_decoder* d)
{
    memset(d->luma_dc, 0, sizeof d->luma_dc);
    memset(d->chroma_dc, 0, sizeof d->chroma_dc);
    memset(d->luma, 0, sizeof d->luma);
    memset(d->chroma, 0, sizeof d->chroma);
    d->levels_written = 0;
}

// Zeroes the blocks the residual reading of the macroblock wrote.
void clear_used_levels(avcor_decoder* d)
{
    // Bits 0-15 are luma blocks, 16-23 chroma blocks and 24 the DCs. A mask of 0x01010003 clears
    // both DC arrays, luma blocks 0 and 1 and chroma block 0.
    uint32_t m = d->levels_written;
    if (!m) return;
    d->levels_written = 0;
    if (m >> 24) {
        memset(d->luma_dc, 0, sizeof d->luma_dc);
        memset(d->chroma_dc, 0, sizeof d->chroma_dc);
    }
    d->recon.clear_levels(d->luma, m & 0xffffu);
    d->recon.clear_levels(d->chroma, (m >> 16) & 0xffu);
}

// Decodes macroblocks in raster order from first_mb_in_slice until the data or the picture ends.
// On an error the macroblocks already decoded stay in place and counted, so later slices can go on
// with the same picture.
int slice_data_decode(avcor_decoder* d, avcor_bitreader* br)
{
    d->picture_complete = 0;
    d->skip_run = -1;
    // The unsigned comparison refuses negative addresses as well.
    if ((uint32_t)d->sh.first_mb_in_slice >= (uint32_t)d->mb_count) return -1;
    // Slice numbers run from 1 and are stored in 16 bits, so they must stay below AVCOR_NO_SLICE,
    // which marks a macroblock as not decoded.
    if (d->pic_slice_count >= d->mb_count || d->pic_slice_count >= AVCOR_NO_SLICE - 1) return -1;
    d->slice_num = ++d->pic_slice_count;
    avcor_slice_info* si = &d->slices[d->slice_num];
    si->disable_deblocking_filter_idc = (int8_t)d->sh.disable_deblocking_filter_idc;
    si->alpha_offset = (int8_t)(2 * d->sh.slice_alpha_c0_offset_div2);
    si->beta_offset = (int8_t)(2 * d->sh.slice_beta_offset_div2);
    si->chroma_qp_index_offset = (int8_t)d->sh.pps->chroma_qp_index_offset;
    d->running_qp = d->sh.slice_qp;
    const bool cabac = d->sh.pps->entropy_coding_mode_flag != 0;
    // Level blocks start zeroed; each macroblock zeroes again the ones it used (a slice that stopped on
    // an error may have left any of them written).
    clear_all_levels(d);
    // In a picture 22 macroblocks wide, address 50 is x = 6, y = 2.
    int x = d->sh.first_mb_in_slice % d->mb_width, y = d->sh.first_mb_in_slice / d->mb_width;
    for (int addr = d->sh.first_mb_in_slice; addr < d->mb_count; addr++) {
        if (d->mb_slice[addr] != AVCOR_NO_SLICE) return -1;  // overlaps a slice already decoded
        d->mv_min[0] = d->mv_min[1] = -9999;
        d->mv_max[0] = d->mv_max[1] = 9999;
        d->mb_slice[addr] = (uint16_t)d->slice_num;
        // A run of 3 is read at its first macroblock and counted down to 0 over three skipped
        // ones. The fourth then enters the reader with 0, which says that its run is already used
        // up, and decoding it sets -1 so that the next one reads a new run.
        if (d->skip_run > 0) {
            avcor_mb_cache_load_skip(d, x, y);  // inside a run of skipped macroblocks
        } else {
            avcor_mb_cache_load(d, x, y);
            int r = cabac ? avcor_mb_read_cabac() : avcor_mb_read_cavlc(d, br);
            if (r < 0) {
                // Takes back the mark set before reading, so that another slice can still supply
                // this macroblock.
                d->mb_slice[addr] = AVCOR_NO_SLICE;
                return -1;
            }
        }
        if (d->skip_run > 0) {
            d->qp = d->running_qp;
            avcor_mb_decode_pskip(d);
            d->skip_run--;
        } else {
            avcor_mb_decode(d);
            d->skip_run = -1;
        }
        // Has to follow reconstruction, which uses the levels, and precede the next macroblock,
        // which expects them to be zero.
        clear_used_levels(d);
        avcor_mb_cache_save(d);
        d->pic_mbs_decoded++;
        if (d->trace) d->trace(d->trace_private, d, AVCOR_TRACE_MB);
        if (addr == d->mb_count - 1) {
            d->picture_complete = 1;
            break;
        }
        // Inside a run the data is not asked, since a slice that ends in skipped macroblocks may
        // have no bits left while some of them are still to be made.
        if (d->skip_run <= 0 && !avcor_bs_more_rbsp_data(br)) break;
        if (++x == d->mb_width) {
            x = 0;
            y++;
        }
    }
    return 0;
}

// Compares the new header with the state kept from the picture's first slice. The caller must have
// an active sequence, as cur and mb_slice are read.
bool starts_new_picture(const avcor_decoder* d, const avcor_slice_header* h, int is_idr, int ref_idc)
{
    if (h->frame_num != d->cur->frame_num || is_idr != d->pic_is_idr) return true;
    if (is_idr && h->idr_pic_id != d->pic_idr_pic_id) return true;
    // Only zero against non-zero matters: slices with nal_ref_idc 1 and 3 may share a picture.
    if ((ref_idc == 0) != (d->pic_nal_ref_idc == 0)) return true;
    // A slice that starts on a decoded macroblock also begins a new picture, which separates
    // pictures whose headers agree. The range check protects the index.
    if ((uint32_t)h->first_mb_in_slice < (uint32_t)d->mb_count && d->mb_slice[h->first_mb_in_slice] != AVCOR_NO_SLICE)
        return true;
    return false;
}

int decode_slice(avcor_decoder* d, avcor_bitreader* br, avcor_picture** out)
{
    const int is_idr = d->nal_unit_type == 5;
    avcor_slice_header* h = &d->sh;
    if (avcor_slice_header_read(br, h, d->sps, d->pps, is_idr) < 0) return -1;
    const avcor_sps* sps = h->sps;
    // Compares sizes and not pointers, because an SPS slot can be rewritten in place with other
    // values.
    const bool same_sequence = d->active_sps && sps->width_mbs == d->seq_width_mbs &&
                               sps->height_map_units == d->seq_height_mbs &&
                               sps->num_ref_frames == d->seq_num_ref_frames;
    // A slice of another picture completes the one in progress (its remaining slices were lost); a new
    // sequence drops it, as its frames are about to be freed.
    if (d->active_sps && d->pic_mbs_decoded && same_sequence && h->redundant_pic_cnt == 0 &&
        starts_new_picture(d, h, is_idr, d->nal_ref_idc)) {
        // h points at d->sh, so the new header is kept aside while the old picture is finished,
        // then put back.
        avcor_slice_header keep = *h;
        finish_picture(d, out);
        *h = keep;
    }
    if (!same_sequence) {
        end_sequence(d);
        if (sequence_init(d, sps, h->pps) < 0) {
            // Clears the partial set-up, so active_sps is null and the next slice tries again from
            // the start.
            end_sequence(d);
            return -1;
        }
    }
    d->active_sps = sps;
    if (d->active_pps != h->pps) {
        d->active_pps = h->pps;
        matrices_init(d, h->pps);
    }
    // These header parts follow one another in the bitstream, so the order of the three reads is
    // fixed. The marking syntax is present only when nal_ref_idc is not 0.
    if (avcor_ref_pic_list_reordering_read(br, h) < 0) return -1;
    if (d->nal_ref_idc && avcor_dec_ref_pic_marking_read(br, h, d->nal_unit_type) < 0) return -1;
    if (avcor_slice_header_read_qp_deblock(br, h) < 0) return -1;
    if (d->trace) d->trace(d->trace_private, d, AVCOR_TRACE_SLICE);
    // A redundant slice is parsed and traced, but leaves the picture in progress as it is.
    if (h->redundant_pic_cnt > 0) return 0;
    if (!d->pic_mbs_decoded) {
        // First slice of a picture.
        if (is_idr) avcor_store_reset(d);
        d->cur->frame_num = h->frame_num;
        d->cur->serial = ++d->frame_serial;
        d->pic_is_idr = is_idr;
        d->pic_idr_pic_id = h->idr_pic_id;
        d->pic_nal_ref_idc = d->nal_ref_idc;
        d->pic_slice_count = 0;
        // Bytes of 0xff make each 16-bit entry AVCOR_NO_SLICE, which the overlap checks depend on.
        memset(d->mb_slice, 0xff, (size_t)d->mb_count * sizeof(uint16_t));
    }
    // The list is rebuilt for each slice, then changed by that slice's own reordering commands,
    // which apply to the initial order.
    avcor_ref_list_build(d);
    avcor_ref_list_reorder(d);
    if ((h->slice_type == AVCOR_SLICE_P || h->slice_type == AVCOR_SLICE_SP) && d->list0_count == 0) return -1;
    // Stored before the macroblocks are decoded, because finish_picture takes the slice type from
    // it.
    d->pic_sh = *h;
    int r = slice_data_decode(d, br);
    d->slice_end_pos = avcor_bs_pos(br);
    d->slice_stop_bit = br->stop_bit;
    if (r == 0 && d->trace) d->trace(d->trace_private, d, AVCOR_TRACE_SLICE_END);
    if (d->picture_complete) finish_picture(d, out);
    return r;
}

// Types 7 and 8 store parameter sets, and 1 and 5 are slices, 5 being IDR. Data partitions (2 to
// 4) are refused, while other types are ignored and count as success.
int dispatch(avcor_decoder* d, avcor_picture** out, const avcor_nal_unit* nal, int* width, int* height)
{
    avcor_bitreader br;
    avcor_bs_init(&br, nal->payload, nal->size);
    d->nal_unit_type = nal->type;
    d->nal_ref_idc = nal->ref_idc;
    switch (nal->type) {
    case 7:
        return avcor_sps_read(&br, d->sps, width, height, d->params.max_width, d->params.max_height);
    case 8:
        return avcor_pps_read(&br, d->pps, d->sps);
    case 2: case 3: case 4:
        return -1;
    case 1: case 5:
        return decode_slice(d, &br, out);
    default:
        return 0;
    }
}

}  // namespace

void avcor_params_default(avcor_params* p)
{
    memset(p, 0, sizeof *p);
    p->cpu_flags = avcor_cpu_detect();
    p->colour_space = 1;
    p->ref_frames = 1;
    p->cabac = 1;
    p->me_method = 1;
    p->log_callback = avcor_log_default;
    p->log_level = 2;
    p->max_width = 2048;
    p->max_height = 2048;
}

avcor_decoder* avcor_decoder_open(const avcor_params* params)
{
    if (!params) return nullptr;
    avcor_decoder* d = (avcor_decoder*)avcor_malloc(sizeof(avcor_decoder));
    if (!d) return nullptr;
    // The zeroed context already reads as having no sequence, so avcor_decoder_close works before
    // any slice has come.
    memset(d, 0, sizeof *d);
    d->params = *params;
    // Zero, negative and larger limits all become 4096.
    if (d->params.max_width <= 0 || d->params.max_width > 4096) d->params.max_width = 4096;
    if (d->params.max_height <= 0 || d->params.max_height > 4096) d->params.max_height = 4096;
    // Marks the slots as empty; the zero left by memset would be a valid id.
    for (int i = 0; i < AVCOR_MAX_SPS; i++) d->sps[i].id = -1;
    for (int i = 0; i < AVCOR_MAX_PPS; i++) d->pps[i].id = -1;
    d->seq_width_mbs = d->seq_height_mbs = d->seq_num_ref_frames = -1;
    d->skip_run = -1;
    d->picture = (avcor_picture*)avcor_malloc(sizeof(avcor_picture));
    if (!d->picture) {
        avcor_free(d);
        return nullptr;
    }
    memset(d->picture, 0, sizeof *d->picture);
    // The kernels follow the flags in the parameters, not a fresh detection, so a caller can turn
    // instruction sets off.
    const uint32_t cpu = d->params.cpu_flags;
    avcor_predict_16x16_init(cpu, &d->predict_16x16);
    avcor_predict_chroma_init(cpu, &d->predict_chroma);
    avcor_predict_8x8_init(cpu, &d->predict_8x8);
    avcor_predict_4x4_init(cpu, &d->predict_4x4);
    avcor_pixel_init(cpu, &d->pixel);
    avcor_dct_init(cpu, &d->dct);
    avcor_recon_init(cpu, &d->recon);
    avcor_halfpel_init(cpu, &d->halfpel);
    avcor_mc_init(cpu, &d->mc);
    avcor_quant_init(cpu, &d->quant);
    avcor_deblock_init(cpu, &d->deblock);
    return d;
}

// Expects data to start at the NAL header byte, after any start code, and payload to have room for
// length - 1 bytes. Empty input yields type 0 and size 0.
int avcor_nal_parse(avcor_nal_unit* nal, const uint8_t* data, int length)
{
    if (!nal) return 0;
    nal->size = 0;
    if (!data || length < 1 || !nal->payload) {
        nal->ref_idc = nal->type = 0;
        return 0;
    }
    // A first byte of 0x67 gives ref_idc 3 and type 7.
    nal->ref_idc = (data[0] >> 5) & 3;
    nal->type = data[0] & 31;
    // Copies the runs between emulation prevention bytes (00 00 03, not as the last byte) whole. A byte
    // other than 0 and 3 at i + 2 means that no such sequence starts at i, i + 1 or i + 2.
    uint8_t* out = nal->payload;
    int n = 0, run = 1;
    for (int i = 1; i + 3 < length;) {
        if (data[i + 2] > 3) {
            i += 3;
        } else if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 3) {
            // Copies up to and including the two zeros, then goes on after the 3. A header
            // followed by 00 00 03 01 copies two bytes here and one at the end, for a size of 2 +
            // 5 - 4 = 3.
            memcpy(out + n, data + run, (size_t)(i + 2 - run));
            n += i + 2 - run;
            i += 3;
            run = i;
        } else {
            i++;
        }
    }
    memcpy(out + n, data + run, (size_t)(length - run));
    nal->size = n + length - run;
    return 0;
}

// *out is set only when a picture was completed, which may be the previous one, finished by the
// first slice of the next. Passing null for out discards it.
int avcor_decoder_decode_nal(avcor_decoder* d, avcor_picture** out, const avcor_nal_unit* nal, int* width, int* height)
{
    avcor_picture* dummy;
    if (!out) out = &dummy;
    *out = nullptr;
    if (!d || !nal || nal->size < 0 || (nal->size > 0 && !nal->payload)) return -1;
    d->picture_complete = 0;
    int r = dispatch(d, out, nal, width, height);
    // Runs after failures too, since SIMD kernels may have been used before the error.
    avcor_cpu_restore(d->params.cpu_flags);
    return r;
}

void avcor_decoder_close(avcor_decoder* d)
{
    if (!d) return;
    // Pictures handed out earlier point into the frames freed here, so they end with the decoder.
    end_sequence(d);
    avcor_free(d->picture);
    avcor_free(d);
}
