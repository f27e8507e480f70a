#include "control/core/aligned_alloc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vesmira {

namespace {

// Room in front of the block: the raw pointer, then (further in front) the size. On a
// 32-bit build this is 8 bytes plus 15 of slack, the classic size + 23.
constexpr size_t kHeader = sizeof(void*) + sizeof(size_t);
constexpr size_t kSlack = kHeader + kAlignedBlockAlignment - 1;

}  // namespace

void* AlignedMalloc(size_t size) {
  if (size > SIZE_MAX - kSlack) return nullptr;
  unsigned char* raw = static_cast<unsigned char*>(std::malloc(size + kSlack));
  if (raw == nullptr) return nullptr;
  const uintptr_t aligned =
      (reinterpret_cast<uintptr_t>(raw) + kSlack) & ~static_cast<uintptr_t>(kAlignedBlockAlignment - 1);
  unsigned char* block = raw + (aligned - reinterpret_cast<uintptr_t>(raw));
  std::memcpy(block - sizeof(void*), &raw, sizeof(void*));
  std::memcpy(block - kHeader, &size, sizeof(size_t));
  return block;
}

void AlignedFree(void* p) {
  if (p == nullptr) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<unsigned char*>(p) - sizeof(void*), sizeof(void*));
  std::free(raw);
}

size_t AlignedBlockSize(const void* p) {
  size_t size = 0;
  std::memcpy(&size, static_cast<const unsigned char*>(p) - kHeader, sizeof(size_t));
  return size;
}

}  // namespace vesmira
