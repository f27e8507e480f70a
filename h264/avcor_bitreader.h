// MSB-first bit reader over the unescaped payload of one NAL unit. Reads never pass the end of
// the data: missing bits read as 0 and the position saturates at the end.
#pragma once
#include <stdint.h>
#include <string.h>

typedef struct avcor_bitreader {
    const uint8_t* start;
    const uint8_t* cur;
    const uint8_t* end;
    int32_t bits_left;   // 8 down to 1 bits left in *cur
    uint32_t stop_bit;   // bit position of the rbsp_stop_one_bit (total bits when there is none)
} avcor_bitreader;

void avcor_bs_init(avcor_bitreader* br, const uint8_t* data, int size);

static inline uint32_t avcor_bs_pos(const avcor_bitreader* br)
{
    return (uint32_t)(br->cur - br->start) * 8u + (uint32_t)(8 - br->bits_left);
}

static inline int avcor_bs_at_end(const avcor_bitreader* br) { return br->cur >= br->end; }

// The 32 bits from the current position; bytes at or past the end count as 0.
static inline uint32_t avcor_bs_peek(const avcor_bitreader* br)
{
    const uint8_t* p = br->cur;
    uint64_t v;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (br->end - p >= 8) {
        memcpy(&v, p, 8);
        return (uint32_t)((__builtin_bswap64(v) << (8 - br->bits_left)) >> 32);
    }
#endif
    if (br->end - p >= 5) {
        v = ((uint64_t)p[0] << 32) | ((uint64_t)p[1] << 24) | ((uint64_t)p[2] << 16) | ((uint64_t)p[3] << 8) | p[4];
    } else {
        v = 0;
        for (int i = 0; i < 5; i++) v = (v << 8) | (p + i < br->end ? p[i] : 0);
    }
    return (uint32_t)((v << (8 - br->bits_left)) >> 8);
}

static inline void avcor_bs_skip(avcor_bitreader* br, uint32_t n)
{
    if (br->cur >= br->end) return;
    uint32_t total = (uint32_t)(8 - br->bits_left) + n;
    uint32_t left = (uint32_t)(br->end - br->cur);
    if ((total >> 3) >= left) {
        br->cur = br->end;
        br->bits_left = 8;
        return;
    }
    br->cur += total >> 3;
    br->bits_left = 8 - (int32_t)(total & 7);
}

static inline uint32_t avcor_bs_read(avcor_bitreader* br, int n)
{
    if (n <= 0) return 0;
    if (n > 32) n = 32;
    uint32_t v = avcor_bs_peek(br);
    v = n == 32 ? v : v >> (32 - n);
    avcor_bs_skip(br, (uint32_t)n);
    return v;
}

static inline uint32_t avcor_bs_read1(avcor_bitreader* br) { return avcor_bs_read(br, 1); }

// Every ue(v) code, for the long and the truncated ones.
uint32_t avcor_bs_read_ue_slow(avcor_bitreader* br);

// ue(v) of up to 31 bits (15 leading zeros) from one peek when 8 bytes are left; the rest goes out of line.
static inline uint32_t avcor_bs_read_ue(avcor_bitreader* br)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (br->end - br->cur >= 8) {
        uint64_t v;
        memcpy(&v, br->cur, 8);
        const uint32_t used = (uint32_t)(8 - br->bits_left);
        const uint32_t peek = (uint32_t)((__builtin_bswap64(v) << used) >> 32);
        if (peek >= 0x10000u) {
            // At most 31 bits with 8 bytes left: the position cannot reach the end.
            const int lz = __builtin_clz(peek);
            const uint32_t total = used + (uint32_t)(2 * lz + 1);
            br->cur += total >> 3;
            br->bits_left = 8 - (int32_t)(total & 7);
            return (peek >> (31 - 2 * lz)) - 1u;
        }
    }
#endif
    return avcor_bs_read_ue_slow(br);
}

static inline int32_t avcor_bs_read_se(avcor_bitreader* br)
{
    // Odd codes positive, even ones negative, without a branch on the sign (mvd signs are random).
    const uint32_t k = avcor_bs_read_ue(br);
    const uint32_t h = (k >> 1) + (k & 1);
    const int32_t m = (int32_t)(h - (h >> 31));  // 2^31 (k = 2^32 - 1) saturates
    const int32_t neg = (int32_t)(k & 1) - 1;
    return (m ^ neg) - neg;
}

// te(v): one inverted bit for range 1, ue(v) otherwise.
static inline uint32_t avcor_bs_read_te(avcor_bitreader* br, int range)
{
    if (range == 1) return 1u - avcor_bs_read1(br);
    return avcor_bs_read_ue(br);
}

// True when a bit is left before the rbsp_stop_one_bit.
static inline int avcor_bs_more_rbsp_data(const avcor_bitreader* br) { return avcor_bs_pos(br) < br->stop_bit; }

// Bits not yet read (0 at the end).
static inline uint32_t avcor_bs_left(const avcor_bitreader* br)
{
    uint32_t total = (uint32_t)(br->end - br->start) * 8u;
    uint32_t pos = avcor_bs_pos(br);
    return pos < total ? total - pos : 0;
}
