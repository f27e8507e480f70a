// Seconds since 1970 (unsigned 32-bit, wall-clock, no time-zone rules) to and from
// FILETIME ticks and calendar fields. Portable arithmetic; the Windows forms in
// control/win/time_win.h build on it or on the Windows API.
#pragma once

#include <cstdint>

namespace vesmira {

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ull;

// Calendar fields laid out like SYSTEMTIME (month 1-12, day-of-week 0 = Sunday).
struct CivilTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};

// Seconds since 1970 to FILETIME ticks.
uint64_t UnixToFileTimeTicks(uint32_t seconds);

// FILETIME ticks to seconds since 1970: signed division (truncates toward zero), low 32 bits.
uint32_t FileTimeTicksToUnix(uint64_t ticks);

// FILETIME ticks to seconds since 1970 as an unsigned 64-bit division; ticks before 1970 give 0.
uint64_t FileTimeTicksToUnix64(uint64_t ticks);

// Seconds since 1970 to calendar fields (milliseconds 0).
void UnixToCivil(uint32_t seconds, CivilTime* out);

// Whether the fields form a date and time that Windows accepts (years 1601-30827).
bool IsValidCivilTime(const CivilTime& t);

// Calendar fields to FILETIME ticks; false (and *ticks = 0) for fields Windows refuses.
// Milliseconds are kept; the day of week is ignored.
bool CivilToFileTimeTicks(const CivilTime& t, uint64_t* ticks);

// Calendar fields to seconds since 1970 (milliseconds dropped). Refused fields give 0 in
// *out and as the result, so callers never see an undefined value.
uint32_t CivilToUnix(const CivilTime& t, uint32_t* out);

}  // namespace vesmira
