/*
 * Converts between Unix seconds, FILETIME and SYSTEMTIME, with a 64-bit tick count as the common
 * form. SYSTEMTIME values pass through FILETIME, and the core functions do the epoch arithmetic.
 */
#include "control/win/time_win.h"

#include "control/core/time_convert.h"

namespace vesmira {

namespace {

uint64_t Ticks(const FILETIME& ft) {
  // The high half is widened before the shift, which would otherwise exceed its 32 bits.
  return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

}  // namespace

void UnixTimeToFileTime(uint32_t seconds, FILETIME* out) {
  const uint64_t ticks = UnixToFileTimeTicks(seconds);
  out->dwLowDateTime = static_cast<DWORD>(ticks);
  out->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
}

BOOL UnixTimeToSystemTime(uint32_t seconds, SYSTEMTIME* out) {
  FILETIME ft;
  UnixTimeToFileTime(seconds, &ft);
  return FileTimeToSystemTime(&ft, out);
}

uint32_t FileTimeToUnix(const FILETIME* ft, uint32_t* out) {
  *out = FileTimeTicksToUnix(Ticks(*ft));
  return *out;
}

uint32_t SystemTimeToUnix(const SYSTEMTIME* st, uint32_t* out) {
  FILETIME ft;
  if (!SystemTimeToFileTime(st, &ft)) {
    *out = 0;
    // Callers cannot tell this from 1970-01-01 00:00:00, which also gives 0.
    return 0;
  }
  return FileTimeToUnix(&ft, out);
}

uint64_t SystemTimeToUnix64(const SYSTEMTIME* st) {
  FILETIME ft;
  if (!SystemTimeToFileTime(st, &ft)) return 0;
  return FileTimeTicksToUnix64(Ticks(ft));
}

}  // namespace vesmira
