// CAVLC residual blocks (ITU-T H.264 clause 9.2). The code tables are those of Tables 9-5, 9-7, 9-8, 9-9
// and 9-10, given as {length, code}; lookup tables are built from them at compile time: a coeff_token is
// found by the position of its first 1 bit and the five bits after it, total_zeros and run_before by their
// next 9 and 3 bits.
#include <string.h>
#include <array>
#include "avcor_decoder.h"

namespace {

struct vlc_entry {
    uint8_t len;  // 0: no such code
    uint8_t a, b;
    uint8_t row;  // coeff_token: the level table row of the first level after the trailing ones
};
template <int SuffixBits>
using vlc_table_of = std::array<vlc_entry, (size_t)17 << SuffixBits>;

struct vlc_code {
    uint8_t len, code, a, b;
};

constexpr int bit_length(unsigned v)
{
    int n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}

// The suffixLength of the first level (TotalCoeff above 10 with fewer than 3 trailing ones) and its
// magnitude bump as a level table row.
constexpr uint8_t first_level_row(int trailing, int total) { return (uint8_t)(trailing < 3 ? 7 + (total > 10) : 0); }

template <int SB, size_t N>
constexpr vlc_table_of<SB> build(const std::array<vlc_code, N>& codes)
{
    constexpr int W = 1 << SB;
    vlc_table_of<SB> t{};
    for (const vlc_code& c : codes) {
        if (!c.len) continue;
        int bl = bit_length(c.code);
        int lz = c.len - bl;
        const vlc_entry v{c.len, c.a, c.b, first_level_row(c.a, c.b)};
        if (bl == 0) {
            // All zeros: every peek with at least that many leading zeros.
            for (int z = c.len; z <= 16; z++)
                for (int j = 0; j < W; j++) {
                    if (t[z * W + j].len) throw "overlapping codes";
                    t[z * W + j] = v;
                }
            continue;
        }
        int s = bl - 1;
        if (lz > 15 || s > SB) throw "code outside the lookup scheme";
        int suffix = c.code & ((1 << s) - 1);
        for (int j = 0; j < (1 << (SB - s)); j++) {
            vlc_entry& e = t[lz * W + (suffix << (SB - s)) + j];
            if (e.len) throw "overlapping codes";
            e = v;
        }
    }
    return t;
}

// Lengths and codes of Table 9-5 by nC class, indexed trailing_ones + 4 * total_coeff.
constexpr uint8_t coeff_token_len[4][4 * 17] = {
    {1, 0, 0, 0, 6, 2, 0, 0, 8, 6, 3, 0, 9, 8, 7, 5, 10, 9, 8, 6, 11, 10, 9, 7, 13, 11, 10, 8, 13, 13, 11, 9, 13,
     13, 13, 10, 14, 14, 13, 11, 14, 14, 14, 13, 15, 15, 14, 14, 15, 15, 15, 14, 16, 15, 15, 15, 16, 16, 16, 15,
     16, 16, 16, 16, 16, 16, 16, 16},
    {2, 0, 0, 0, 6, 2, 0, 0, 6, 5, 3, 0, 7, 6, 6, 4, 8, 6, 6, 4, 8, 7, 7, 5, 9, 8, 8, 6, 11, 9, 9, 6, 11, 11, 11,
     7, 12, 11, 11, 9, 12, 12, 12, 11, 12, 12, 12, 11, 13, 13, 13, 12, 13, 13, 13, 13, 13, 14, 13, 13, 14, 14,
     14, 13, 14, 14, 14, 14},
    {4, 0, 0, 0, 6, 4, 0, 0, 6, 5, 4, 0, 6, 5, 5, 4, 7, 5, 5, 4, 7, 5, 5, 4, 7, 6, 6, 4, 7, 6, 6, 4, 8, 7, 7, 5,
     8, 8, 7, 6, 9, 8, 8, 7, 9, 9, 8, 8, 9, 9, 9, 8, 10, 9, 9, 9, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {6, 0, 0, 0, 6, 6, 0, 0, 6, 6, 6, 0, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
     6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6},
};
constexpr uint8_t coeff_token_code[4][4 * 17] = {
    {1, 0, 0, 0, 5, 1, 0, 0, 7, 4, 1, 0, 7, 6, 5, 3, 7, 6, 5, 3, 7, 6, 5, 4, 15, 6, 5, 4, 11, 14, 5, 4, 8, 10,
     13, 4, 15, 14, 9, 4, 11, 10, 13, 12, 15, 14, 9, 12, 11, 10, 13, 8, 15, 1, 9, 12, 11, 14, 13, 8, 7, 10, 9,
     12, 4, 6, 5, 8},
    {3, 0, 0, 0, 11, 2, 0, 0, 7, 7, 3, 0, 7, 10, 9, 5, 7, 6, 5, 4, 4, 6, 5, 6, 7, 6, 5, 8, 15, 6, 5, 4, 11, 14,
     13, 4, 15, 10, 9, 4, 11, 14, 13, 12, 8, 10, 9, 8, 15, 14, 13, 12, 11, 10, 9, 12, 7, 11, 6, 8, 9, 8, 10, 1,
     7, 6, 5, 4},
    {15, 0, 0, 0, 15, 14, 0, 0, 11, 15, 13, 0, 8, 12, 14, 12, 15, 10, 11, 11, 11, 8, 9, 10, 9, 14, 13, 9, 8,
     10, 9, 8, 15, 14, 13, 13, 11, 14, 10, 12, 15, 10, 13, 12, 11, 14, 9, 12, 8, 10, 13, 8, 13, 7, 9, 12, 9,
     12, 11, 10, 5, 8, 7, 6, 1, 4, 3, 2},
    {3, 0, 0, 0, 0, 1, 0, 0, 4, 5, 6, 0, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
     26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52,
     53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
};
constexpr uint8_t chroma_dc_coeff_token_len[4 * 5] = {2, 0, 0, 0, 6, 1, 0, 0, 6, 6, 3, 0, 6, 7, 7, 6, 6, 8, 8, 7};
constexpr uint8_t chroma_dc_coeff_token_code[4 * 5] = {1, 0, 0, 0, 7, 1, 0, 0, 4, 6, 1, 0, 3, 3, 2, 5, 2, 3, 2, 0};

// Tables 9-7 and 9-8 by total_coeff - 1, indexed by total_zeros.
constexpr uint8_t total_zeros_len[15][16] = {
    {1, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 9}, {3, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 6, 6, 6, 6},
    {4, 3, 3, 3, 4, 4, 3, 3, 4, 5, 5, 6, 5, 6},       {5, 3, 4, 4, 3, 3, 3, 4, 3, 4, 5, 5, 5},
    {4, 4, 4, 3, 3, 3, 3, 3, 4, 5, 4, 5},             {6, 5, 3, 3, 3, 3, 3, 3, 4, 3, 6},
    {6, 5, 3, 3, 3, 2, 3, 4, 3, 6},                   {6, 4, 5, 3, 2, 2, 3, 3, 6},
    {6, 6, 4, 2, 2, 3, 2, 5},                         {5, 5, 3, 2, 2, 2, 4},
    {4, 4, 3, 3, 1, 3},                               {4, 4, 2, 1, 3},
    {3, 3, 1, 2},                                     {2, 2, 1},
    {1, 1},
};
constexpr uint8_t total_zeros_code[15][16] = {
    {1, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 1}, {7, 6, 5, 4, 3, 5, 4, 3, 2, 3, 2, 3, 2, 1, 0},
    {5, 7, 6, 5, 4, 3, 4, 3, 2, 3, 2, 1, 1, 0},       {3, 7, 5, 4, 6, 5, 4, 3, 3, 2, 2, 1, 0},
    {5, 4, 3, 7, 6, 5, 4, 3, 2, 1, 1, 0},             {1, 1, 7, 6, 5, 4, 3, 2, 1, 1, 0},
    {1, 1, 5, 4, 3, 3, 2, 1, 1, 0},                   {1, 1, 1, 3, 3, 2, 2, 1, 0},
    {1, 0, 1, 3, 2, 1, 1, 1},                         {1, 0, 1, 3, 2, 1, 1},
    {0, 1, 1, 2, 1, 3},                               {0, 1, 1, 1, 1},
    {0, 1, 1, 1},                                     {0, 1, 1},
    {0, 1},
};
// Table 9-9 (a), chroma DC 2x2.
constexpr uint8_t chroma_dc_total_zeros_len[3][4] = {{1, 2, 3, 3}, {1, 2, 2, 0}, {1, 1, 0, 0}};
constexpr uint8_t chroma_dc_total_zeros_code[3][4] = {{1, 1, 1, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}};
// Table 9-10 by zerosLeft - 1 (the last row for zerosLeft above 6), indexed by run_before.
constexpr uint8_t run_len[7][16] = {
    {1, 1}, {1, 2, 2}, {2, 2, 2, 2}, {2, 2, 2, 3, 3}, {2, 2, 3, 3, 3, 3}, {2, 3, 3, 3, 3, 3, 3},
    {3, 3, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11},
};
constexpr uint8_t run_code[7][16] = {
    {1, 0}, {1, 1, 0}, {3, 2, 1, 0}, {3, 2, 1, 1, 0}, {3, 2, 3, 2, 1, 0}, {3, 0, 1, 3, 2, 5, 4},
    {7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1},
};

// Five bits after the first 1 so that the 6-bit fixed-length code of nC 8 and above fits the scheme too.
using coeff_token_vlc = vlc_table_of<5>;
constexpr coeff_token_vlc coeff_token_table(int n)
{
    std::array<vlc_code, 68> c{};
    for (int i = 0; i < 68; i++)
        c[i] = vlc_code{coeff_token_len[n][i], coeff_token_code[n][i], (uint8_t)(i & 3), (uint8_t)(i >> 2)};
    return build<5>(c);
}
constexpr coeff_token_vlc chroma_dc_coeff_token_table()
{
    std::array<vlc_code, 20> c{};
    for (int i = 0; i < 20; i++)
        c[i] = vlc_code{chroma_dc_coeff_token_len[i], chroma_dc_coeff_token_code[i], (uint8_t)(i & 3), (uint8_t)(i >> 2)};
    return build<5>(c);
}
// coeff_token by nC class (0-1, 2-3, 4-7, 8 and above), then chroma DC. One array so that the block kind
// only moves an index.
constexpr coeff_token_vlc k_coeff_token[5] = {coeff_token_table(0), coeff_token_table(1), coeff_token_table(2),
                                              coeff_token_table(3), chroma_dc_coeff_token_table()};

// total_zeros from the next 9 bits (the longest code) by one load: length in the high nibble, the count in
// the low one, 0 for no code. Rows by total_coeff - 1, the chroma DC ones after the 15 of the 4x4 blocks.
using total_zeros_rows = std::array<std::array<uint8_t, 512>, 18>;
constexpr total_zeros_rows total_zeros_by_peek()
{
    total_zeros_rows t{};
    for (int row = 0; row < 18; row++) {
        const uint8_t* len = row < 15 ? total_zeros_len[row] : chroma_dc_total_zeros_len[row - 15];
        const uint8_t* code = row < 15 ? total_zeros_code[row] : chroma_dc_total_zeros_code[row - 15];
        for (int z = 0; z < (row < 15 ? 16 : 4); z++) {
            if (!len[z]) continue;
            const int shift = 9 - len[z];
            for (int j = 0; j < (1 << shift); j++) {
                uint8_t& e = t[row][(code[z] << shift) + j];
                if (e) throw "overlapping codes";
                e = (uint8_t)(len[z] << 4 | z);
            }
        }
    }
    return t;
}
constexpr total_zeros_rows k_total_zeros_peek = total_zeros_by_peek();

// coeff_token table class (nC 0-1, 2-3, 4-7, 8 and above) by the sum of the left and top counts;
// AVCOR_NNZ_NA (0x80) marks a missing neighbour: one missing gives the other's count, both give 0.
constexpr std::array<uint8_t, 257> nc_class_table()
{
    std::array<uint8_t, 257> t{};
    for (int sum = 0; sum <= 256; sum++) {
        const int nc = sum >= 0x80 ? sum & 127 : (sum + 1) >> 1;
        t[sum] = (uint8_t)((nc >= 2) + (nc >= 4) + (nc >= 8));
    }
    return t;
}
constexpr std::array<uint8_t, 257> k_nc_class = nc_class_table();

// The three trailing ones by their sign bits (first bit first); a fourth entry so that one 16-byte copy
// takes them.
struct alignas(16) trailing_signs {
    int32_t v[4];
};
constexpr std::array<trailing_signs, 8> trailing_table()
{
    std::array<trailing_signs, 8> t{};
    for (int b = 0; b < 8; b++)
        for (int i = 0; i < 3; i++) t[b].v[i] = (b >> (2 - i)) & 1 ? -1 : 1;
    return t;
}
constexpr std::array<trailing_signs, 8> k_trailing = trailing_table();

// run_before from the next 3 bits (run in the low nibble, length in the high one), by Min(zerosLeft, 7) - 1.
// Up to 6 zeros every code has at most 3 bits; above, the 3-bit codes are runs 0 to 6 and 000 (entry 0)
// starts a longer one.
constexpr std::array<std::array<uint8_t, 8>, 7> run_small_table()
{
    std::array<std::array<uint8_t, 8>, 7> t{};
    for (int z = 0; z < 7; z++)
        for (int r = 0; r <= (z < 6 ? z + 1 : 6); r++) {
            const int len = run_len[z][r], shift = 3 - len;
            for (int j = 0; j < (1 << shift); j++) t[z][(run_code[z][r] << shift) + j] = (uint8_t)(r | len << 4);
        }
    for (int z = 0; z < 7; z++)
        for (int j = z < 6 ? 0 : 1; j < 8; j++)
            if (!t[z][j]) throw "incomplete code";
    return t;
}
// The same by zerosLeft (0-15) itself, so that the loop needs no Min; row 0 is never used.
constexpr std::array<std::array<uint8_t, 8>, 16> run_small_by_zeros()
{
    const std::array<std::array<uint8_t, 8>, 7> small = run_small_table();
    std::array<std::array<uint8_t, 8>, 16> t{};
    for (int z = 1; z < 16; z++) t[z] = small[(z < 7 ? z : 7) - 1];
    return t;
}
constexpr std::array<std::array<uint8_t, 8>, 16> k_run_small = run_small_by_zeros();

// Largest level magnitude that keeps suffixLength, by suffixLength (6 never grows).
constexpr int k_level_grow[7] = {0, 3, 6, 12, 24, 48, 0x7fffffff};

// Levels whose code fits in the next 8 bits, decoded by one load: rows 0-6 by suffixLength, rows 7 and 8
// for the first level after fewer than 3 trailing ones (suffixLength 0 and 1, magnitude one more).
// next is the row of the following level; len 0 sends the code to the full decoder.
struct level_entry {
    int16_t level;
    uint8_t len, next;
};
constexpr int k_level_rows = 9;
constexpr std::array<std::array<level_entry, 256>, k_level_rows> level_table()
{
    std::array<std::array<level_entry, 256>, k_level_rows> t{};
    for (int row = 0; row < k_level_rows; row++) {
        const int sl = row < 7 ? row : row - 7, bump = row < 7 ? 0 : 2;
        for (int v = 1; v < 256; v++) {
            int prefix = 0;
            while (!((v << prefix) & 0x80)) prefix++;
            const int len = prefix + 1 + sl;
            if (len > 8) continue;
            const int suffix = (v >> (8 - len)) & ((1 << sl) - 1);
            const int code = (prefix << sl) + suffix + bump;
            const int odd = code & 1, mag = (code + 2) >> 1;
            const int next = (sl ? sl : 1) + (mag > k_level_grow[sl ? sl : 1] ? 1 : 0);
            t[row][v] = level_entry{(int16_t)(odd ? -mag : mag), (uint8_t)len, (uint8_t)(next < 6 ? next : 6)};
        }
    }
    return t;
}
constexpr std::array<std::array<level_entry, 256>, k_level_rows> k_level = level_table();

// Peeks at or above these are the 0-coefficient coeff_token (1, 11, 1111) of nC classes 0-1, 2-3, 4-7:
// the longest-run ones code of each table. Those of nC 8 and chroma DC are not such a range (none here).
constexpr uint64_t k_no_coeff_min[5] = {0x80000000u, 0xc0000000u, 0xf0000000u, 1ull << 32, 1ull << 32};
constexpr uint8_t k_no_coeff_len[5] = {1, 2, 4, 0, 0};

// The window of next bits the block readers decode from: 64 bits where registers are that wide, 32 on a
// 32-bit processor, where shifts of a 64-bit value take several instructions and two registers. At most
// 7 of its low bits are not data.
#if UINTPTR_MAX > 0xffffffffu
typedef uint64_t window_t;
#else
typedef uint32_t window_t;
#endif
constexpr int k_window_bits = 8 * (int)sizeof(window_t), k_window_data = k_window_bits - 7;

// The top n bits of a window.
inline uint32_t top_bits(window_t w, int n)
{
    return (uint32_t)(w >> (k_window_bits - n));
}

inline int leading_zeros(window_t w)
{
    return sizeof(window_t) == 8 ? __builtin_clzll((uint64_t)w) : __builtin_clz((uint32_t)w);
}

// Bits one block can take at most: coeff_token 16, 16 levels of 28 (15 prefix zeros, the 1, a 12-bit
// suffix; longer prefixes are refused before they are skipped), total_zeros 9, 14 runs of 11.
constexpr uint32_t k_block_max_bits = 16 + 16 * 28 + 9 + 14 * 11;
// With this many bytes left from the block's first byte every peek (8 bytes) stays inside the data.
constexpr uint32_t k_unchecked_bytes = (k_block_max_bits + 7) / 8 + 1 + 8;

// The block's reader state as one bit position; same semantics as avcor_bitreader (missing bits read
// as 0, the position saturates at the end). Unchecked when the block cannot reach the end of the data.
template <bool Checked>
struct local_reader {
    const uint8_t* start;
    uint32_t pos, size, total;

    uint32_t peek() const
    {
        const uint32_t byte = pos >> 3;
        uint64_t v;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (!Checked || byte + 8 <= size) {
            memcpy(&v, start + byte, 8);
            return (uint32_t)((__builtin_bswap64(v) << (pos & 7)) >> 32);
        }
#endif
        v = 0;
        for (uint32_t i = 0; i < 5; i++) v = (v << 8) | (!Checked || byte + i < size ? start[byte + i] : 0);
        return (uint32_t)((v << (pos & 7)) >> 8);
    }
    // The window's bits from the current position, of which at least k_window_data are data (or 0 past
    // the end).
    window_t window() const
    {
        const uint32_t byte = pos >> 3;
        window_t v;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        if (!Checked || byte + sizeof v <= size) {
            memcpy(&v, start + byte, sizeof v);
            v = sizeof v == 8 ? (window_t)__builtin_bswap64((uint64_t)v) : (window_t)__builtin_bswap32((uint32_t)v);
            return v << (pos & 7);
        }
#endif
        v = 0;
        for (uint32_t i = 0; i < sizeof v; i++) v = (v << 8) | (!Checked || byte + i < size ? start[byte + i] : 0);
        return v << (pos & 7);
    }
    void skip(uint32_t n)
    {
        pos += n;
        if (Checked && pos > total) pos = total;
    }
};

struct block_args {
    uint32_t ci;   // cache index of the block's count (the DCs: that of block 0)
    int kind;      // 0 a 4x4 block, 1 luma DC (its count is not kept), 2 chroma DC
    int max_count;
    int32_t* coeffs;
};

// total_coeff of the block, -1 on an error. The codes are taken from a window of the next bits, loaded
// again only when fewer bits than the next code may need are left in it.
template <bool Checked>
__attribute__((always_inline)) inline int read_block(avcor_decoder* d, local_reader<Checked>& br, const block_args& a)
{
    const uint32_t ci = a.ci;
    const int max_count = a.max_count;
    int32_t* const coeffs = a.coeffs;
    const bool chroma_dc = a.kind == 2;
    // nC from the left and top counts; chroma DC has its own table.
    const uint32_t cls = chroma_dc ? 4 : k_nc_class[(uint32_t)d->cache.nnz[ci - 1] + d->cache.nnz[ci - 8]];
    window_t w = br.window();
    // coeff_token takes at most 16 bits, and its table the 5 after the first 1: all data in any window.
    const uint32_t p = top_bits(w, 32);
    // A third of the blocks have no coefficient: one compare instead of the table.
    if (p >= k_no_coeff_min[cls]) {
        br.skip(k_no_coeff_len[cls]);
        if (a.kind == 0) d->cache.nnz[ci] = 0;
        return 0;
    }
    // coeff_token by the position of the first 1 (peeks with 16 or more leading zeros share row 16: only
    // all-zero codes fill it, and those fill it whole) and the five bits after it.
    const int lz = __builtin_clz(p | 0x8000u);
    const vlc_entry* const e = &k_coeff_token[cls][(lz << 5) + ((p << lz << 1) >> 27)];
    if (!e->len) return -1;
    const int trailing = e->a, total = e->b;
    if (a.kind == 0) d->cache.nnz[ci] = (uint8_t)total;
    if (total == 0) {
        br.skip(e->len);
        return 0;
    }
    if (total > max_count) return -1;

    alignas(16) int level[16];
    // Signs of the trailing ones: all three taken, the loop below overwrites those that are not.
    w <<= e->len;
    memcpy(level, &k_trailing[top_bits(w, 3)], sizeof(trailing_signs));
    w <<= trailing;
    br.skip((uint32_t)(e->len + trailing));
    int avail = k_window_data - e->len - trailing;  // at least 6
    int row = e->row;
    for (int i = trailing; i < total; i++) {
        if (avail < 8) {
            w = br.window();
            avail = k_window_data;
        }
        const level_entry le = k_level[row][top_bits(w, 8)];
        if (le.len) {
            level[i] = le.level;
            br.skip(le.len);
            w <<= le.len;
            avail -= le.len;
            row = le.next;
            continue;
        }
        int suffix_length = row < 7 ? row : row - 7;
        const int bump = row < 7 ? 0 : 2;
        const uint32_t q = br.peek();
        if (q < 0x10000u) return -1;
        const int prefix = __builtin_clz(q);
        int code;
        if (prefix < 14 || (prefix == 14 && suffix_length)) {
            // The suffix is the suffix_length bits after the 1; taken through 64 bits so that 0 bits work.
            const uint32_t rest = q << prefix << 1;
            code = (prefix << suffix_length) + (int)(((uint64_t)rest << suffix_length) >> 32);
            br.skip((uint32_t)(prefix + 1 + suffix_length));
        } else {
            // Escapes: prefix 14 with a 4-bit suffix at suffix_length 0, prefix 15 with a 12-bit one
            // (and 15 more at suffix_length 0). All in the peeked bits.
            const int suffix_size = prefix == 15 ? 12 : 4;
            code = (prefix << suffix_length) + (int)((q << (prefix + 1)) >> (32 - suffix_size));
            if (prefix == 15 && suffix_length == 0) code += 15;
            br.skip((uint32_t)(prefix + 1 + suffix_size));
        }
        w = br.window();
        avail = k_window_data;
        code += bump;
        // Even codes are positive levels, odd ones negative; without a branch on the sign.
        const int odd = code & 1, mag = (code + 2) >> 1;
        level[i] = (mag ^ -odd) + odd;
        suffix_length += suffix_length == 0;
        suffix_length += mag > k_level_grow[suffix_length];
        row = suffix_length;
    }

    int zeros = 0;
    if (total < max_count) {
        if (avail < 9) w = br.window();
        const uint32_t tz = k_total_zeros_peek[total - 1 + (chroma_dc ? 15 : 0)][top_bits(w, 9)];
        if (!tz) return -1;
        br.skip(tz >> 4);
        zeros = (int)(tz & 15);
        if (total + zeros > max_count) return -1;
    }

    // Levels go from the highest scan position down; run_before places each one. A run takes at most 3
    // bits, or 3 + 11 for one above 6: a 64-bit window holds all 14, a 32-bit one is loaded again when
    // fewer than 14 bits of it are left.
    int pos = total + zeros - 1;
    int i = 0;
    if (zeros > 0 && total > 1) {
        w = br.window();
        avail = k_window_data;
        for (; i < total - 1 && zeros > 0; i++) {
            coeffs[pos] = level[i];
            if (sizeof(window_t) < 8 && avail < 14) {
                w = br.window();
                avail = k_window_data;
            }
            int run;
            const uint32_t r = k_run_small[zeros][top_bits(w, 3)];  // zeros is 1-14 here
            if (r) {
                br.skip(r >> 4);
                w <<= r >> 4;
                avail -= (int)(r >> 4);
                run = (int)(r & 15);
            } else {
                // 000 then the run above 6 as a count of zeros: run_before 7 + n is n zeros and a 1.
                const int z = leading_zeros(w | 1u);
                if (z > 10) return -1;
                run = z + 4;
                if (run > zeros) return -1;
                br.skip((uint32_t)(z + 1));
                w = br.window();
                avail = k_window_data;
            }
            zeros -= run;
            pos -= 1 + run;
        }
    }
    for (; i < total; i++) coeffs[pos--] = level[i];
    return total;
}

// The reader position of a macroblock's residual, shared by its blocks.
struct residual_reader {
    const uint8_t* start;
    uint32_t pos, size;
};

residual_reader reader_of(const avcor_bitreader* bits) { return residual_reader{bits->start, bits->pos, bits->size}; }

void reader_done(avcor_bitreader* bits, const residual_reader& r) { bits->pos = r.pos; }

// Near the end of the data (the last blocks of a slice): out of line, so that the common path keeps its
// registers, and with the arguments one by one so that they stay in registers too.
__attribute__((noinline)) int read_block_checked(avcor_decoder* d, residual_reader& r, uint32_t ci, int kind, int max_count, int32_t* coeffs)
{
    local_reader<true> br{r.start, r.pos, r.size, r.size * 8u};
    const int ret = read_block(d, br, block_args{ci, kind, max_count, coeffs});
    r.pos = br.pos;
    return ret;
}

// One block, through the unchecked reader when it cannot reach the end of the data.
__attribute__((always_inline)) inline int read_one(avcor_decoder* d, residual_reader& r, const block_args& a)
{
    if (r.size - (r.pos >> 3) < k_unchecked_bytes) return read_block_checked(d, r, a.ci, a.kind, a.max_count, a.coeffs);
    local_reader<false> br{r.start, r.pos, r.size, r.size * 8u};
    const int ret = read_block(d, br, a);
    r.pos = br.pos;
    return ret;
}

// The 4x4 blocks named by todo (bit = block index 0-23), block b into levels[b - first]: the bits of those
// with levels, -1 on an error.
__attribute__((noinline)) int read_4x4_blocks(avcor_decoder* d, residual_reader& r, uint32_t todo, int32_t (*levels)[16],
                                              int first, int max_count)
{
    // A block that starts before this bit position cannot reach the end of the data.
    const uint32_t unchecked_end = r.size >= k_unchecked_bytes ? (r.size - k_unchecked_bytes + 1) * 8u : 0u;
    int written = 0;
    for (; todo; todo &= todo - 1) {
        const int b = __builtin_ctz(todo);
        const block_args a{avcor_block_cache_index[b], 0, max_count, levels[b - first]};
        int ret;
        if (r.pos < unchecked_end) {
            local_reader<false> br{r.start, r.pos, r.size, r.size * 8u};
            ret = read_block(d, br, a);
            r.pos = br.pos;
        } else {
            ret = read_block_checked(d, r, a.ci, a.kind, a.max_count, a.coeffs);
        }
        if (ret < 0) return -1;
        written |= (ret != 0) << b;
    }
    return written;
}

// The luma DC block (Kind 1, second NULL) or the two chroma DC blocks (Kind 2): 1 when one had levels, 0
// when none, -1 on an error. One copy for each kind, so that its tables and counts are constants.
template <int Kind>
__attribute__((noinline)) int read_dc_blocks(avcor_decoder* d, residual_reader& r, int32_t* first, int32_t* second)
{
    const int max_count = Kind == 1 ? 16 : 4;
    const int ret = read_one(d, r, block_args{avcor_block_cache_index[0], Kind, max_count, first});
    if (ret < 0 || !second) return ret < 0 ? -1 : ret != 0;
    const int ret2 = read_one(d, r, block_args{avcor_block_cache_index[0], Kind, max_count, second});
    return ret2 < 0 ? -1 : (ret | ret2) != 0;
}

// The blocks of the macroblock in stream order: luma DC, luma, the chroma DCs, chroma; the levels_written
// bits of those with levels, -1 on an error.
int64_t read_macroblock(avcor_decoder* d, residual_reader& r, uint32_t luma)
{
    const bool i16 = d->mb_type == AVCOR_MB_I16x16;
    int64_t written = 0;
    int ret;
    if (i16) {
        if ((ret = read_dc_blocks<1>(d, r, d->luma_dc, nullptr)) < 0) return -1;
        written |= (int64_t)ret << 24;
    }
    if (luma) {
        if ((ret = read_4x4_blocks(d, r, luma, d->luma, 0, i16 ? 15 : 16)) < 0) return -1;
        written |= ret;
    }
    if (d->cbp_chroma) {
        if ((ret = read_dc_blocks<2>(d, r, d->chroma_dc[0], d->chroma_dc[1])) < 0) return -1;
        written |= (int64_t)ret << 24;
        if (d->cbp_chroma == 2) {
            if ((ret = read_4x4_blocks(d, r, 0xff0000u, d->chroma, 16, 15)) < 0) return -1;
            written |= ret;
        }
    }
    return written;
}

}  // namespace

int avcor_mb_residual_read(avcor_decoder* d, avcor_bitreader* bits)
{
    // Every count of the macroblock becomes 0 and those of the blocks read are written over: a block's nC
    // reads only the blocks before it in stream order and those of the neighbours.
    uint8_t* const nnz = d->cache.nnz;
    static const uint8_t zero[4] = {0, 0, 0, 0};
    for (int row = 12; row < 40; row += 8) memcpy(nnz + row, zero, 4);  // luma, 4 by 4
    memcpy(nnz + 9, zero, 2);  // chroma, 2 by 2 for each component
    memcpy(nnz + 17, zero, 2);
    memcpy(nnz + 33, zero, 2);
    memcpy(nnz + 41, zero, 2);
    // The luma blocks to read: four for each coded 8x8 block.
    static const uint16_t k_luma_blocks[16] = {0x0000, 0x000f, 0x00f0, 0x00ff, 0x0f00, 0x0f0f, 0x0ff0, 0x0fff,
                                               0xf000, 0xf00f, 0xf0f0, 0xf0ff, 0xff00, 0xff0f, 0xfff0, 0xffff};
    const uint32_t luma = k_luma_blocks[d->cbp_luma & 15];

    residual_reader r = reader_of(bits);
    const int64_t written = read_macroblock(d, r, luma);
    reader_done(bits, r);
    if (written < 0) {
        d->levels_written = 0x1ffffffu;  // a block that failed may have written some levels
        return -1;
    }
    d->levels_written |= (uint32_t)written;
    return 0;
}

int avcor_cavlc_read_residual_block(avcor_decoder* d, avcor_bitreader* bits, int block, int32_t* coeffs, int max_count)
{
    if (block < 0 || block > AVCOR_BLOCK_CHROMA_DC) return -1;
    const int kind = block == AVCOR_BLOCK_LUMA_DC ? 1 : block == AVCOR_BLOCK_CHROMA_DC ? 2 : 0;
    residual_reader r = reader_of(bits);
    const int ret = read_one(d, r, block_args{avcor_block_cache_index[kind ? 0 : block], kind, max_count, coeffs});
    reader_done(bits, r);
    if (ret < 0) {
        d->levels_written = 0x1ffffffu;  // a block that failed may have written some levels
        return -1;
    }
    if (ret) d->levels_written |= 1u << (block < 24 ? block : 24);
    return 0;
}
