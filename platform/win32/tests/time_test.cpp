/*
 * Checks the FILETIME and SYSTEMTIME functions against known tick counts, refused inputs and two
 * time zones. Ticks and FromTicks join and split the two halves of a FILETIME, so expectations can
 * be written as single 64-bit numbers. The zone tests set TZ for the whole process and call tzset,
 * then remove TZ and call tzset again, so that the tests after them see the default zone.
 */
#include <stdlib.h>
#include <time.h>

#include <cstring>

#include "platform/win32/tests/fixture.h"

namespace {

ULONGLONG Ticks(const FILETIME& t) { return (ULONGLONG{t.dwHighDateTime} << 32) | t.dwLowDateTime; }
FILETIME FromTicks(ULONGLONG v) { return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)}; }

TEST(Win32FileTime, CalendarDatesBothWays) {
  struct Case {
    SYSTEMTIME st;  // wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds
    ULONGLONG ticks;
  } cases[] = {
      {{1601, 1, 1, 1, 0, 0, 0, 0}, 0},                                 // the epoch, a Monday
      {{1970, 1, 4, 1, 0, 0, 0, 0}, 116444736000000000ull},             // the Unix epoch, a Thursday
      {{2000, 2, 2, 29, 12, 30, 15, 250}, 125963010152500000ull},       // a leap day, a Tuesday
      {{2024, 12, 2, 31, 23, 59, 59, 999}, 133801631999990000ull},      // a year's last millisecond
      {{9999, 12, 5, 31, 0, 0, 0, 0}, 2650466880000000000ull},          // a Friday
  };
  for (const auto& c : cases) {
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&c.st, &ft)) << c.st.wYear;
    EXPECT_EQ(Ticks(ft), c.ticks) << c.st.wYear;
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back)) << c.st.wYear;
    // The comparison takes in wDayOfWeek, which SystemTimeToFileTime ignores, so this also checks
    // the weekday that FileTimeToSystemTime works out from the day count.
    EXPECT_EQ(std::memcmp(&back, &c.st, sizeof back), 0) << c.st.wYear << " day of week " << back.wDayOfWeek;
  }
}

TEST(Win32FileTime, RefusedValues) {
  // Each row breaks one field. The zero in third place is wDayOfWeek, which is not checked, so it
  // is never the cause of a refusal.
  const SYSTEMTIME bad[] = {
      {2023, 2, 0, 29, 0, 0, 0, 0},   // no leap day
      {1900, 2, 0, 29, 0, 0, 0, 0},   // nor in 1900
      {2024, 13, 0, 1, 0, 0, 0, 0},   {2024, 0, 0, 1, 0, 0, 0, 0},  {2024, 4, 0, 31, 0, 0, 0, 0},
      {1600, 12, 0, 31, 0, 0, 0, 0},  {30828, 1, 0, 1, 0, 0, 0, 0}, {2024, 1, 0, 1, 24, 0, 0, 0},
      {2024, 1, 0, 1, 0, 60, 0, 0},   {2024, 1, 0, 1, 0, 0, 60, 0}, {2024, 1, 0, 1, 0, 0, 0, 1000},
  };
  for (const auto& s : bad) {
    FILETIME ft{};
    EXPECT_FALSE(SystemTimeToFileTime(&s, &ft)) << s.wYear << "-" << s.wMonth << "-" << s.wDay;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  // One tick past the largest accepted value, 0x7FFFFFFFFFFFFFFF.
  const FILETIME tooLate = FromTicks(0x8000000000000000ull);
  SYSTEMTIME st{};
  EXPECT_FALSE(FileTimeToSystemTime(&tooLate, &st));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Win32FileTime, LocalTimeUsesTheZonesOffset) {
  // In a POSIX TZ string the number is what must be added to local time to reach UTC, so east of
  // Greenwich is negative. tzset makes the C library read the new value.
  setenv("TZ", "XST-3", 1);  // three hours east of UTC, no daylight saving
  tzset();
  const FILETIME utc = FromTicks(116444736000000000ull);
  FILETIME local{}, back{};
  ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
  EXPECT_EQ(Ticks(local) - Ticks(utc), 3ull * 3600 * 10000000);
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &back));
  EXPECT_EQ(Ticks(back), Ticks(utc));
  // Taking three hours from tick 0 would give a negative count, which a FILETIME can't hold.
  const FILETIME start = FromTicks(0);
  EXPECT_FALSE(LocalFileTimeToFileTime(&start, &back));  // before 1601
  unsetenv("TZ");
  tzset();
}

// The offset of the moment converted, not the one in force now.
TEST(Win32FileTime, ZoneSpecificLocalTimeFollowsDaylightSaving) {
  setenv("TZ", "Europe/London", 1);
  tzset();
  struct Case {
    SYSTEMTIME utc;
    WORD hour, day;
  };
  // Britain changes its clocks at 01:00 UTC. In March local time jumps from 00:59:59 to 02:00, and
  // in October the hour from 01:00 comes twice, so both October rows expect hour 1.
  const Case cases[] = {
      {{2023, 3, 0, 26, 0, 59, 59, 0}, 0, 26},   // the last second of winter time
      {{2023, 3, 0, 26, 1, 0, 0, 0}, 2, 26},     // summer time begins
      {{2023, 10, 0, 29, 0, 59, 59, 0}, 1, 29},  // the last second of summer time
      {{2023, 10, 0, 29, 1, 0, 0, 0}, 1, 29},    // winter time again
      {{2023, 7, 0, 15, 23, 30, 0, 0}, 0, 16},   // into the next day
  };
  for (const Case& c : cases) {
    SYSTEMTIME local{};
    ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &c.utc, &local));
    EXPECT_EQ(local.wHour, c.hour) << c.utc.wMonth << "/" << c.utc.wDay << " " << c.utc.wHour;
    EXPECT_EQ(local.wDay, c.day) << c.utc.wMonth << "/" << c.utc.wDay << " " << c.utc.wHour;
    EXPECT_EQ(local.wMinute, c.utc.wMinute);
  }
  const SYSTEMTIME bad{2023, 13, 0, 1, 0, 0, 0, 0};
  SYSTEMTIME local{};
  // Clears the last error, so that the value checked below must come from this call.
  SetLastError(0);
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, &bad, &local));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SystemTimeToTzSpecificLocalTime(nullptr, nullptr, &local));
  unsetenv("TZ");
  tzset();
}

TEST(Win32FileTime, SystemTimeIsNow) {
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const ULONGLONG expected = (static_cast<ULONGLONG>(time(nullptr)) * 10000000ull) + 116444736000000000ull;
  // The ticks are unsigned, so the smaller is taken from the larger. The margin is two seconds,
  // since time() drops the fraction and the clock moves on between the two readings.
  EXPECT_LT(Ticks(now) > expected ? Ticks(now) - expected : expected - Ticks(now), 20000000ull);
  const FILETIME a = FromTicks(5), b = FromTicks(7);
  EXPECT_EQ(CompareFileTime(&a, &b), -1);
  EXPECT_EQ(CompareFileTime(&b, &a), 1);
  EXPECT_EQ(CompareFileTime(&a, &a), 0);
}

}  // namespace
