// MD5 (RFC 1321), for ffmpeg-compatible frame checksums.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct Md5 {
    uint32_t state[4];
    uint64_t length;
    uint8_t buffer[64];
};

void md5_init(Md5* m);
void md5_update(Md5* m, const void* data, size_t size);
void md5_final(Md5* m, char hex[33]);
