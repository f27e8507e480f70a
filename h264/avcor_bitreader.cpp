#include "avcor_bitreader.h"

void avcor_bs_init(avcor_bitreader* br, const uint8_t* data, int size)
{
    if (size < 0 || !data) size = 0;
    br->start = data;
    br->pos = 0;
    br->size = (uint32_t)size;
    uint32_t total = (uint32_t)size * 8u;
    br->total = total;
    br->stop_bit = total;
    for (int i = size - 1; i >= 0; i--) {
        if (data[i]) {
            int b = 0;
            while (!((data[i] >> b) & 1)) b++;
            br->stop_bit = (uint32_t)i * 8u + (uint32_t)(7 - b);
            break;
        }
    }
}

uint32_t avcor_bs_read_ue_slow(avcor_bitreader* br)
{
    uint32_t peek = avcor_bs_peek(br);
    if (peek >= 0x10000u) {
        int lz = __builtin_clz(peek);
        avcor_bs_skip(br, (uint32_t)(2 * lz + 1));
        return (peek >> (31 - 2 * lz)) - 1u;
    }
    // Long or truncated code: count zeros one at a time; a zero that is the last bit of the data is not counted.
    int n = 0;
    while (n < 32 && !avcor_bs_at_end(br)) {
        uint32_t bit = avcor_bs_read1(br);
        if (bit) break;
        if (avcor_bs_at_end(br)) break;
        n++;
    }
    if (n == 0) return 0;
    uint32_t v = avcor_bs_read(br, n);
    return (uint32_t)(((uint64_t)1 << n) - 1u + v);
}
