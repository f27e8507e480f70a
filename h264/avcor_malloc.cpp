// 16-byte aligned blocks with the requested size and the raw address kept in front of each block.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "avcor.h"

namespace {
// Wraps malloc so that freeing and resizing need only the aligned pointer: the header just below
// it gives back the raw address and size. Such blocks must therefore go to avcor_free, not free. A
// default stderr logger follows.
struct block_header {
    size_t size;
    void* raw;
};
}  // namespace

void* avcor_malloc(size_t size)
{
    if (size > SIZE_MAX - 15 - sizeof(block_header)) return nullptr;
    uint8_t* raw = (uint8_t*)malloc(size + 15 + sizeof(block_header));
    if (!raw) return nullptr;
    // With a 16-byte header, raw 0x1008 gives 0x1027, masked to 0x1020, leaving the header at
    // 0x1010, inside the allocation.
    uintptr_t p = ((uintptr_t)raw + sizeof(block_header) + 15) & ~(uintptr_t)15;
    block_header* h = (block_header*)p - 1;
    h->size = size;
    h->raw = raw;
    return (void*)p;
}

void avcor_free(void* p)
{
    if (!p) return;
    free(((block_header*)p - 1)->raw);
}

void* avcor_realloc(void* p, size_t size)
{
    if (!p) return avcor_malloc(size);
    // A non-null block moves even when shrinking; on failure the old one stays valid and the
    // caller's.
    void* n = avcor_malloc(size);
    if (!n) return nullptr;
    size_t old = ((block_header*)p - 1)->size;
    memcpy(n, p, old < size ? old : size);
    avcor_free(p);
    return n;
}

void avcor_log_default(void* priv, int level, const char* format, va_list args)
{
    static const char* const names[] = {"error", "warning", "info", "debug"};
    // No newline is added, so the format must carry its own.
    fprintf(stderr, "avcor [%s]: ", level >= 0 && level < 4 ? names[level] : "unknown");
    vfprintf(stderr, format, args);
}
