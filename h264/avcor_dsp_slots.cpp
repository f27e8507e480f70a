// Descriptions of the processing-function tables: each slot by name, offset and call form.
#include <stddef.h>
#include "avcor_dsp.h"

namespace {

// Gives each table's init function the void* signature that avcor_table_info.init needs. Init is a
// template argument, so every table gets its own real function of that type, and none is called
// through a cast function pointer, which would be undefined. The cast of t is unchecked: the
// caller must pass suitably aligned storage for a T, of at least the size in the same entry.
template <typename T, void (*Init)(uint32_t, T*)>
void init_as(uint32_t cpu_flags, void* t)
{
    Init(cpu_flags, static_cast<T*>(t));
}

#define SLOT(T, field, kind, w, h) {#field, (uint32_t)offsetof(T, field), AVCOR_SLOT_##kind, w, h}
// The index is both printed into the name and used in the offset, so it must be a plain literal.
// It is not checked against the array length, and the step assumes function pointers as large as
// void*. With 8-byte pointers sa8d[1] follows 21 earlier slots, so its offset is 21 * 8 + 1 * 8 =
// 176.
#define SLOT_AT(T, field, i, kind, w, h) {#field "[" #i "]", (uint32_t)(offsetof(T, field) + (i) * sizeof(void*)), AVCOR_SLOT_##kind, w, h}

// The intra predictor tables: slot[0 .. n - 1], all of one kind and size.
#define PREDICT_SLOTS7(T, kind, n)                                                                             \
    SLOT_AT(T, slot, 0, kind, n, n), SLOT_AT(T, slot, 1, kind, n, n), SLOT_AT(T, slot, 2, kind, n, n),          \
        SLOT_AT(T, slot, 3, kind, n, n), SLOT_AT(T, slot, 4, kind, n, n), SLOT_AT(T, slot, 5, kind, n, n),      \
        SLOT_AT(T, slot, 6, kind, n, n)
// Seven rows plus five make 12, which must stay equal to AVCOR_I4_SLOTS.
#define PREDICT_SLOTS12(T, kind, n)                                                                            \
    PREDICT_SLOTS7(T, kind, n), SLOT_AT(T, slot, 7, kind, n, n), SLOT_AT(T, slot, 8, kind, n, n),               \
        SLOT_AT(T, slot, 9, kind, n, n), SLOT_AT(T, slot, 10, kind, n, n), SLOT_AT(T, slot, 11, kind, n, n)
const avcor_slot_info predict_16x16[] = {PREDICT_SLOTS7(avcor_predict_16x16_table, PREDICT, 16)};
const avcor_slot_info predict_chroma[] = {PREDICT_SLOTS7(avcor_predict_chroma_table, PREDICT, 8)};
const avcor_slot_info predict_4x4[] = {PREDICT_SLOTS12(avcor_predict_4x4_table, PREDICT, 4)};
// A kind of its own, because these predictors take a third argument, flags.
const avcor_slot_info predict_8x8[] = {PREDICT_SLOTS12(avcor_predict_8x8_table, PREDICT8x8, 8)};
typedef avcor_pixel_table px;
// Only the four sizes that all measures share, since sa8d has no smaller ones; the other three
// measures add slots 4 to 6 by hand.
#define PIXEL_SIZES(field)                                                                                        \
    SLOT_AT(px, field, 0, PIXEL_CMP, 16, 16), SLOT_AT(px, field, 1, PIXEL_CMP, 16, 8),                            \
        SLOT_AT(px, field, 2, PIXEL_CMP, 8, 16), SLOT_AT(px, field, 3, PIXEL_CMP, 8, 8)
const avcor_slot_info pixel[] = {
    PIXEL_SIZES(sad),  SLOT_AT(px, sad, 4, PIXEL_CMP, 8, 4),  SLOT_AT(px, sad, 5, PIXEL_CMP, 4, 8),  SLOT_AT(px, sad, 6, PIXEL_CMP, 4, 4),
    PIXEL_SIZES(ssd),  SLOT_AT(px, ssd, 4, PIXEL_CMP, 8, 4),  SLOT_AT(px, ssd, 5, PIXEL_CMP, 4, 8),  SLOT_AT(px, ssd, 6, PIXEL_CMP, 4, 4),
    PIXEL_SIZES(satd), SLOT_AT(px, satd, 4, PIXEL_CMP, 8, 4), SLOT_AT(px, satd, 5, PIXEL_CMP, 4, 8), SLOT_AT(px, satd, 6, PIXEL_CMP, 4, 4),
    PIXEL_SIZES(sa8d),
};
typedef avcor_dct_table dct;
// The two numbers depend on the kind. SUB_DCT gives the side of the sample area, ADD_IDCT the
// number of blocks, and a second number of 8 marks the 8x8 transform. So add16x16_idct8 with (4,
// 8) takes 4 * 64 = 256 coefficients.
const avcor_slot_info dct_slots[] = {
    SLOT(dct, sub4x4_dct, SUB_DCT, 4, 0),      SLOT(dct, add4x4_idct, ADD_IDCT, 1, 0),
    SLOT(dct, sub8x8_dct, SUB_DCT, 8, 0),      SLOT(dct, add8x8_idct, ADD_IDCT, 4, 0),
    SLOT(dct, sub16x16_dct, SUB_DCT, 16, 0),   SLOT(dct, add16x16_idct, ADD_IDCT, 16, 0),
    SLOT(dct, sub8x8_dct8, SUB_DCT, 8, 8),     SLOT(dct, add8x8_idct8, ADD_IDCT, 1, 8),
    SLOT(dct, sub16x16_dct8, SUB_DCT, 16, 8),  SLOT(dct, add16x16_idct8, ADD_IDCT, 4, 8),
    SLOT(dct, dct4x4dc, DC_TRANSFORM, 16, 0),  SLOT(dct, idct4x4dc, DC_TRANSFORM, 16, 0),
    SLOT(dct, dct2x2dc, DC_TRANSFORM, 4, 0),   SLOT(dct, idct2x2dc, DC_TRANSFORM, 4, 0),
};
typedef avcor_recon_table rc;
const avcor_slot_info recon[] = {
    SLOT(rc, add4x4_dc, ADD4x4_DC, 4, 4),          SLOT(rc, add8x8_dc, ADD8x8_DC, 8, 8),
    SLOT(rc, add4x4_levels, ADD4x4_LEVELS, 4, 4),  SLOT(rc, add8x8_levels, ADD8x8_LEVELS, 8, 8),
    SLOT(rc, add16x16_levels, ADD16x16_LEVELS, 16, 16), SLOT(rc, add_chroma_levels, ADD_CHROMA_LEVELS, 8, 8),
    SLOT(rc, clear_levels, CLEAR_LEVELS, 16, 0),
};
typedef avcor_mc_table mc;
#define AVG_SIZES(field, kind)                                                                                      \
    SLOT_AT(mc, field, 0, kind, 16, 16), SLOT_AT(mc, field, 1, kind, 16, 8), SLOT_AT(mc, field, 2, kind, 8, 16),    \
        SLOT_AT(mc, field, 3, kind, 8, 8), SLOT_AT(mc, field, 4, kind, 8, 4), SLOT_AT(mc, field, 5, kind, 4, 8),    \
        SLOT_AT(mc, field, 6, kind, 4, 4), SLOT_AT(mc, field, 7, kind, 4, 2), SLOT_AT(mc, field, 8, kind, 2, 4),    \
        SLOT_AT(mc, field, 9, kind, 2, 2)
// Zero sizes mark forms that take width and height as call arguments; the averages have theirs
// fixed by the slot.
const avcor_slot_info mc_slots[] = {
    SLOT(mc, mc_luma, MC_LUMA, 0, 0), SLOT(mc, get_ref, GET_REF, 0, 0), SLOT(mc, mc_chroma, MC_CHROMA, 0, 0),
    AVG_SIZES(avg, AVG),              AVG_SIZES(avg_weight, AVG_WEIGHT), SLOT(mc, mc_chroma2, MC_CHROMA2, 0, 0),
};
typedef avcor_halfpel_table hp;
// For the filters the pair is a direction, not a size: (1, 0) horizontal, (0, 1) vertical.
const avcor_slot_info halfpel[] = {SLOT(hp, planes, HALFPEL_PLANES, 0, 0), SLOT(hp, filter_h, HALFPEL_FILTER, 1, 0),
                                   SLOT(hp, filter_v, HALFPEL_FILTER, 0, 1)};
typedef avcor_quant_table qt;
// QUANT takes one multiplier per coefficient, QUANT_DC a single one for the block.
const avcor_slot_info quant[] = {
    SLOT(qt, quant_8x8, QUANT, 64, 0),      SLOT(qt, quant_4x4, QUANT, 16, 0),     SLOT(qt, quant_4x4_dc, QUANT_DC, 16, 0),
    SLOT(qt, quant_2x2_dc, QUANT_DC, 4, 0), SLOT(qt, dequant_4x4, DEQUANT, 16, 0), SLOT(qt, dequant_8x8, DEQUANT, 64, 0),
};
typedef avcor_deblock_table db;
// The first number is the edge length in samples; the second tells the direction, 0 for a
// horizontal edge and 1 for a vertical one.
const avcor_slot_info deblock[] = {
    SLOT(db, v_luma, DEBLOCK, 16, 0),          SLOT(db, h_luma, DEBLOCK, 16, 1),
    SLOT(db, v_chroma, DEBLOCK, 8, 0),         SLOT(db, h_chroma, DEBLOCK, 8, 1),
    SLOT(db, v_luma_intra, DEBLOCK_INTRA, 16, 0), SLOT(db, h_luma_intra, DEBLOCK_INTRA, 16, 1),
    SLOT(db, v_chroma_intra, DEBLOCK_INTRA, 8, 0), SLOT(db, h_chroma_intra, DEBLOCK_INTRA, 8, 1),
    SLOT(db, strengths, DEBLOCK_STRENGTHS, 0, 0), SLOT(db, mb, DEBLOCK_MB, 0, 0),
};

// slots must be the array itself, as a pointer would make the sizeof count wrong.
#define TABLE(name, T, init, slots) {name, (uint32_t)sizeof(T), init_as<T, init>, slots, (int32_t)(sizeof slots / sizeof slots[0])}
const avcor_table_info tables[] = {
    TABLE("predict_16x16", avcor_predict_16x16_table, avcor_predict_16x16_init, predict_16x16),
    TABLE("predict_chroma", avcor_predict_chroma_table, avcor_predict_chroma_init, predict_chroma),
    TABLE("predict_4x4", avcor_predict_4x4_table, avcor_predict_4x4_init, predict_4x4),
    TABLE("predict_8x8", avcor_predict_8x8_table, avcor_predict_8x8_init, predict_8x8),
    TABLE("pixel", avcor_pixel_table, avcor_pixel_init, pixel),
    TABLE("dct", avcor_dct_table, avcor_dct_init, dct_slots),
    TABLE("recon", avcor_recon_table, avcor_recon_init, recon),
    TABLE("mc", avcor_mc_table, avcor_mc_init, mc_slots),
    TABLE("halfpel", avcor_halfpel_table, avcor_halfpel_init, halfpel),
    TABLE("quant", avcor_quant_table, avcor_quant_init, quant),
    TABLE("deblock", avcor_deblock_table, avcor_deblock_init, deblock),
};

}  // namespace

// count is written unconditionally, so it must not be null. The result points to constant static
// storage that the caller must not free.
const avcor_table_info* avcor_dsp_tables(int* count)
{
    *count = (int)(sizeof tables / sizeof tables[0]);
    return tables;
}
