/*
 * Compares the project's own calendar arithmetic with the Windows time functions, in both
 * directions. Seconds since 1970 are turned into date fields by both sides and compared, then
 * turned back, over chosen edge values and a sweep of the unsigned 32-bit range. Further tests
 * cover fractions of a second and dates that must be refused, where the platform's own answer
 * decides what is expected.
 */
#include "control/win/time_win.h"

#include <gtest/gtest.h>

#include "control/core/time_convert.h"

namespace vesmira {
namespace {

// Both structures put the day of the week between month and day. The initialisers go by position,
// so that order must be kept here and in ToSystemTime.
CivilTime FromSystemTime(const SYSTEMTIME& st) {
  return CivilTime{st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds};
}

SYSTEMTIME ToSystemTime(const CivilTime& t) {
  SYSTEMTIME st = {t.year, t.month, t.dayOfWeek, t.day, t.hour, t.minute, t.second, t.milliseconds};
  return st;
}

void ExpectSame(const CivilTime& a, const SYSTEMTIME& st) {
  EXPECT_EQ(a.year, st.wYear);
  EXPECT_EQ(a.month, st.wMonth);
  EXPECT_EQ(a.day, st.wDay);
  EXPECT_EQ(a.dayOfWeek, st.wDayOfWeek);
  EXPECT_EQ(a.hour, st.wHour);
  EXPECT_EQ(a.minute, st.wMinute);
  EXPECT_EQ(a.second, st.wSecond);
  EXPECT_EQ(a.milliseconds, st.wMilliseconds);
}

TEST(TimeWin, OwnConversionsAgreeWithTheWindowsApiBothWays) {
  // Fixed dates around the edges, then a sweep through the whole unsigned range.
  uint32_t table[] = {0u, 1u, 59u, 86399u, 86400u, 68169600u, 951782400u, 1234567890u, 2147483647u,
                      2147483648u, 4102444800u, 4107542400u, 4294967295u};
  // Among the values are February 29 of 1972 (68169600) and of 2000 (951782400), March 1 of 2100
  // (4107542400), which has no leap day, and both sides of the signed 32-bit limit.
  for (uint32_t s : table) {
    SCOPED_TRACE(s);
    SYSTEMTIME st;
    ASSERT_TRUE(UnixTimeToSystemTime(s, &st));
    CivilTime own{};
    UnixToCivil(s, &own);
    ExpectSame(own, st);
    uint32_t back = 0;
    EXPECT_EQ(SystemTimeToUnix(&st, &back), s);
    EXPECT_EQ(back, s);
    EXPECT_EQ(SystemTimeToUnix64(&st), s);
  }
  // The step is a week plus 1 h 1 min 11 s, so the time of day shifts on each pass while about
  // 7000 passes cover the range. The counter needs 64 bits: a 32-bit one would wrap before passing
  // the limit and never end the loop.
  for (uint64_t s = 12345; s <= 0xFFFFFFFFull; s += 7 * 86400 + 3671) {
    SYSTEMTIME st;
    ASSERT_TRUE(UnixTimeToSystemTime(static_cast<uint32_t>(s), &st));
    CivilTime own{};
    UnixToCivil(static_cast<uint32_t>(s), &own);
    ASSERT_EQ(own.year, st.wYear) << s;
    ASSERT_EQ(own.month, st.wMonth) << s;
    ASSERT_EQ(own.day, st.wDay) << s;
    ASSERT_EQ(own.dayOfWeek, st.wDayOfWeek) << s;
    ASSERT_EQ(own.hour * 3600 + own.minute * 60 + own.second, st.wHour * 3600 + st.wMinute * 60 + st.wSecond);
    // The other way: the Windows API's FILETIME against the own arithmetic.
    FILETIME ft;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    uint64_t ownTicks = 0;
    ASSERT_TRUE(CivilToFileTimeTicks(FromSystemTime(st), &ownTicks));
    // FILETIME holds its 100 ns count in two 32-bit halves, which are joined before the
    // comparison.
    ASSERT_EQ(ownTicks, (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime) << s;
  }
}

TEST(TimeWin, FileTimeAndMilliseconds) {
  FILETIME ft;
  UnixTimeToFileTime(0, &ft);
  EXPECT_EQ((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, kUnixEpochFileTime);
  SYSTEMTIME st = {1970, 1, 4, 1, 0, 0, 1, 999};
  uint32_t out = 0;
  // 1.999 seconds after the epoch gives 1: milliseconds are cut off, not rounded.
  EXPECT_EQ(SystemTimeToUnix(&st, &out), 1u);
  SYSTEMTIME zero;
  ASSERT_TRUE(UnixTimeToSystemTime(0, &zero));
  EXPECT_EQ(zero.wYear, 1970);
  EXPECT_EQ(zero.wMilliseconds, 0);
  // The largest 32-bit value must survive the round trip, which a signed conversion on the way
  // would spoil.
  UnixTimeToFileTime(4294967295u, &ft);
  EXPECT_EQ(FileTimeToUnix(&ft, &out), 4294967295u);
  EXPECT_EQ(out, 4294967295u);
}

TEST(TimeWin, RefusedSystemTimesGiveZeroAndMatchTheApisJudgement) {
  const CivilTime cases[] = {
      {2020, 1, 0, 1, 0, 0, 0, 1000}, {2000, 2, 0, 29, 0, 0, 0, 0},   {2020, 13, 0, 1, 0, 0, 0, 0}, {2020, 4, 0, 31, 0, 0, 0, 0},
      {2020, 1, 0, 0, 0, 0, 0, 0},    {1600, 12, 0, 31, 0, 0, 0, 0}, {1601, 1, 0, 1, 0, 0, 0, 0},
      {2020, 1, 0, 1, 24, 0, 0, 0},   {2020, 1, 0, 1, 0, 60, 0, 0}, {2020, 1, 0, 1, 0, 0, 60, 0},
      {2024, 12, 0, 31, 23, 59, 59, 999},
  };
  for (const CivilTime& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day << " ms " << c.milliseconds);
    SYSTEMTIME st = ToSystemTime(c);
    FILETIME ft;
    const bool windowsAccepts = SystemTimeToFileTime(&st, &ft) != FALSE;
    // The expected verdict comes from the API. For example, December 31 of 1600 is refused and
    // January 1 of 1601 accepted, since FILETIME starts there. The zero weekday in the table does
    // not matter, as the API ignores that field.
    EXPECT_EQ(IsValidCivilTime(c), windowsAccepts);
    // A start value that is neither 0 nor a likely result shows that out is written even when the
    // date is refused.
    uint32_t out = 777;
    const uint32_t r = SystemTimeToUnix(&st, &out);
    EXPECT_EQ(r, out);
    if (!windowsAccepts) {
      EXPECT_EQ(out, 0u);
      EXPECT_EQ(SystemTimeToUnix64(&st), 0u);
    } else {
      uint32_t own = 0;
      // The accepted 1601 date lies before 1970, so no fixed number is expected; the two
      // conversions just have to agree.
      EXPECT_EQ(CivilToUnix(c, &own), out);
    }
  }
  // Windows refuses February 29 of a common year; Wine 8 rolls it over to March 1. The own
  // check refuses it either way, and the API form then gives 0 or the API's own answer.
  for (const CivilTime& c : {CivilTime{2021, 2, 0, 29, 0, 0, 0, 0}, CivilTime{2100, 2, 0, 29, 0, 0, 0, 0}}) {
    // 2021 is not divisible by 4, and 2100 is divisible by 100 but not by 400, so neither has a
    // February 29.
    EXPECT_FALSE(IsValidCivilTime(c));
    SYSTEMTIME st = ToSystemTime(c);
    FILETIME ft;
    uint32_t out = 777;
    SystemTimeToUnix(&st, &out);
    if (SystemTimeToFileTime(&st, &ft)) {
      uint32_t api = 0;
      EXPECT_EQ(out, FileTimeToUnix(&ft, &api));
    } else {
      EXPECT_EQ(out, 0u);
    }
  }
}

}  // namespace
}  // namespace vesmira
