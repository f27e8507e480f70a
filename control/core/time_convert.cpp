/*
 * Converts between Unix seconds, 100 ns FILETIME ticks and calendar fields, with no time zone
 * adjustment. Calendar fields are validated, counted as days from 1601 and scaled to ticks; the
 * calendar-to-Unix conversion goes through those ticks.
 */
#include "control/core/time_convert.h"

namespace vesmira {

namespace {

// Days from 1970-01-01 to y-m-d in the proleptic Gregorian calendar (Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Years start in March here, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since March 1: April 1 gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

uint64_t UnixToFileTimeTicks(uint32_t seconds) {
  return kUnixEpochFileTime + static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond;
}

uint32_t FileTimeTicksToUnix(uint64_t ticks) {
  // The signed difference lets times before 1970 wrap: one second earlier gives -1, returned as
  // 0xFFFFFFFF. The 64-bit variant returns 0 instead.
  const int64_t delta = static_cast<int64_t>(ticks - kUnixEpochFileTime);
  return static_cast<uint32_t>(delta / static_cast<int64_t>(kFileTimeTicksPerSecond));
}

uint64_t FileTimeTicksToUnix64(uint64_t ticks) {
  if (ticks < kUnixEpochFileTime) return 0;
  return (ticks - kUnixEpochFileTime) / kFileTimeTicksPerSecond;
}

void UnixToCivil(uint32_t seconds, CivilTime* out) {
  const uint32_t days = seconds / 86400;
  const uint32_t rem = seconds % 86400;
  // civil_from_days with z shifted to 0000-03-01.
  const int64_t z = static_cast<int64_t>(days) + 719468;
  const int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections keep leap days in their year: day 1460 gives (1460 - 1) / 365 = 3, not 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts months from March, so 10 and 11 are January and February, which also add one to the
  // year below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
  out->year = static_cast<uint16_t>(y);
  out->month = static_cast<uint16_t>(m);
  out->day = static_cast<uint16_t>(d);
  out->dayOfWeek = static_cast<uint16_t>((days + 4) % 7);  // 1970-01-01 was a Thursday
  out->hour = static_cast<uint16_t>(rem / 3600);
  out->minute = static_cast<uint16_t>(rem / 60 % 60);
  out->second = static_cast<uint16_t>(rem % 60);
  out->milliseconds = 0;
}

bool IsValidCivilTime(const CivilTime& t) {
  // The lower bound also keeps the day count from 1601 from going negative before the cast to
  // unsigned ticks.
  if (t.year < 1601 || t.year > 30827) return false;
  if (t.month < 1 || t.month > 12) return false;
  // The month must be checked first, because DaysInMonth uses it as a table index.
  if (t.day < 1 || t.day > DaysInMonth(t.year, t.month)) return false;
  return t.hour < 24 && t.minute < 60 && t.second < 60 && t.milliseconds < 1000;
}

bool CivilToFileTimeTicks(const CivilTime& t, uint64_t* ticks) {
  if (!IsValidCivilTime(t)) {
    *ticks = 0;
    return false;
  }
  const int64_t days = DaysFromCivil(t.year, t.month, t.day) - DaysFromCivil(1601, 1, 1);
  const int64_t secs = days * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
  *ticks = static_cast<uint64_t>(secs) * kFileTimeTicksPerSecond +
           static_cast<uint64_t>(t.milliseconds) * 10000u;
  return true;
}

// An invalid date gives 0, the same result as 1970-01-01 00:00:00.
uint32_t CivilToUnix(const CivilTime& t, uint32_t* out) {
  uint64_t ticks = 0;
  *out = CivilToFileTimeTicks(t, &ticks) ? FileTimeTicksToUnix(ticks) : 0;
  return *out;
}

}  // namespace vesmira
