/*
 * Checks conversions between Unix seconds, calendar fields and 100-nanosecond file-time ticks.
 * Known dates are converted in both directions, then a sweep steps through the 32-bit range day by
 * day. The remaining tests cover what the conversions drop, refuse or cut off: milliseconds,
 * invalid fields, times before 1970 and values too large for 32 bits.
 */
#include "control/core/time_convert.h"

#include <gtest/gtest.h>

namespace vesmira {
namespace {

struct DateCase {
  uint32_t seconds;
  uint16_t year, month, day, hour, minute, second, dayOfWeek;
};

// Weekdays count from Sunday as 0, so 1970-01-01, a Thursday, is 4. The rows cross the signed
// 32-bit limit, go from 28 February straight to 1 March in 2100, which is no leap year, and end at
// the largest 32-bit value.
const DateCase kDates[] = {
    {0, 1970, 1, 1, 0, 0, 0, 4},
    {951782400, 2000, 2, 29, 0, 0, 0, 2},
    {68169600, 1972, 2, 29, 0, 0, 0, 2},
    {1234567890, 2009, 2, 13, 23, 31, 30, 5},
    {2147483647u, 2038, 1, 19, 3, 14, 7, 2},
    {2147483648u, 2038, 1, 19, 3, 14, 8, 2},
    {4102444800u, 2100, 1, 1, 0, 0, 0, 5},
    {4107542399u, 2100, 2, 28, 23, 59, 59, 0},
    {4107542400u, 2100, 3, 1, 0, 0, 0, 1},
    {4294967295u, 2106, 2, 7, 6, 28, 15, 0},
};

TEST(TimeConvert, DatesBothWays) {
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(c.seconds);
    CivilTime t{};
    UnixToCivil(c.seconds, &t);
    EXPECT_EQ(t.year, c.year);
    EXPECT_EQ(t.month, c.month);
    EXPECT_EQ(t.day, c.day);
    EXPECT_EQ(t.hour, c.hour);
    EXPECT_EQ(t.minute, c.minute);
    EXPECT_EQ(t.second, c.second);
    EXPECT_EQ(t.dayOfWeek, c.dayOfWeek);
    EXPECT_EQ(t.milliseconds, 0);
    // Starts at 1 so that the row for second 0 proves the output is written.
    uint32_t back = 1;
    EXPECT_EQ(CivilToUnix(t, &back), c.seconds);
    EXPECT_EQ(back, c.seconds);
    EXPECT_EQ(FileTimeTicksToUnix(UnixToFileTimeTicks(c.seconds)), c.seconds);
    EXPECT_EQ(FileTimeTicksToUnix64(UnixToFileTimeTicks(c.seconds)), c.seconds);
  }
}

TEST(TimeConvert, EveryDayOfTheUnsignedRangeRoundTrips) {
  uint16_t lastDow = 3;  // 1969-12-31 was a Wednesday
  // Noon of each day is tested. The counter has 64 bits because a 32-bit one would wrap and never
  // exceed the limit. The last day, 2106-02-07, ends at 06:28:15 before its noon, so kDates covers
  // it.
  for (uint64_t s = 43200; s <= 0xFFFFFFFFull; s += 86400) {
    CivilTime t{};
    UnixToCivil(static_cast<uint32_t>(s), &t);
    ASSERT_TRUE(IsValidCivilTime(t)) << s;
    // The weekday must advance by one each day and wrap from 6 to 0.
    ASSERT_EQ(t.dayOfWeek, (lastDow + 1) % 7) << s;
    lastDow = t.dayOfWeek;
    uint32_t back = 0;
    ASSERT_EQ(CivilToUnix(t, &back), s);
  }
}

TEST(TimeConvert, MillisecondsDroppedAndFileTimeKeepsThem) {
  // The third field is the day of the week. It is 0 here although the date was a Thursday, so the
  // conversion must ignore it.
  CivilTime t{1970, 1, 0, 1, 0, 0, 1, 999};
  uint32_t out = 0;
  EXPECT_EQ(CivilToUnix(t, &out), 1u);
  uint64_t ticks = 0;
  ASSERT_TRUE(CivilToFileTimeTicks(t, &ticks));
  // 1.999 seconds are 19990000 ticks of 100 nanoseconds.
  EXPECT_EQ(ticks, kUnixEpochFileTime + 19990000u);
  CivilTime first{1601, 1, 0, 1, 0, 0, 0, 0};
  ASSERT_TRUE(CivilToFileTimeTicks(first, &ticks));
  EXPECT_EQ(ticks, 0u);
}

TEST(TimeConvert, RefusedFieldsGiveZero) {
  // Each row breaks one rule. The years 1600 and 30828 lie just outside the 1601 to 30827 range of
  // a Windows SYSTEMTIME.
  const CivilTime bad[] = {
      {2020, 1, 0, 1, 0, 0, 0, 1000},  // milliseconds
      {2021, 2, 0, 29, 0, 0, 0, 0},    // no leap day
      {2100, 2, 0, 29, 0, 0, 0, 0},    // century without leap day
      {2020, 13, 0, 1, 0, 0, 0, 0},
      {2020, 0, 0, 1, 0, 0, 0, 0},
      {2020, 4, 0, 31, 0, 0, 0, 0},
      {2020, 1, 0, 0, 0, 0, 0, 0},
      {1600, 12, 0, 31, 0, 0, 0, 0},
      {30828, 1, 0, 1, 0, 0, 0, 0},
      {2020, 1, 0, 1, 24, 0, 0, 0},
      {2020, 1, 0, 1, 0, 60, 0, 0},
      {2020, 1, 0, 1, 0, 0, 60, 0},
  };
  for (const CivilTime& t : bad) {
    // Both outputs start nonzero, because a refusal must overwrite them with 0 and not leave old
    // values behind.
    uint32_t out = 12345;
    EXPECT_EQ(CivilToUnix(t, &out), 0u);
    EXPECT_EQ(out, 0u);
    uint64_t ticks = 1;
    EXPECT_FALSE(CivilToFileTimeTicks(t, &ticks));
    EXPECT_EQ(ticks, 0u);
  }
  // 2000 is divisible by 400, so unlike 2100 it has a 29 February.
  const CivilTime leap{2000, 2, 0, 29, 23, 59, 59, 999};
  EXPECT_TRUE(IsValidCivilTime(leap));
}

TEST(TimeConvert, FileTimeBeforeEpochTruncatesTowardZero) {
  EXPECT_EQ(FileTimeTicksToUnix(kUnixEpochFileTime - 5000000), 0u);  // -0.5 s
  EXPECT_EQ(FileTimeTicksToUnix(kUnixEpochFileTime - 15000000), 0xFFFFFFFFu);  // -1.5 s -> -1
  EXPECT_EQ(FileTimeTicksToUnix(kUnixEpochFileTime + 19999999), 1u);
  EXPECT_EQ(FileTimeTicksToUnix64(kUnixEpochFileTime - 1), 0u);
  // Past the 32-bit range only the 64-bit form keeps the value.
  const uint64_t late = UnixToFileTimeTicks(0xFFFFFFFFu) + kFileTimeTicksPerSecond;
  EXPECT_EQ(FileTimeTicksToUnix64(late), 0x100000000ull);
  // The 32-bit form keeps the low half of 0x100000000, which is 0.
  EXPECT_EQ(FileTimeTicksToUnix(late), 0u);
}

}  // namespace
}  // namespace vesmira
