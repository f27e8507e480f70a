// 16-byte aligned heap blocks for codec, frame and stream buffers. The raw malloc pointer
// sits right in front of the block and the requested size in front of that.
#pragma once

#include <cstddef>

namespace vesmira {

constexpr size_t kAlignedBlockAlignment = 16;

// Null when malloc fails or when size plus the header and alignment slack would overflow.
void* AlignedMalloc(size_t size);

// Nothing for null; otherwise frees a block from AlignedMalloc.
void AlignedFree(void* p);

// The size that was asked for when the block was made.
size_t AlignedBlockSize(const void* p);

}  // namespace vesmira
