// Shared pieces of the processing-function tests: a seeded generator, bordered luma/chroma planes laid
// out as the decoder's frames are, and the standard's sample formulas written out plainly.
#pragma once
#include <stdint.h>
#include <string.h>
#include <vector>
#include "avcor_dsp.h"
#include "avcor_decoder.h"

namespace dsp_test {

struct rng {
    uint64_t s;
    explicit rng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 16);
    }
    int range(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
    uint8_t byte() { return (uint8_t)next(); }
    int16_t i16() { return (int16_t)next(); }
};

inline int clip1(int v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// A luma picture of w x h inside a 32-sample border, with its three half-sample planes, as avcor_frame keeps them.
struct luma_frame {
    int w, h, stride;
    std::vector<uint8_t> buf[4];
    std::vector<uint8_t> tiles;
    avcor_frame f;
    luma_frame(int w_, int h_) : w(w_), h(h_), stride(w_ + 2 * AVCOR_LUMA_BORDER)
    {
        memset(&f, 0, sizeof f);
        f.stride[0] = stride;
        f.lines[0] = h;
        f.halfpel_tiles_x = (w + 16 + AVCOR_HALFPEL_TILE_W - 1) / AVCOR_HALFPEL_TILE_W;
        f.halfpel_tiles_y = (h + 5 + AVCOR_HALFPEL_TILE_H - 1) / AVCOR_HALFPEL_TILE_H;
        tiles.assign((size_t)f.halfpel_tiles_x * f.halfpel_tiles_y, 0);
        f.halfpel_tile = tiles.data();
        for (int i = 0; i < 4; i++) {
            buf[i].assign((size_t)stride * (h + 2 * AVCOR_LUMA_BORDER), 0x5a);
            f.mc_plane[i] = buf[i].data() + AVCOR_LUMA_BORDER * stride + AVCOR_LUMA_BORDER;
        }
        f.plane[0] = f.mc_plane[0];
    }
    uint8_t* plane(int i) { return f.mc_plane[i]; }
    const uint8_t* const* planes() const { return f.mc_plane; }
    int pic(int x, int y) const  // the picture with clamped coordinates
    {
        x = x < 0 ? 0 : x >= w ? w - 1 : x;
        y = y < 0 ? 0 : y >= h ? h - 1 : y;
        return f.mc_plane[0][y * stride + x];
    }
    // Replicates the picture into the border of plane i; for the half-sample planes from their computed area.
    void replicate(int i, int computed)
    {
        uint8_t* p = f.mc_plane[i];
        const int b = AVCOR_LUMA_BORDER;
        for (int y = -computed; y < h + computed; y++) {
            uint8_t* row = p + y * stride;
            memset(row - b, row[-computed], b - computed);
            memset(row + w + computed, row[w + computed - 1], b - computed);
        }
        for (int y = -b; y < -computed; y++) memcpy(p + y * stride - b, p - computed * stride - b, stride);
        for (int y = h + computed; y < h + b; y++) memcpy(p + y * stride - b, p + (h + computed - 1) * stride - b, stride);
    }
    void fill_random(rng& r)
    {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) f.mc_plane[0][y * stride + x] = r.byte();
        replicate(0, 0);
    }
    void build_halfpel(uint32_t cpu)
    {
        avcor_halfpel_table t;
        avcor_halfpel_init(cpu, &t);
        avcor_frame_halfpel_filter(&t, &f);
        avcor_frame_expand_border_halfpel(&f);
    }
};

inline int tap6(int e, int f, int g, int h, int i, int j)
{
    return e - 5 * f + 20 * g + 20 * h - 5 * i + j;
}

// Luma sample at quarter position (4x + fx, 4y + fy), clause 8.4.2.2.1 with Table 8-12, over clamped coordinates.
inline int ref_luma(const luma_frame& p, int x, int y, int fx, int fy)
{
    auto G = [&](int dx, int dy) { return p.pic(x + dx, y + dy); };
    auto b1 = [&](int dy) { return tap6(G(-2, dy), G(-1, dy), G(0, dy), G(1, dy), G(2, dy), G(3, dy)); };
    auto h1 = [&](int dx) { return tap6(G(dx, -2), G(dx, -1), G(dx, 0), G(dx, 1), G(dx, 2), G(dx, 3)); };
    const int b = clip1((b1(0) + 16) >> 5), h = clip1((h1(0) + 16) >> 5);
    const int s = clip1((b1(1) + 16) >> 5), m = clip1((h1(1) + 16) >> 5);
    const int j = clip1((tap6(b1(-2), b1(-1), b1(0), b1(1), b1(2), b1(3)) + 512) >> 10);
    auto avg = [](int u, int v) { return (u + v + 1) >> 1; };
    static const char map[4][4] = {{'G', 'd', 'h', 'n'}, {'a', 'e', 'i', 'p'}, {'b', 'f', 'j', 'q'}, {'c', 'g', 'k', 'r'}};
    switch (map[fx][fy]) {
    case 'G': return G(0, 0);
    case 'd': return avg(G(0, 0), h);
    case 'h': return h;
    case 'n': return avg(G(0, 1), h);
    case 'a': return avg(G(0, 0), b);
    case 'e': return avg(b, h);
    case 'i': return avg(h, j);
    case 'p': return avg(h, s);
    case 'b': return b;
    case 'f': return avg(b, j);
    case 'j': return j;
    case 'q': return avg(j, s);
    case 'c': return avg(G(1, 0), b);
    case 'g': return avg(b, m);
    case 'k': return avg(j, m);
    default: return avg(m, s);  // 'r'
    }
}

}  // namespace dsp_test
