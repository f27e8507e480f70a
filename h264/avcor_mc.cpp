// Quarter-sample luma prediction from the four precomputed luma planes, eighth-sample chroma prediction
// (ITU-T H.264 clause 8.4.2.2) and the block averages of the motion-compensation table.
#include <string.h>
#include "avcor_dsp.h"
#include "simd/avcor_simd.h"

namespace {

inline uint8_t clip_pixel(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// Rounded mean of the prediction already in dst and a second one in src, left in dst. The sum is
// formed in int, so 255 + 255 + 1 does not wrap.
template <int W, int H>
void pixel_avg(uint8_t* dst, int ds, const uint8_t* src, int ss)
{
    for (int y = 0; y < H; y++, dst += ds, src += ss)
        for (int x = 0; x < W; x++) dst[x] = (uint8_t)((dst[x] + src[x] + 1) >> 1);
}

// w applies to dst and 64 - w to src. Weights outside 0 to 64 extrapolate, hence the clip: with w
// = 96, 255 in dst and 0 in src give 24512 >> 6 = 383, stored as 255.
template <int W, int H>
void pixel_avg_weight(uint8_t* dst, int ds, const uint8_t* src, int ss, int w)
{
    for (int y = 0; y < H; y++, dst += ds, src += ss)
        for (int x = 0; x < W; x++) dst[x] = clip_pixel((dst[x] * w + src[x] * (64 - w) + 32) >> 6);
}

}  // namespace

void avcor_mc_luma(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy,
                   int width, int height)
{
    avcor_luma_sources s = {{nullptr, nullptr}};  // the second source is set, and read, only for averages
    const int n = avcor_luma_select(planes, src_stride, mvx, mvy, &s);
    for (int y = 0; y < height; y++, dst += dst_stride) {
        const uint8_t* a = s.src[0] + y * src_stride;
        if (n == 1) {
            memcpy(dst, a, width);
        } else {
            const uint8_t* b = s.src[1] + y * src_stride;
            for (int x = 0; x < width; x++) dst[x] = (uint8_t)((a[x] + b[x] + 1) >> 1);
        }
    }
}

// Avoids a copy when one plane already holds the block: the result then points into that plane and
// *dst_stride becomes src_stride. Otherwise *dst_stride is an input and the average is written to
// dst. Callers must go on with the returned pointer and stride, not with dst.
uint8_t* avcor_get_ref(const uint8_t* const planes[4], int src_stride, uint8_t* dst, int* dst_stride, int mvx, int mvy,
                       int width, int height)
{
    avcor_luma_sources s;
    if (avcor_luma_select(planes, src_stride, mvx, mvy, &s) == 1) {
        *dst_stride = src_stride;
        // The cast drops const, but these are reference samples and must not be written through
        // the result.
        return (uint8_t*)s.src[0];
    }
    avcor_mc_luma(planes, src_stride, dst, *dst_stride, mvx, mvy, width, height);
    return dst;
}

void avcor_mc_chroma(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride, int mvx, int mvy, int width,
                     int height)
{
    const int dx = mvx & 7, dy = mvy & 7;
    // The shift rounds down and the mask keeps the rest, so negative vectors work: -3 gives whole
    // sample -1 and fraction 5, as -8 + 5 = -3.
    src += (mvy >> 3) * src_stride + (mvx >> 3);
    // The weights sum to 64: dx = 2 and dy = 4 give 24, 8, 24 and 8. One column to the right and
    // one row below the block are read even where their weight is 0.
    const int wa = (8 - dx) * (8 - dy), wb = dx * (8 - dy), wc = (8 - dx) * dy, wd = dx * dy;
    for (int y = 0; y < height; y++, src += src_stride, dst += dst_stride) {
        const uint8_t* next = src + src_stride;
        for (int x = 0; x < width; x++)
            dst[x] = (uint8_t)((wa * src[x] + wb * src[x + 1] + wc * next[x] + wd * next[x + 1] + 32) >> 6);
    }
}

void avcor_mc_chroma2(const uint8_t* src_u, const uint8_t* src_v, int src_stride, uint8_t* dst_u, uint8_t* dst_v,
                      int dst_stride, int mvx, int mvy, int width, int height)
{
    avcor_mc_chroma(src_u, src_stride, dst_u, dst_stride, mvx, mvy, width, height);
    avcor_mc_chroma(src_v, src_stride, dst_v, dst_stride, mvx, mvy, width, height);
}

void avcor_mc_init(uint32_t cpu_flags, avcor_mc_table* t)
{
    static const avcor_pixel_avg_fn avg[AVCOR_AVG_SIZES] = {
        pixel_avg<16, 16>, pixel_avg<16, 8>, pixel_avg<8, 16>, pixel_avg<8, 8>, pixel_avg<8, 4>,
        pixel_avg<4, 8>,   pixel_avg<4, 4>,  pixel_avg<4, 2>,  pixel_avg<2, 4>, pixel_avg<2, 2>};
    static const avcor_pixel_avg_weight_fn avg_weight[AVCOR_AVG_SIZES] = {
        pixel_avg_weight<16, 16>, pixel_avg_weight<16, 8>, pixel_avg_weight<8, 16>, pixel_avg_weight<8, 8>,
        pixel_avg_weight<8, 4>,   pixel_avg_weight<4, 8>,  pixel_avg_weight<4, 4>,  pixel_avg_weight<4, 2>,
        pixel_avg_weight<2, 4>,   pixel_avg_weight<2, 2>};
    t->mc_luma = avcor_mc_luma;
    t->get_ref = avcor_get_ref;
    t->mc_chroma = avcor_mc_chroma;
    memcpy(t->avg, avg, sizeof avg);
    memcpy(t->avg_weight, avg_weight, sizeof avg_weight);
    t->mc_chroma2 = avcor_mc_chroma2;
#if AVCOR_HAVE_SIMD
    // These run after the portable entries are in place, so whatever they leave unset keeps
    // working, and an entry set by both ends up with the SSE2 one.
    if (cpu_flags & AVCOR_CPU_MMXEXT) avcor_mc_init_mmxext(t);
    if (cpu_flags & AVCOR_CPU_SSE2) avcor_mc_init_sse2(t);
#else
    (void)cpu_flags;
#endif
}
