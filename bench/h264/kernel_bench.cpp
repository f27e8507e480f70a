// Per-kernel timings: each processing function of the portable tables against the table filled with the
// detected flags, on fixed random data.
#include <stdio.h>
#include <string.h>
#include <chrono>
#include <vector>
#include "avcor_dsp.h"
#include "avcor_frame.h"

namespace {

// Times one kernel at a time through two sets of function tables, index 0 portable and index 1
// built from the caller's flags, and prints both times with their ratio. Both sets get the same
// call sequence and arguments. The input comes from one generator with a fixed seed, so it repeats
// from run to run, but a draw added in between changes all data drawn after it.
uint32_t g_seed = 12345;
// Takes bits 16 to 23 because the low bits of such a generator repeat after few steps. The first
// state is 0xD3DC167E, so the first byte is 0xDC.
uint8_t rnd() { return (uint8_t)((g_seed = g_seed * 1103515245u + 12345u) >> 16); }

// Returns the lowest average of three passes, since other work on the machine can only lengthen
// this wall-clock time. f gets the call index so that it can vary its arguments.
template <class F>
double ns_per_call(int calls, F f)
{
    double best = 1e30;
    for (int rep = 0; rep < 3; rep++) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < calls; i++) f(i);
        // Runs once per pass inside the timed span, so its cost is spread over all calls.
        avcor_cpu_emms();
        const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / calls;
        if (ns < best) best = ns;
    }
    return best;
}

// The ratio is portable over SIMD: 120 ns against 30 ns prints 4.00x, and a value below 1 means
// the SIMD kernel is slower.
void line(const char* name, double portable, double simd)
{
    printf("  %-34s %9.1f ns %9.1f ns  %5.2fx\n", name, portable, simd, portable / simd);
}

struct tables {
    avcor_mc_table mc;
    avcor_dct_table dct;
    avcor_quant_table quant;
    avcor_deblock_table deblock;
    avcor_halfpel_table halfpel;
    explicit tables(uint32_t f)
    {
        avcor_halfpel_init(f, &halfpel);
        avcor_mc_init(f, &mc);
        avcor_dct_init(f, &dct);
        avcor_quant_init(f, &quant);
        avcor_deblock_init(f, &deblock);
    }
};

}  // namespace

void kernel_bench(uint32_t simd_flags)
{
    const tables t[2] = {tables(0), tables(simd_flags)};
    enum { S = 128 };
    std::vector<uint8_t> planes_buf(4 * S * S), dst(S * S);
    for (auto& v : planes_buf) v = rnd();
    const uint8_t* planes[4];
    // Each pointer sits 40 rows down and 40 columns in, so reads to the left of or above a block
    // stay inside its 128x128 plane.
    for (int i = 0; i < 4; i++) planes[i] = planes_buf.data() + i * S * S + 40 * S + 40;
    // Six rows, one for each qp % 6. Row 0 holds 160 at i = 0, 208 at i = 1 and 4, and 256 at i =
    // 5.
    int32_t matrix[6][16];
    for (int q = 0; q < 6; q++)
        for (int i = 0; i < 16; i++) matrix[q][i] = 16 * (10 + q + 3 * ((i & 1) + ((i >> 2) & 1)));
    int16_t coef[256];
    const int8_t tc0[4] = {2, 3, 1, 4};
    double r[2];
    // Deblocking sees decoded pictures: a gentle gradient with small noise, so that most lines filter.
    std::vector<uint8_t> smooth(S * S);
    for (int i = 0; i < S * S; i++) smooth[i] = (uint8_t)(100 + (i % S) / 4 + (rnd() & 7));

    printf("\nkernels (portable, SIMD, speed-up)\n");
    const struct { int w, h, mvx, mvy; const char* name; } luma[] = {
        {16, 16, 0, 0, "mc_luma 16x16 copy"}, {16, 16, 1, 3, "mc_luma 16x16 average"},
        {8, 8, 3, 1, "mc_luma 8x8 average"},   {4, 4, 1, 1, "mc_luma 4x4 average"}};
    for (const auto& l : luma) {
        for (int k = 0; k < 2; k++)
            r[k] = ns_per_call(200000, [&](int i) {
                // Vectors are in quarter samples, so adding 4 * (i & 7) moves the block by 0 to 7
                // whole samples and leaves the fraction, and with it the kind of interpolation,
                // unchanged.
                t[k].mc.mc_luma(planes, S, dst.data(), S, l.mvx + 4 * (i & 7), l.mvy, l.w, l.h);
            });
        line(l.name, r[0], r[1]);
    }
    // Chroma vectors are in eighth samples; the horizontal one runs from 3 to 10 and so passes
    // through all eight fractions.
    for (int w = 8; w >= 4; w -= 4) {
        for (int k = 0; k < 2; k++)
            r[k] = ns_per_call(200000, [&](int i) { t[k].mc.mc_chroma(planes[0], S, dst.data(), S, 3 + (i & 7), 5, w, w); });
        line(w == 8 ? "mc_chroma 8x8" : "mc_chroma 4x4", r[0], r[1]);
    }
    for (int k = 0; k < 2; k++)
        r[k] = ns_per_call(200000, [&](int i) {
            // Refilled before each call because the kernel gets coef writable; both tables thus
            // see the same values, -20 to 20, for the same i. The fill is timed in both columns
            // and pulls the ratio towards 1.
            for (int j = 0; j < 16; j++) coef[j] = (int16_t)((j * 37 + i) % 41 - 20);
            t[k].dct.add4x4_idct(dst.data() + (i & 15), S, coef);
        });
    line("add4x4_idct (with coefficient fill)", r[0], r[1]);
    for (int k = 0; k < 2; k++)
        r[k] = ns_per_call(50000, [&](int i) {
            for (int j = 0; j < 256; j++) coef[j] = (int16_t)((j * 37 + i) % 41 - 20);
            t[k].dct.add16x16_idct(dst.data(), S, coef);
        });
    line("add16x16_idct (with coefficient fill)", r[0], r[1]);
    for (int k = 0; k < 2; k++)
        r[k] = ns_per_call(200000, [&](int i) {
            for (int j = 0; j < 16; j++) coef[j] = (int16_t)((j * 13 + i) % 9 - 4);
            // The qp runs from 10 to 41, which reaches all six matrix rows.
            t[k].quant.dequant_4x4(coef, matrix, 10 + (i & 31));
        });
    line("dequant_4x4 (with coefficient fill)", r[0], r[1]);
    // The edge lies at row 16, so the rows above it that the filter reads are inside the buffer.
    for (int k = 0; k < 2; k++)
        r[k] = ns_per_call(200000, [&](int i) { t[k].deblock.v_luma(smooth.data() + 16 * S + (i & 15), S, 40, 6, tc0); });
    line("deblock_v_luma", r[0], r[1]);
    for (int k = 0; k < 2; k++)
        r[k] = ns_per_call(200000, [&](int i) { t[k].deblock.h_luma(smooth.data() + 16 * S + 16 + (i & 15) * S, S, 40, 6, tc0); });
    line("deblock_h_luma", r[0], r[1]);
    for (int k = 0; k < 2; k++)
        r[k] = ns_per_call(200000, [&](int i) { t[k].deblock.v_luma_intra(smooth.data() + 16 * S + (i & 15), S, 40, 6); });
    line("deblock_v_luma_intra", r[0], r[1]);
    for (int k = 0; k < 2; k++)
        r[k] = ns_per_call(200000, [&](int i) { t[k].deblock.h_chroma(smooth.data() + 16 * S + 16 + (i & 15) * S, S, 40, 6, tc0); });
    line("deblock_h_chroma", r[0], r[1]);

    // Half-sample planes of one 704x576 picture.
    const int w = 704, h = 576, stride = w + 2 * AVCOR_LUMA_BORDER, lines = h + 2 * AVCOR_LUMA_BORDER;
    std::vector<uint8_t> fb(4 * (size_t)stride * lines);
    for (auto& v : fb) v = rnd();
    avcor_frame f;
    memset(&f, 0, sizeof f);
    f.stride[0] = stride;
    f.lines[0] = h;
    // Points at the picture's first sample, behind the top and left border, so the filter can
    // reach into the border on every side.
    for (int i = 0; i < 4; i++) f.mc_plane[i] = fb.data() + (size_t)i * stride * lines + AVCOR_LUMA_BORDER * stride + AVCOR_LUMA_BORDER;
    // Twenty calls are enough here, as each one covers a whole picture of 405504 samples.
    r[0] = ns_per_call(20, [&](int) { avcor_frame_halfpel_filter(&t[0].halfpel, &f); });
    r[1] = ns_per_call(20, [&](int) { avcor_frame_halfpel_filter(&t[1].halfpel, &f); });
    line("half-sample planes, 704x576 picture", r[0], r[1]);
}
