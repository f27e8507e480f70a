// What the Windows benchmarks measure of their own process: CPU seconds of all its threads and the
// committed private memory.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace vz_bench {

inline double Seconds(const FILETIME& f) {
  return (static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 1e7;
}

inline double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  return Seconds(kernel) + Seconds(user);
}

// Committed private memory, from the address space itself (wine's memory counters are not reliable).
inline size_t PrivateCommitBytes() {
  size_t total = 0;
  MEMORY_BASIC_INFORMATION mbi;
  for (uintptr_t p = 0; VirtualQuery(reinterpret_cast<void*>(p), &mbi, sizeof mbi) == sizeof mbi;) {
    if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
    const uintptr_t next = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
    if (next <= p) break;
    p = next;
  }
  return total;
}

}  // namespace vz_bench
