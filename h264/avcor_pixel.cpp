// Block-difference measures (SAD, SSD, SATD, SA8D) over the seven partition sizes. Nothing in the
// decoding reads them; they complete the context's tables.
#include <stdlib.h>
#include "avcor_dsp.h"
#include "simd/avcor_simd.h"

namespace {

template <int W, int H>
int sad(const uint8_t* a, int sa, const uint8_t* b, int sb)
{
    int s = 0;
    for (int y = 0; y < H; y++, a += sa, b += sb)
        for (int x = 0; x < W; x++) s += abs(a[x] - b[x]);
    return s;
}

// Squares of differences up to 255 over 256 samples total at most 16646400, well within int.
template <int W, int H>
int ssd(const uint8_t* a, int sa, const uint8_t* b, int sb)
{
    int s = 0;
    for (int y = 0; y < H; y++, a += sa, b += sb)
        for (int x = 0; x < W; x++) s += (a[x] - b[x]) * (a[x] - b[x]);
    return s;
}

// Sum of |coefficients| of the unnormalised N x N Hadamard transform of a difference block.
template <int N>
int hadamard_abs(const uint8_t* a, int sa, const uint8_t* b, int sb)
{
    // The transform runs in place, rows first and then columns, in log2(N) butterfly passes each.
    // The test on len picks the first of each pair, so no pair is processed twice. Coefficient
    // order does not matter because just the absolute values are summed.
    int d[N][N];
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) d[y][x] = a[y * sa + x] - b[y * sb + x];
    for (int len = 1; len < N; len <<= 1)
        for (int y = 0; y < N; y++)
            for (int x = 0; x < N; x++)
                if (!(x & len)) {
                    const int u = d[y][x], v = d[y][x + len];
                    d[y][x] = u + v;
                    d[y][x + len] = u - v;
                }
    for (int len = 1; len < N; len <<= 1)
        for (int y = 0; y < N; y++)
            if (!(y & len))
                for (int x = 0; x < N; x++) {
                    const int u = d[y][x], v = d[y + len][x];
                    d[y][x] = u + v;
                    d[y + len][x] = u - v;
                }
    int s = 0;
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) s += abs(d[y][x]);
    return s;
}

template <int W, int H>
int satd(const uint8_t* a, int sa, const uint8_t* b, int sb)
{
    return avcor_pixel_satd_wxh(a, sa, b, sb, W, H);
}

template <int W, int H>
int sa8d(const uint8_t* a, int sa, const uint8_t* b, int sb)
{
    int s = 0;
    for (int y = 0; y < H; y += 8)
        for (int x = 0; x < W; x += 8) s += hadamard_abs<8>(a + y * sa + x, sa, b + y * sb + x, sb);
    // Rounded once over the whole partition, not per 8x8 block. One sample differing by 1 gives 64
    // coefficients of magnitude 1, and (64 + 2) >> 2 = 16.
    return (s + 2) >> 2;
}

}  // namespace

// Width and height must be multiples of 4, since whole 4x4 blocks are read. One sample differing
// by 1 gives 16 coefficients of magnitude 1, hence 8 after halving.
int avcor_pixel_satd_wxh(const uint8_t* a, int sa, const uint8_t* b, int sb, int width, int height)
{
    int s = 0;
    for (int y = 0; y < height; y += 4)
        for (int x = 0; x < width; x += 4) s += hadamard_abs<4>(a + y * sa + x, sa, b + y * sb + x, sb);
    return s >> 1;
}

void avcor_pixel_init(uint32_t cpu_flags, avcor_pixel_table* t)
{
    // The rows share one order of sizes, which the table's index relies on. The last row stops at
    // 8x8 because smaller partitions cannot hold an 8x8 transform.
    const avcor_pixel_table portable = {
        {sad<16, 16>, sad<16, 8>, sad<8, 16>, sad<8, 8>, sad<8, 4>, sad<4, 8>, sad<4, 4>},
        {ssd<16, 16>, ssd<16, 8>, ssd<8, 16>, ssd<8, 8>, ssd<8, 4>, ssd<4, 8>, ssd<4, 4>},
        {satd<16, 16>, satd<16, 8>, satd<8, 16>, satd<8, 8>, satd<8, 4>, satd<4, 8>, satd<4, 4>},
        {sa8d<16, 16>, sa8d<16, 8>, sa8d<8, 16>, sa8d<8, 8>},
    };
    *t = portable;
#if AVCOR_HAVE_SIMD
    // Runs after the portable table is stored, so it can replace single entries and leave the
    // others.
    if (cpu_flags & AVCOR_CPU_MMXEXT) avcor_pixel_init_mmxext(t);
#endif
}
