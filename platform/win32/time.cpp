// FILETIME and SYSTEMTIME arithmetic on the proleptic Gregorian calendar.
#include "platform/win32/timeapi.h"

#include <time.h>

#include "platform/win32/internal.h"

using namespace win32_internal;

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerDay = kTicksPerSecond * 86400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kEpochDifference = 11644473600;
// The largest count that fits in int64_t, so ticks checked against it can be cast to signed
// without turning negative.
constexpr ULONGLONG kMaxTicks = 0x7FFFFFFFFFFFFFFFull;

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table directly.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// tm_gmtoff is seconds east of UTC and negative to the west: three hours east is 10800 seconds, or
// 108000000000 ticks.
int64_t LocalOffsetTicks() {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  return static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

// Adds a signed number of ticks. A result before 1601 is refused, and out is written only on
// success.
BOOL Shift(const FILETIME* in, LPFILETIME out, int64_t delta) {
  if (!in || !out) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const ULONGLONG ticks = FileTimeTicks(*in);
  if (ticks > kMaxTicks) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const int64_t shifted = static_cast<int64_t>(ticks) + delta;
  if (shifted < 0) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *out = FileTimeFromTicks(static_cast<ULONGLONG>(shifted));
  return TRUE;
}

}  // namespace

// Years start in March here, so a leap day is the last day of its year. For 1970-01-01, y becomes
// 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  // Division rounds towards zero, so negative years are moved down first: year -1 belongs to era
  // -1 with yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Months count from March as 0, and (153 * month + 2) / 5 gives the days before each: 0, 31, 61
  // and so on.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Undoes DaysFromCivil. Day 0 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, which is 1
// January; the year goes up by one for January and February, giving 1970.
void CivilFromDays(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365. The last term matters on the final day of an
  // era: doe 146096 would otherwise give year 400 in place of 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int64_t>(yoe) + era * 400 + (*m <= 2);
}

namespace win32_internal {

ULONGLONG FileTimeTicks(const FILETIME& t) {
  return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
}

FILETIME FileTimeFromTicks(ULONGLONG ticks) {
  return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Moments before 1601 become tick 0. Nanoseconds are rounded down to whole ticks, so 250 ns counts
// as 2.
FILETIME FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  const int64_t since1601 = seconds + kEpochDifference;
  if (since1601 < 0) return FILETIME{0, 0};
  return FileTimeFromTicks(static_cast<ULONGLONG>(since1601) * kTicksPerSecond +
                           static_cast<ULONGLONG>(nanoseconds / 100));
}

// The ticks are split before the epoch is taken off, so tv_nsec is never negative, even before
// 1970: one tick before the Unix epoch gives -1 second and 999999900 ns.
timespec UnixFromFileTime(const FILETIME& t) {
  const ULONGLONG ticks = FileTimeTicks(t);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(static_cast<int64_t>(ticks / kTicksPerSecond) - kEpochDifference);
  ts.tv_nsec = static_cast<long>((ticks % kTicksPerSecond) * 100);
  return ts;
}

}  // namespace win32_internal

void GetSystemTimeAsFileTime(LPFILETIME time) {
  if (!time) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  *time = FileTimeFromUnix(now.tv_sec, now.tv_nsec);
}

BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME system) {
  if (!time || !system) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const ULONGLONG ticks = FileTimeTicks(*time);
  if (ticks > kMaxTicks) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const int64_t days = static_cast<int64_t>(ticks / kTicksPerDay);
  const int64_t rest = static_cast<int64_t>(ticks % kTicksPerDay);
  int64_t year = 0;
  unsigned month = 0, day = 0;
  // Moves the day count from 1601 to 1970, which are 134774 days apart.
  CivilFromDays(days - kEpochDifference / 86400, &year, &month, &day);
  system->wYear = static_cast<WORD>(year);
  system->wMonth = static_cast<WORD>(month);
  system->wDay = static_cast<WORD>(day);
  system->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  system->wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  system->wMinute = static_cast<WORD>(rest / (60 * kTicksPerSecond) % 60);
  system->wSecond = static_cast<WORD>(rest / kTicksPerSecond % 60);
  // Ticks below a millisecond are dropped, so converting back can give a slightly earlier
  // FILETIME.
  system->wMilliseconds = static_cast<WORD>(rest / 10000 % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* s, LPFILETIME time) {
  if (!s || !time) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // The order matters: the month is checked before DaysInMonth uses it as an index. The upper year
  // limit also keeps the tick sum below within int64_t.
  if (s->wYear < 1601 || s->wYear > 30827 || s->wMonth < 1 || s->wMonth > 12 || s->wDay < 1 ||
      s->wDay > DaysInMonth(s->wYear, s->wMonth) || s->wHour > 23 || s->wMinute > 59 || s->wSecond > 59 ||
      s->wMilliseconds > 999) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  // For 2000-02-29 this is 11016 + 134774 = 145790 days; 12:30:15.250 then adds 450152500000
  // ticks.
  const int64_t days = DaysFromCivil(s->wYear, s->wMonth, s->wDay) + kEpochDifference / 86400;
  const int64_t ticks = days * kTicksPerDay + ((s->wHour * 60 + s->wMinute) * 60 + s->wSecond) * kTicksPerSecond +
                        static_cast<int64_t>(s->wMilliseconds) * 10000;
  *time = FileTimeFromTicks(static_cast<ULONGLONG>(ticks));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) { return Shift(utc, local, LocalOffsetTicks()); }

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) { return Shift(local, utc, -LocalOffsetTicks()); }

// Goes by way of FILETIME: the first conversion checks the fields, localtime_r gives the offset at
// that very moment, and Shift applies it to the full tick count, so the milliseconds survive.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc, LPSYSTEMTIME local) {
  if (zone || !utc || !local) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  FILETIME time{};
  if (!SystemTimeToFileTime(utc, &time)) return FALSE;
  const int64_t seconds = static_cast<int64_t>(FileTimeTicks(time) / kTicksPerSecond) - kEpochDifference;
  const time_t moment = static_cast<time_t>(seconds);
  tm there{};
  if (!localtime_r(&moment, &there)) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  FILETIME shifted{};
  if (!Shift(&time, &shifted, static_cast<int64_t>(there.tm_gmtoff) * kTicksPerSecond)) return FALSE;
  return FileTimeToSystemTime(&shifted, local);
}

// A null pointer counts as tick 0, so it sorts as the earliest time.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  const ULONGLONG x = a ? FileTimeTicks(*a) : 0, y = b ? FileTimeTicks(*b) : 0;
  return x < y ? -1 : (x > y ? 1 : 0);
}
