/*
 * Supplies the scheduler's time, in local seconds since 1970. SchedulerNow reads the clock held in
 * g_clock, or the system's when none is set, and WallClockText turns such a value into text.
 * g_clock is atomic, so threads may read it while it is being replaced.
 */
#include "scheduler/clock.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/win32/timeapi.h"

namespace {

// FILETIME ticks per second and the seconds from 1601 to 1970.
constexpr LONGLONG kTicksPerSecond = 10000000;
constexpr LONGLONG kEpochDifference = 11644473600;

std::atomic<ISchedulerClock*> g_clock{nullptr};

#if defined(TARNHOLD_TEST_CLOCK)
// The test tree's offset; 0 when unset or not a whole decimal number.
LONGLONG TestOffset() {
  const char* text = std::getenv("TARNHOLD_TEST_CLOCK_OFFSET");
  if (!text || !*text) return 0;
  char* end = nullptr;
  const long long seconds = std::strtoll(text, &end, 10);
  return end && *end == '\0' ? seconds : 0;
}
#endif

}  // namespace

LONGLONG LocalWallClockSeconds() {
  FILETIME utc{}, local{};
  GetSystemTimeAsFileTime(&utc);
  // If the conversion fails, the UTC time stands in, so the caller still gets a usable time.
  if (!FileTimeToLocalFileTime(&utc, &local)) local = utc;
  const ULONGLONG ticks = (ULONGLONG(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  return LONGLONG(ticks / kTicksPerSecond) - kEpochDifference;
}

LONGLONG SchedulerNow() {
  ISchedulerClock* clock = g_clock.load();
  LONGLONG now = clock ? clock->Now() : LocalWallClockSeconds();
#if defined(TARNHOLD_TEST_CLOCK)
  now += TestOffset();
#endif
  return now;
}

void SetSchedulerClock(ISchedulerClock* clock) { g_clock = clock; }

std::string WallClockText(LONGLONG seconds) {
  if (seconds == 0) return "none";
  LONGLONG year = 0;
  unsigned month = 0, day = 0;
  // Rounds toward the earlier day, so that rest is not negative: -1 gives day -1 and rest 86399,
  // which prints as 23:59 on 1969-12-31.
  const LONGLONG days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  CivilFromDays(days, &year, &month, &day);
  const LONGLONG rest = seconds - days * 86400;
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u", static_cast<long long>(year), month, day,
                unsigned(rest / 3600), unsigned(rest / 60 % 60));
  return text;
}
