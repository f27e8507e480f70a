// Seconds since 1970 (unsigned 32-bit) to and from FILETIME and SYSTEMTIME, wall-clock,
// without any time-zone conversion.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vesmira {

void UnixTimeToFileTime(uint32_t seconds, FILETIME* out);

// Through FileTimeToSystemTime; milliseconds 0.
BOOL UnixTimeToSystemTime(uint32_t seconds, SYSTEMTIME* out);

// Truncating signed division of the offset from 1970; the low 32 bits go to *out and are returned.
uint32_t FileTimeToUnix(const FILETIME* ft, uint32_t* out);

// Milliseconds dropped. A SYSTEMTIME that SystemTimeToFileTime refuses gives 0.
uint32_t SystemTimeToUnix(const SYSTEMTIME* st, uint32_t* out);

// Unsigned 64-bit form; a refused SYSTEMTIME or one before 1970 gives 0.
uint64_t SystemTimeToUnix64(const SYSTEMTIME* st);

}  // namespace vesmira
