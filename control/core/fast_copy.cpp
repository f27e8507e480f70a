/*
 * Copies memory forward in 64-byte blocks and hands the remaining 0 to 63 bytes to a shared tail
 * routine. A 32-bit x86 GNU build uses the MMX block loop; elsewhere the entry point forwards to
 * the portable version.
 */
#include "control/core/fast_copy.h"

#include <cstdint>
#include <cstring>

namespace vesmira {

namespace {

// Words then bytes; every unit is read whole before it is written. Kept out of line so the
// MMX-enabled caller never gets MMX moves here without an EMMS after them.
__attribute__((noinline)) void CopyTail(unsigned char* d, const unsigned char* s, size_t n) {
  // A remainder of 29 takes three 8-byte words and then five single bytes.
  for (; n >= 8; n -= 8, d += 8, s += 8) {
    uint64_t w;
    std::memcpy(&w, s, 8);
    std::memcpy(d, &w, 8);
  }
  for (; n > 0; --n) *d++ = *s++;
}

}  // namespace

void* FastCopyPortable(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  for (size_t blocks = n / 64; blocks > 0; --blocks, d += 64, s += 64) {
    unsigned char block[64];
    // The temporary holds the whole block before any of it is stored, so with dst 8 bytes below
    // src no source byte is overwritten before it is read.
    std::memcpy(block, s, 64);
    std::memcpy(d, block, 64);
  }
  CopyTail(d, s, n % 64);
  return dst;
}

#if defined(__i386__) && defined(__GNUC__)

__attribute__((target("mmx"))) void* FastCopy(void* dst, const void* src, size_t n) {
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  size_t blocks = n / 64;
  // The loop tests its counter only after the decrement, so entering it with zero blocks would
  // wrap the counter and run far past both buffers.
  if (blocks > 0) {
    __asm__ volatile(
        "1:\n\t"
        "movq   (%1), %%mm0\n\t"
        "movq  8(%1), %%mm1\n\t"
        "movq 16(%1), %%mm2\n\t"
        "movq 24(%1), %%mm3\n\t"
        "movq 32(%1), %%mm4\n\t"
        "movq 40(%1), %%mm5\n\t"
        "movq 48(%1), %%mm6\n\t"
        "movq 56(%1), %%mm7\n\t"
        "movq %%mm0,   (%0)\n\t"
        "movq %%mm1,  8(%0)\n\t"
        "movq %%mm2, 16(%0)\n\t"
        "movq %%mm3, 24(%0)\n\t"
        "movq %%mm4, 32(%0)\n\t"
        "movq %%mm5, 40(%0)\n\t"
        "movq %%mm6, 48(%0)\n\t"
        "movq %%mm7, 56(%0)\n\t"
        "addl $64, %1\n\t"
        "addl $64, %0\n\t"
        "decl %2\n\t"
        "jnz 1b\n\t"
        "emms\n\t"
        : "+r"(d), "+r"(s), "+r"(blocks)
        :
        : "memory", "cc", "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7");
  }
  // The asm advances d and s in place: for n = 150 they stand 128 bytes further on, with 22 left
  // to copy.
  CopyTail(d, s, n % 64);
  return dst;
}

#else

void* FastCopy(void* dst, const void* src, size_t n) { return FastCopyPortable(dst, src, n); }

#endif

}  // namespace vesmira
