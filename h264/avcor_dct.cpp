// Inverse and forward transforms (ITU-T H.264 clauses 8.5.10, 8.5.11, 8.5.12.2, 8.5.13). The inverse
// 4x4 transform runs entirely in wrapping 16-bit arithmetic (rows, columns and the +32 rounding), so the
// SIMD forms agree with it on every input, not only on the 16-bit range a conforming stream keeps.
#include "avcor_dsp.h"
#include "simd/avcor_simd.h"

namespace {

// Keeps the low 16 bits of v as a signed value, so 40000 becomes -25536. The detour through
// unsigned makes the reduction modulo 65536 well defined for negative input too.
inline int16_t w16(int v)
{
    return (int16_t)(uint16_t)(unsigned)v;
}

inline uint8_t clip_pixel(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// One butterfly of the inverse 4x4 transform over four values, each step in 16 bits.
inline void idct4_1d(int16_t d0, int16_t d1, int16_t d2, int16_t d3, int16_t out[4])
{
    // The operands are promoted to int, so each sum is exact until w16 wraps it. Dropping a w16
    // here would change results for large coefficients.
    const int16_t e0 = w16(d0 + d2), e1 = w16(d0 - d2);
    // The shifts are arithmetic and round towards minus infinity, so -3 >> 1 gives -2. Each is
    // applied to one input before the subtraction or addition; halving the combined value would
    // round differently.
    const int16_t e2 = w16((d1 >> 1) - d3), e3 = w16(d1 + (d3 >> 1));
    out[0] = w16(e0 + e3);
    out[1] = w16(e1 + e2);
    out[2] = w16(e1 - e2);
    out[3] = w16(e0 - e3);
}

// The 8-point inverse transform of clause 8.5.13 on one line, in 32 bits.
inline void idct8_1d(const int32_t* s, int32_t* o)
{
    // The even inputs build b0, b2, b4 and b6, and the odd inputs build b1, b3, b5 and b7. The
    // outputs are their mirrored sums and differences. With only s[0] = 64, every odd term is zero
    // and all eight outputs are 64.
    const int32_t a0 = s[0] + s[4], a4 = s[0] - s[4];
    const int32_t a2 = (s[2] >> 1) - s[6], a6 = s[2] + (s[6] >> 1);
    const int32_t b0 = a0 + a6, b2 = a4 + a2, b4 = a4 - a2, b6 = a0 - a6;
    const int32_t a1 = -s[3] + s[5] - s[7] - (s[7] >> 1);
    const int32_t a3 = s[1] + s[7] - s[3] - (s[3] >> 1);
    const int32_t a5 = -s[1] + s[7] + s[5] + (s[5] >> 1);
    const int32_t a7 = s[3] + s[5] + s[1] + (s[1] >> 1);
    const int32_t b1 = a1 + (a7 >> 2), b7 = a7 - (a1 >> 2);
    const int32_t b3 = a3 + (a5 >> 2), b5 = (a3 >> 2) - a5;
    o[0] = b0 + b7;
    o[1] = b2 + b5;
    o[2] = b4 + b3;
    o[3] = b6 + b1;
    o[4] = b6 - b1;
    o[5] = b4 - b3;
    o[6] = b2 - b5;
    o[7] = b0 - b7;
}

// Forward 8-point transform matching idct8_1d (the integer DCT of H.264 High profile encoders).
inline void dct8_1d(const int32_t* s, int32_t* o)
{
    // Sums of mirrored samples feed the even outputs and differences feed the odd ones. A flat
    // line of ones gives s07 to s34 = 2, a0 = a1 = 4, and so o[0] = 8 with every other output
    // zero.
    const int32_t s07 = s[0] + s[7], s16 = s[1] + s[6], s25 = s[2] + s[5], s34 = s[3] + s[4];
    const int32_t a0 = s07 + s34, a1 = s16 + s25, a2 = s07 - s34, a3 = s16 - s25;
    const int32_t d07 = s[0] - s[7], d16 = s[1] - s[6], d25 = s[2] - s[5], d34 = s[3] - s[4];
    const int32_t a4 = d16 + d25 + (d07 + (d07 >> 1));
    const int32_t a5 = d07 - d34 - (d25 + (d25 >> 1));
    const int32_t a6 = d07 + d34 - (d16 + (d16 >> 1));
    const int32_t a7 = d16 - d25 + (d34 + (d34 >> 1));
    o[0] = a0 + a1;
    o[1] = a4 + (a7 >> 2);
    o[2] = a2 + (a3 >> 1);
    o[3] = a5 + (a6 >> 2);
    o[4] = a0 - a1;
    o[5] = a6 - (a5 >> 2);
    o[6] = (a2 >> 1) - a3;
    o[7] = (a4 >> 2) - a7;
}

// Column and row, in units of 4x4 blocks, of the block with a given index. Blocks run in raster
// order inside each 8x8 quadrant, and the quadrants follow in raster order too. Index 6 is column
// 2, row 1, so its first sample is at x = 8, y = 4.
const int k_block4_x[16] = {0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3};
const int k_block4_y[16] = {0, 0, 1, 1, 0, 0, 1, 1, 2, 2, 3, 3, 2, 2, 3, 3};

}  // namespace

void avcor_add4x4_idct(uint8_t* dst, int stride, int16_t dct[16])
{
    int16_t t[16];
    // Rows are transformed into t first, then columns. The truncating shifts make the order
    // matter, so swapping the passes could alter low bits. The coefficient block itself is only
    // read.
    for (int y = 0; y < 4; y++) idct4_1d(dct[4 * y], dct[4 * y + 1], dct[4 * y + 2], dct[4 * y + 3], &t[4 * y]);
    for (int x = 0; x < 4; x++) {
        int16_t h[4];
        idct4_1d(t[x], t[4 + x], t[8 + x], t[12 + x], h);
        for (int y = 0; y < 4; y++) {
            // The rounding sum wraps before the shift: h[y] = 32767 becomes -32737, and the
            // residual is -512 rather than +512.
            const int16_t r = (int16_t)(w16(h[y] + 32) >> 6);
            dst[y * stride + x] = clip_pixel(dst[y * stride + x] + r);
        }
    }
}

// A block whose only coefficient is the DC: both passes of the transform carry it unchanged to every
// sample, so the residual is (dc + 32) >> 6 throughout, in the same 16-bit arithmetic.
void avcor_add4x4_dc(uint8_t* dst, int stride, int dc)
{
    // A dc of 100 gives 132 >> 6 = 2, while -100 gives -68 >> 6 = -2, because the shift rounds
    // down.
    const int r = (int16_t)(w16(dc + 32) >> 6);
    for (int y = 0; y < 4; y++, dst += stride)
        for (int x = 0; x < 4; x++) dst[x] = clip_pixel(dst[x] + r);
}

// The four DC values belong to the top left, top right, bottom left and bottom right 4x4 blocks,
// in that order.
void avcor_add8x8_dc(uint8_t* dst, int stride, const int16_t dc[4])
{
    avcor_add4x4_dc(dst, stride, dc[0]);
    avcor_add4x4_dc(dst + 4, stride, dc[1]);
    avcor_add4x4_dc(dst + 4 * stride, stride, dc[2]);
    avcor_add4x4_dc(dst + 4 * stride + 4, stride, dc[3]);
}

void avcor_add8x8_idct(uint8_t* dst, int stride, int16_t dct[4 * 16])
{
    avcor_add4x4_idct(dst, stride, dct);
    avcor_add4x4_idct(dst + 4, stride, dct + 16);
    avcor_add4x4_idct(dst + 4 * stride, stride, dct + 32);
    avcor_add4x4_idct(dst + 4 * stride + 4, stride, dct + 48);
}

void avcor_add16x16_idct(uint8_t* dst, int stride, int16_t dct[16 * 16])
{
    // Coefficients are stored consecutively by block index, 16 per block, while the table places
    // each block in the picture.
    for (int b = 0; b < 16; b++)
        avcor_add4x4_idct(dst + 4 * (k_block4_y[b] * stride + k_block4_x[b]), stride, dct + 16 * b);
}

void avcor_sub4x4_dct(int16_t dct[16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b)
{
    int d[16], t[16];
    // The residual is a minus b, so a is the block being coded and b its prediction; adding the
    // inverse transform back onto b approximates a.
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) d[4 * y + x] = a[y * stride_a + x] - b[y * stride_b + x];
    for (int y = 0; y < 4; y++) {
        const int* r = &d[4 * y];
        const int s03 = r[0] + r[3], s12 = r[1] + r[2], d03 = r[0] - r[3], d12 = r[1] - r[2];
        t[4 * y + 0] = s03 + s12;
        t[4 * y + 1] = 2 * d03 + d12;
        t[4 * y + 2] = s03 - s12;
        t[4 * y + 3] = d03 - 2 * d12;
    }
    for (int x = 0; x < 4; x++) {
        const int s03 = t[x] + t[12 + x], s12 = t[4 + x] + t[8 + x];
        const int d03 = t[x] - t[12 + x], d12 = t[4 + x] - t[8 + x];
        // The largest magnitude possible here is 255 * 36 = 9180, so w16 only narrows the type and
        // loses nothing. A flat residual of 1 yields 16 in dct[0] and zero elsewhere.
        dct[x] = w16(s03 + s12);
        dct[4 + x] = w16(2 * d03 + d12);
        dct[8 + x] = w16(s03 - s12);
        dct[12 + x] = w16(d03 - 2 * d12);
    }
}

void avcor_sub8x8_dct(int16_t dct[4 * 16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b)
{
    avcor_sub4x4_dct(dct, a, stride_a, b, stride_b);
    avcor_sub4x4_dct(dct + 16, a + 4, stride_a, b + 4, stride_b);
    avcor_sub4x4_dct(dct + 32, a + 4 * stride_a, stride_a, b + 4 * stride_b, stride_b);
    avcor_sub4x4_dct(dct + 48, a + 4 * stride_a + 4, stride_a, b + 4 * stride_b + 4, stride_b);
}

void avcor_sub16x16_dct(int16_t dct[16 * 16], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b)
{
    for (int i = 0; i < 16; i++) {
        // Uses the same table as avcor_add16x16_idct, so block i of the output is read back at the
        // same position.
        const int x = 4 * k_block4_x[i], y = 4 * k_block4_y[i];
        avcor_sub4x4_dct(dct + 16 * i, a + y * stride_a + x, stride_a, b + y * stride_b + x, stride_b);
    }
}

void avcor_add8x8_idct8(uint8_t* dst, int stride, int16_t dct[64])
{
    // The DC term reaches every output of both passes with weight one and no shift, so adding 32
    // here equals adding 32 to each of the 64 results. The block is modified, so running the
    // function twice on the same coefficients would add the rounding twice.
    dct[0] = w16(dct[0] + 32);  // rounding term of the final >> 6, applied to the caller's block
    int32_t t[64], line[8], out[8];
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) line[x] = dct[8 * y + x];
        idct8_1d(line, &t[8 * y]);
    }
    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) line[y] = t[8 * y + x];
        idct8_1d(line, out);
        for (int y = 0; y < 8; y++) dst[y * stride + x] = clip_pixel(dst[y * stride + x] + (out[y] >> 6));
    }
}

void avcor_add16x16_idct8(uint8_t* dst, int stride, int16_t dct[4 * 64])
{
    avcor_add8x8_idct8(dst, stride, dct);
    avcor_add8x8_idct8(dst + 8, stride, dct + 64);
    avcor_add8x8_idct8(dst + 8 * stride, stride, dct + 128);
    avcor_add8x8_idct8(dst + 8 * stride + 8, stride, dct + 192);
}

// Works in 32 bits through both passes and narrows only when storing. Each pass multiplies a flat
// signal by 8, so a flat residual of 255 gives 255 * 64 = 16320 in dct[0], which still fits.
void avcor_sub8x8_dct8(int16_t dct[64], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b)
{
    int32_t t[64], line[8], out[8];
    for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) line[x] = a[y * stride_a + x] - b[y * stride_b + x];
        dct8_1d(line, &t[8 * y]);
    }
    for (int x = 0; x < 8; x++) {
        for (int y = 0; y < 8; y++) line[y] = t[8 * y + x];
        dct8_1d(line, out);
        for (int y = 0; y < 8; y++) dct[8 * y + x] = w16(out[y]);
    }
}

void avcor_sub16x16_dct8(int16_t dct[4 * 64], const uint8_t* a, int stride_a, const uint8_t* b, int stride_b)
{
    avcor_sub8x8_dct8(dct, a, stride_a, b, stride_b);
    avcor_sub8x8_dct8(dct + 64, a + 8, stride_a, b + 8, stride_b);
    avcor_sub8x8_dct8(dct + 128, a + 8 * stride_a, stride_a, b + 8 * stride_b, stride_b);
    avcor_sub8x8_dct8(dct + 192, a + 8 * stride_a + 8, stride_a, b + 8 * stride_b + 8, stride_b);
}

void avcor_idct4x4dc(int16_t d[16])
{
    int16_t t[16];
    // A 4x4 Hadamard transform done in place, columns first, with no scaling. The temporary t
    // holds the first pass so that d can be overwritten in the second. A lone d[0] = 5 turns into
    // 5 in all 16 positions.
    for (int x = 0; x < 4; x++) {
        const int s01 = d[x] + d[4 + x], d01 = d[x] - d[4 + x];
        const int s23 = d[8 + x] + d[12 + x], d23 = d[8 + x] - d[12 + x];
        t[x] = w16(s01 + s23);
        t[4 + x] = w16(s01 - s23);
        t[8 + x] = w16(d01 - d23);
        t[12 + x] = w16(d01 + d23);
    }
    for (int y = 0; y < 4; y++) {
        const int16_t* r = &t[4 * y];
        const int s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
        d[4 * y + 0] = w16(s01 + s23);
        d[4 * y + 1] = w16(s01 - s23);
        d[4 * y + 2] = w16(d01 - d23);
        d[4 * y + 3] = w16(d01 + d23);
    }
}

void avcor_dct4x4dc(int16_t d[16])
{
    // The Hadamard matrix is symmetric, so the same butterflies serve the forward direction; only
    // the halving differs. Sixteen values of 3 sum to 48 and store 24. The +1 is added in int, so
    // 32767 does not overflow before the shift.
    avcor_idct4x4dc(d);
    for (int i = 0; i < 16; i++) d[i] = (int16_t)((d[i] + 1) >> 1);
}

void avcor_dct2x2dc(int16_t d[4])
{
    // All four inputs are copied first because the results overwrite them. Applying the function
    // twice returns the input times 4, barring wrap-around: 1, 0, 0, 0 becomes 1, 1, 1, 1 and then
    // 4, 0, 0, 0.
    const int a = d[0], b = d[1], c = d[2], e = d[3];
    d[0] = w16(a + b + c + e);
    d[1] = w16(a - b + c - e);
    d[2] = w16(a + b - c - e);
    d[3] = w16(a - b - c + e);
}

void avcor_dct_init(uint32_t cpu_flags, avcor_dct_table* t)
{
    // Every entry first gets its portable version, so the table is complete even when cpu_flags is
    // zero. The blocks below then replace single entries.
    t->sub4x4_dct = avcor_sub4x4_dct;
    t->add4x4_idct = avcor_add4x4_idct;
    t->sub8x8_dct = avcor_sub8x8_dct;
    t->add8x8_idct = avcor_add8x8_idct;
    t->sub16x16_dct = avcor_sub16x16_dct;
    t->add16x16_idct = avcor_add16x16_idct;
    t->sub8x8_dct8 = avcor_sub8x8_dct8;
    t->add8x8_idct8 = avcor_add8x8_idct8;
    t->sub16x16_dct8 = avcor_sub16x16_dct8;
    t->add16x16_idct8 = avcor_add16x16_idct8;
    t->dct4x4dc = avcor_dct4x4dc;
    t->idct4x4dc = avcor_idct4x4dc;
    t->dct2x2dc = avcor_dct2x2dc;
    // The 2x2 transform is its own inverse up to scale, so one function fills both entries.
    t->idct2x2dc = avcor_dct2x2dc;
#if AVCOR_HAVE_SIMD
    // Tests the extended flag, so a processor with plain MMX alone keeps the portable functions.
    if (cpu_flags & AVCOR_CPU_MMXEXT) {
        t->add4x4_idct = avcor_add4x4_idct_mmx;
        t->add8x8_idct = avcor_add8x8_idct_mmx;
        t->add16x16_idct = avcor_add16x16_idct_mmx;
        t->idct4x4dc = avcor_idct4x4dc_mmx;
    }
    // Must follow the MMX block, since it overrides two of its entries. With both flags set,
    // add4x4_idct and idct4x4dc still point to the MMX forms, so the MMX state still needs
    // releasing after they run.
    if (cpu_flags & AVCOR_CPU_SSE2) {
        t->add8x8_idct = avcor_add8x8_idct_sse2;
        t->add16x16_idct = avcor_add16x16_idct_sse2;
    }
#endif
}
