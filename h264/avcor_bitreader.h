// MSB-first bit reader over the unescaped payload of one NAL unit. Reads never pass the end of
// the data: missing bits read as 0 and the position saturates at the end.
#pragma once
#include <stdint.h>
#include <string.h>

typedef struct avcor_bitreader {
    const uint8_t* start;
    uint32_t pos;       // bits read, at most total
    uint32_t size;      // bytes of data
    uint32_t total;     // bits of data
    uint32_t stop_bit;  // bit position of the rbsp_stop_one_bit (total bits when there is none)
} avcor_bitreader;

void avcor_bs_init(avcor_bitreader* br, const uint8_t* data, int size);

static inline uint32_t avcor_bs_pos(const avcor_bitreader* br) { return br->pos; }

static inline int avcor_bs_at_end(const avcor_bitreader* br) { return br->pos >= br->total; }

// The 32 bits from the current position; bytes at or past the end count as 0.
static inline uint32_t avcor_bs_peek(const avcor_bitreader* br)
{
    const uint32_t byte = br->pos >> 3, left = br->size - byte;
    const uint8_t* p = br->start + byte;
    uint64_t v;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (left >= 8) {
        memcpy(&v, p, 8);
        return (uint32_t)((__builtin_bswap64(v) << (br->pos & 7)) >> 32);
    }
#endif
    if (left >= 5) {
        v = ((uint64_t)p[0] << 32) | ((uint64_t)p[1] << 24) | ((uint64_t)p[2] << 16) | ((uint64_t)p[3] << 8) | p[4];
    } else {
        v = 0;
        for (uint32_t i = 0; i < 5; i++) v = (v << 8) | (i < left ? p[i] : 0);
    }
    return (uint32_t)((v << (br->pos & 7)) >> 8);
}

static inline void avcor_bs_skip(avcor_bitreader* br, uint32_t n)
{
    const uint32_t left = br->total - br->pos;
    br->pos = n >= left ? br->total : br->pos + n;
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
    const uint32_t byte = br->pos >> 3;
    if (br->size - byte >= 8) {
        uint64_t v;
        memcpy(&v, br->start + byte, 8);
        const uint32_t peek = (uint32_t)((__builtin_bswap64(v) << (br->pos & 7)) >> 32);
        if (peek >= 0x10000u) {
            // At most 31 bits with 8 bytes left: the position cannot reach the end.
            const int lz = __builtin_clz(peek);
            br->pos += (uint32_t)(2 * lz + 1);
            return (peek >> (31 - 2 * lz)) - 1u;
        }
    }
#endif
    return avcor_bs_read_ue_slow(br);
}

// se(v) of a ue(v) code number: odd codes positive, even ones negative, without a branch on the sign
// (mvd signs are random).
static inline int32_t avcor_se_of_ue(uint32_t k)
{
    const uint32_t h = (k >> 1) + (k & 1);
    const int32_t m = (int32_t)(h - (h >> 31));  // 2^31 (k = 2^32 - 1) saturates
    const int32_t neg = (int32_t)(k & 1) - 1;
    return (m ^ neg) - neg;
}

static inline int32_t avcor_bs_read_se(avcor_bitreader* br) { return avcor_se_of_ue(avcor_bs_read_ue(br)); }

// te(v): one inverted bit for range 1, ue(v) otherwise.
static inline uint32_t avcor_bs_read_te(avcor_bitreader* br, int range)
{
    if (range == 1) return 1u - avcor_bs_read1(br);
    return avcor_bs_read_ue(br);
}

// True when a bit is left before the rbsp_stop_one_bit.
static inline int avcor_bs_more_rbsp_data(const avcor_bitreader* br) { return avcor_bs_pos(br) < br->stop_bit; }

// Bits not yet read (0 at the end).
static inline uint32_t avcor_bs_left(const avcor_bitreader* br) { return br->total - br->pos; }
