// Frame store: frames with bordered planes, the macroblock arrays of a sequence, reference list 0
// (clause 8.2.4) and reference picture marking (clause 8.2.5).
#include "avcor_frame.h"
#include <stddef.h>
#include <string.h>
#include "avcor_decoder.h"

void* avcor_decoder_malloc(avcor_decoder* d, size_t size)
{
    if (d->alloc_fail_countdown > 0 && --d->alloc_fail_countdown == 0) return nullptr;
    return avcor_malloc(size);
}

avcor_frame* avcor_frame_new(avcor_decoder* d)
{
    avcor_frame* f = (avcor_frame*)avcor_decoder_malloc(d, sizeof(avcor_frame));
    if (!f) return nullptr;
    memset(f, 0, sizeof *f);
    const int W = (d->params.width + 15) & ~15, H = (d->params.height + 15) & ~15;
    const int ls = W + 2 * AVCOR_LUMA_BORDER, cs = ls / 2;
    f->planes = 3;
    f->stride[0] = ls;
    f->stride[1] = f->stride[2] = cs;
    f->lines[0] = H;
    f->lines[1] = f->lines[2] = H / 2;
    const size_t luma_size = (size_t)ls * (size_t)(H + 2 * AVCOR_LUMA_BORDER);
    const size_t chroma_size = (size_t)cs * (size_t)(H / 2 + 2 * AVCOR_CHROMA_BORDER);
    f->halfpel_tiles_x = (W + 16 + AVCOR_HALFPEL_TILE_W - 1) / AVCOR_HALFPEL_TILE_W;
    f->halfpel_tiles_y = (H + 5 + AVCOR_HALFPEL_TILE_H - 1) / AVCOR_HALFPEL_TILE_H;
    const size_t tiles = (size_t)f->halfpel_tiles_x * (size_t)f->halfpel_tiles_y;
    f->halfpel_tile = (uint8_t*)avcor_decoder_malloc(d, tiles);
    bool ok = f->halfpel_tile != nullptr;
    for (int i = 0; i < 3; i++) {
        f->buffer[i] = (uint8_t*)avcor_decoder_malloc(d, i ? chroma_size : luma_size);
        f->halfpel_buffer[i] = (uint8_t*)avcor_decoder_malloc(d, luma_size);
        ok = ok && f->buffer[i] && f->halfpel_buffer[i];
    }
    if (!ok) {
        avcor_frame_delete(f);
        return nullptr;
    }
    // Defined contents, so that macroblocks a damaged stream never decodes read no unset memory. A tile
    // of the half-sample planes is written from these planes before anything reads it.
    for (int i = 0; i < 3; i++) {
        memset(f->buffer[i], 0x80, i ? chroma_size : luma_size);
        // SIMD forms may load past a block into a tile not made yet; those lanes are never kept.
        memset(f->halfpel_buffer[i], 0x80, luma_size);
    }
    memset(f->halfpel_tile, 0, tiles);
    f->plane[0] = f->buffer[0] + AVCOR_LUMA_BORDER * ls + AVCOR_LUMA_BORDER;
    f->plane[1] = f->buffer[1] + AVCOR_CHROMA_BORDER * cs + AVCOR_CHROMA_BORDER;
    f->plane[2] = f->buffer[2] + AVCOR_CHROMA_BORDER * cs + AVCOR_CHROMA_BORDER;
    f->mc_plane[0] = f->plane[0];
    for (int i = 0; i < 3; i++) f->mc_plane[i + 1] = f->halfpel_buffer[i] + AVCOR_LUMA_BORDER * ls + AVCOR_LUMA_BORDER;
    f->poc = -1;
    f->frame_num = -1;
    f->long_term_frame_idx = -1;
    return f;
}

void avcor_frame_delete(avcor_frame* f)
{
    if (!f) return;
    for (int i = 0; i < 3; i++) {
        avcor_free(f->buffer[i]);
        avcor_free(f->halfpel_buffer[i]);
    }
    avcor_free(f->halfpel_tile);
    avcor_free(f);
}

namespace {

// Left and right border of rows first .. last in eight-byte stores of the edge sample, which the
// compiler keeps in registers where a memset per edge would be a call. With the border a constant
// (the decoder's three are) the stores of a row unroll and the loop over them goes.
template <int B>
void expand_sides(uint8_t* plane, int stride, int border, int first, int last)
{
    if (B) border = B;
    const int width = stride - 2 * border;
    const int wide = border & ~7;
    for (int y = first; y <= last; y++) {
        uint8_t* row = plane + (ptrdiff_t)y * stride;
        const uint64_t l = row[0] * 0x0101010101010101ull, r = row[width - 1] * 0x0101010101010101ull;
        for (int k = 0; k < wide; k += 8) {
            memcpy(row - border + k, &l, 8);
            memcpy(row + width + border - 8 - k, &r, 8);
        }
        if (wide < border) {
            memset(row - border + wide, row[0], (size_t)(border - wide));
            memset(row + width, row[width - 1], (size_t)(border - wide));
        }
    }
}

// Replicates the edge samples of rows first .. last of a plane (row 0 at plane) into its left and right
// border, then those two rows, border included, into the top rows above and bottom rows below them.
void expand_rows(uint8_t* plane, int stride, int border, int first, int last, int top, int bottom)
{
    switch (border) {
    case 16: expand_sides<16>(plane, stride, border, first, last); break;
    case 24: expand_sides<24>(plane, stride, border, first, last); break;
    case 32: expand_sides<32>(plane, stride, border, first, last); break;
    default: expand_sides<0>(plane, stride, border, first, last); break;
    }
    const uint8_t* src_top = plane - border + (ptrdiff_t)first * stride;
    const uint8_t* src_bottom = plane - border + (ptrdiff_t)last * stride;
    for (int y = 1; y <= top; y++) memcpy((uint8_t*)src_top - (ptrdiff_t)y * stride, src_top, (size_t)stride);
    for (int y = 1; y <= bottom; y++) memcpy((uint8_t*)src_bottom + (ptrdiff_t)y * stride, src_bottom, (size_t)stride);
}

}  // namespace

void avcor_plane_expand_border(uint8_t* plane, int stride, int lines, int border)
{
    expand_rows(plane, stride, border, 0, lines - 1, border, border);
}

void avcor_frame_expand_border(avcor_frame* f)
{
    avcor_plane_expand_border(f->plane[0], f->stride[0], f->lines[0], AVCOR_LUMA_BORDER);
    avcor_plane_expand_border(f->plane[1], f->stride[1], f->lines[1], AVCOR_CHROMA_BORDER);
    avcor_plane_expand_border(f->plane[2], f->stride[2], f->lines[2], AVCOR_CHROMA_BORDER);
}

void avcor_frame_expand_border_halfpel(avcor_frame* f)
{
    // The planes are filtered over columns -8 .. width + 7; rows -8 .. -4 (height + 2 .. height + 7)
    // equal row -3 (height + 1), since all their taps fall on replicated rows of the picture. So the
    // top and bottom border grow from those two rows, and the SIMD forms compute only the rows between.
    const int s = f->stride[0], h = f->lines[0], b = AVCOR_LUMA_BORDER;
    for (int i = 1; i < 4; i++) expand_rows(f->mc_plane[i] - 8, s, b - 8, -3, h + 1, b - 3, b - 2);
}

int avcor_mb_arrays_alloc(avcor_decoder* d)
{
    const size_t n = (size_t)d->mb_count;
    d->mb_types = (int8_t*)avcor_decoder_malloc(d, n);
    d->mb_qp = (int8_t*)avcor_decoder_malloc(d, n);
    d->mb_modes = (int8_t*)avcor_decoder_malloc(d, 8 * n);
    d->mb_nnz = (uint8_t*)avcor_decoder_malloc(d, 24 * n);
    d->mb_ref = (int8_t*)avcor_decoder_malloc(d, 4 * n);
    d->mb_refpic = (int32_t*)avcor_decoder_malloc(d, 4 * n * sizeof(int32_t));
    d->mb_mv = (int16_t(*)[2])avcor_decoder_malloc(d, 16 * n * sizeof(d->mb_mv[0]));
    d->mb_flat = (uint8_t*)avcor_decoder_malloc(d, n);
    d->mb_slice = (uint16_t*)avcor_decoder_malloc(d, n * sizeof(uint16_t));
    d->slices = (avcor_slice_info*)avcor_decoder_malloc(d, (n + 1) * sizeof(avcor_slice_info));
    const size_t luma_stride = (size_t)((d->params.width + 15) & ~15) + 2 * AVCOR_LUMA_BORDER;  // as the frames'
    d->halfpel_scratch = (uint8_t*)avcor_decoder_malloc(d, 2 * AVCOR_HALFPEL_SCRATCH_ROWS * luma_stride);
    if (!d->mb_types || !d->mb_qp || !d->mb_modes || !d->mb_nnz || !d->mb_ref || !d->mb_refpic || !d->mb_mv ||
        !d->mb_flat || !d->mb_slice || !d->slices || !d->halfpel_scratch) {
        avcor_mb_arrays_free(d);
        return -1;
    }
    memset(d->mb_types, 0, n);
    memset(d->mb_qp, 0, n);
    memset(d->mb_modes, 2, 8 * n);
    memset(d->mb_nnz, 0, 24 * n);
    memset(d->mb_ref, -1, 4 * n);
    memset(d->mb_refpic, -1, 4 * n * sizeof(int32_t));
    memset(d->mb_mv, 0, 16 * n * sizeof(d->mb_mv[0]));
    memset(d->mb_flat, 0, n);
    memset(d->mb_slice, 0xff, n * sizeof(uint16_t));
    memset(d->slices, 0, (n + 1) * sizeof(avcor_slice_info));
    memset(d->cache.ref, AVCOR_REF_NA, sizeof d->cache.ref);
    return 0;
}

void avcor_mb_arrays_free(avcor_decoder* d)
{
    avcor_free(d->mb_types);
    avcor_free(d->mb_qp);
    avcor_free(d->mb_modes);
    avcor_free(d->mb_nnz);
    avcor_free(d->mb_ref);
    avcor_free(d->mb_refpic);
    avcor_free(d->mb_mv);
    avcor_free(d->mb_flat);
    avcor_free(d->mb_slice);
    avcor_free(d->slices);
    avcor_free(d->halfpel_scratch);
    d->halfpel_scratch = nullptr;
    d->mb_types = d->mb_qp = d->mb_modes = d->mb_ref = nullptr;
    d->mb_nnz = nullptr;
    d->mb_refpic = nullptr;
    d->mb_mv = nullptr;
    d->mb_flat = nullptr;
    d->mb_slice = nullptr;
    d->slices = nullptr;
}

void avcor_store_reset(avcor_decoder* d)
{
    for (int i = 0; i < d->frame_count; i++) {
        d->frames[i]->ref_state = 0;
        d->frames[i]->poc = -1;
    }
    d->list0_count = d->list1_count = 0;
    d->max_long_term_frame_idx = -1;
}

namespace {

int max_frame_num(const avcor_decoder* d) { return 1 << d->sh.sps->log2_max_frame_num; }

void compute_pic_nums(avcor_decoder* d)
{
    const int cur = d->sh.frame_num, maxf = max_frame_num(d);
    for (int i = 0; i < d->frame_count; i++) {
        avcor_frame* f = d->frames[i];
        if (f == d->cur) continue;
        if (f->ref_state == 1) {
            f->frame_num_wrap = f->frame_num > cur ? f->frame_num - maxf : f->frame_num;
            f->pic_num = f->frame_num_wrap;
        } else if (f->ref_state == 2) {
            f->pic_num = f->long_term_frame_idx;
        }
    }
}

avcor_frame* find_short(avcor_decoder* d, int pic_num)
{
    for (int i = 0; i < d->frame_count; i++) {
        avcor_frame* f = d->frames[i];
        if (f != d->cur && f->ref_state == 1 && f->pic_num == pic_num) return f;
    }
    return nullptr;
}

avcor_frame* find_long(avcor_decoder* d, int long_term_pic_num)
{
    for (int i = 0; i < d->frame_count; i++) {
        avcor_frame* f = d->frames[i];
        if (f != d->cur && f->ref_state == 2 && f->long_term_frame_idx == long_term_pic_num) return f;
    }
    return nullptr;
}

}  // namespace

int avcor_ref_list_build(avcor_decoder* d)
{
    d->list1_count = 0;
    if (d->sh.slice_type == AVCOR_SLICE_I || d->sh.slice_type == AVCOR_SLICE_SI) {
        d->list0_count = 0;
        return 0;
    }
    compute_pic_nums(d);
    avcor_frame* shorts[AVCOR_MAX_REFS + 1];
    avcor_frame* longs[AVCOR_MAX_REFS + 1];
    int ns = 0, nl = 0;
    for (int i = 0; i < d->frame_count; i++) {
        avcor_frame* f = d->frames[i];
        if (f == d->cur) continue;
        if (f->ref_state == 1) {
            int k = ns++;
            while (k > 0 && shorts[k - 1]->pic_num < f->pic_num) {
                shorts[k] = shorts[k - 1];
                k--;
            }
            shorts[k] = f;
        } else if (f->ref_state == 2) {
            int k = nl++;
            while (k > 0 && longs[k - 1]->pic_num > f->pic_num) {
                longs[k] = longs[k - 1];
                k--;
            }
            longs[k] = f;
        }
    }
    int n = 0;
    for (int i = 0; i < ns && n < AVCOR_MAX_REFS; i++) d->list0[n++] = shorts[i];
    for (int i = 0; i < nl && n < AVCOR_MAX_REFS; i++) d->list0[n++] = longs[i];
    d->list0_count = n;
    return 0;
}

int avcor_ref_list_reorder(avcor_decoder* d)
{
    if (d->sh.slice_type == AVCOR_SLICE_I || d->sh.slice_type == AVCOR_SLICE_SI) return 0;
    const int count = d->sh.num_ref_idx_l0_active;
    avcor_frame* list[AVCOR_MAX_REFS + 1];
    for (int i = 0; i < count; i++) list[i] = i < d->list0_count ? d->list0[i] : nullptr;
    const int maxf = max_frame_num(d);
    int pred = d->sh.frame_num;
    for (int op = 0; op < d->sh.reorder_count; op++) {
        const int idc = d->sh.reorder[op][0], val = d->sh.reorder[op][1];
        avcor_frame* pic;
        if (idc < 2) {
            int abs_diff = val + 1;
            int no_wrap = idc == 0 ? pred - abs_diff : pred + abs_diff;
            if (no_wrap < 0) no_wrap += maxf;
            if (no_wrap >= maxf) no_wrap -= maxf;
            pred = no_wrap;
            int pic_num = no_wrap > d->sh.frame_num ? no_wrap - maxf : no_wrap;
            pic = find_short(d, pic_num);
        } else {
            pic = find_long(d, val);
        }
        if (!pic) continue;  // a missing picture leaves the list as it is
        // Clause 8.2.4.3.1/2: insert at position op and remove the later copy.
        for (int c = count; c > op; c--) list[c] = list[c - 1];
        list[op] = pic;
        int n = op + 1;
        for (int c = op + 1; c <= count; c++)
            if (list[c] != pic) list[n++] = list[c];
    }
    // Positions without a picture take the first entry, so every index the syntax admits names a frame.
    int n = 0;
    for (int i = 0; i < count; i++) {
        if (!list[i]) list[i] = list[0];
        if (list[i]) n = i + 1;
    }
    for (int i = 0; i < n; i++) d->list0[i] = list[i];
    d->list0_count = list[0] ? count : 0;
    return 0;
}

namespace {

void unmark_excess(avcor_decoder* d)
{
    // Drops the oldest short-term frame (clause 8.2.5.3) until the store has room for the current picture.
    for (;;) {
        int refs = 0;
        avcor_frame* oldest = nullptr;
        for (int i = 0; i < d->frame_count; i++) {
            avcor_frame* f = d->frames[i];
            if (f == d->cur || !f->ref_state) continue;
            refs++;
            if (f->ref_state == 1 && (!oldest || f->frame_num_wrap < oldest->frame_num_wrap)) oldest = f;
        }
        if (refs < d->max_refs) return;
        if (!oldest) {
            for (int i = 0; i < d->frame_count; i++)
                if (d->frames[i] != d->cur && d->frames[i]->ref_state == 2) {
                    oldest = d->frames[i];
                    break;
                }
        }
        if (!oldest) return;
        oldest->ref_state = 0;
    }
}

}  // namespace

int avcor_ref_pic_marking(avcor_decoder* d)
{
    avcor_frame* cur = d->cur;
    const avcor_slice_header* h = &d->pic_sh;
    if (d->pic_nal_ref_idc == 0) return 0;  // not kept: the next picture reuses the frame
    const int maxf = 1 << h->sps->log2_max_frame_num;
    bool current_long = false;
    int result = 0;
    // Frame numbers as seen from the current picture.
    for (int i = 0; i < d->frame_count; i++) {
        avcor_frame* f = d->frames[i];
        if (f == cur || f->ref_state != 1) continue;
        f->frame_num_wrap = f->frame_num > h->frame_num ? f->frame_num - maxf : f->frame_num;
        f->pic_num = f->frame_num_wrap;
    }
    if (d->pic_is_idr) {
        for (int i = 0; i < d->frame_count; i++)
            if (d->frames[i] != cur) d->frames[i]->ref_state = 0;
        if (h->long_term_reference_flag) {
            current_long = true;
            cur->long_term_frame_idx = 0;
            d->max_long_term_frame_idx = 0;
        } else {
            d->max_long_term_frame_idx = -1;
        }
    } else if (h->adaptive_ref_pic_marking_mode_flag) {
        for (int k = 0; k < h->mmco_count; k++) {
            const int op = h->mmco[k][0], v = h->mmco[k][1];
            avcor_frame* f;
            switch (op) {
            case 1:
                if ((f = find_short(d, h->frame_num - (v + 1)))) f->ref_state = 0;
                break;
            case 2:
                if ((f = find_long(d, v))) f->ref_state = 0;
                break;
            case 3: {
                const int idx = h->mmco[k][2];
                if ((f = find_short(d, h->frame_num - (v + 1)))) {
                    avcor_frame* old = find_long(d, idx);
                    if (old) old->ref_state = 0;
                    f->ref_state = 2;
                    f->long_term_frame_idx = idx;
                }
                break;
            }
            case 4:
                d->max_long_term_frame_idx = v - 1;
                for (int i = 0; i < d->frame_count; i++) {
                    avcor_frame* g = d->frames[i];
                    if (g != cur && g->ref_state == 2 && g->long_term_frame_idx > v - 1) g->ref_state = 0;
                }
                break;
            case 5:
                for (int i = 0; i < d->frame_count; i++)
                    if (d->frames[i] != cur) d->frames[i]->ref_state = 0;
                d->max_long_term_frame_idx = -1;
                cur->frame_num = 0;
                break;
            case 6: {
                avcor_frame* old = find_long(d, v);
                if (old) old->ref_state = 0;
                current_long = true;
                cur->long_term_frame_idx = v;
                break;
            }
            }
        }
    } else {
        unmark_excess(d);
    }
    unmark_excess(d);  // a stream that overfills the store still leaves a frame for the next picture
    cur->ref_state = current_long ? 2 : 1;
    cur->frame_num_wrap = cur->frame_num;
    // The next picture goes into an unused frame.
    for (int i = 0; i < d->frame_count; i++) {
        avcor_frame* f = d->frames[i];
        if (f != cur && f->ref_state == 0) {
            d->cur = f;
            return result;
        }
    }
    // Unreachable while unmark_excess leaves room; keep decoding into the same frame otherwise.
    cur->ref_state = 0;
    return -1;
}
