// Forward block copy: 64-byte blocks (each read whole before it is written), then 8-byte
// words, then single bytes. Correct for overlapping ranges when dst is not above src, which
// the stream-buffer compaction relies on. The 32-bit x86 build moves the blocks through the
// MMX registers and clears the MMX state afterwards.
#pragma once

#include <cstddef>

namespace vesmira {

void* FastCopy(void* dst, const void* src, size_t n);

// The same copy without MMX (what FastCopy does on other targets).
void* FastCopyPortable(void* dst, const void* src, size_t n);

}  // namespace vesmira
