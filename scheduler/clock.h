// The scheduler's one clock: local wall-clock seconds since 1970, the
// system time plus the local offset from UTC at that instant. Schedules
// compute in these values, the timer waits for them and the job records
// keep them. Arithmetic on them is 64-bit.
#pragma once

#include <string>

#include "platform/types/types.h"

class ISchedulerClock {
 public:
  virtual LONGLONG Now() = 0;

 protected:
  ~ISchedulerClock() = default;
};

// The system's local wall-clock seconds (the zone's offset read for the
// instant; the process's zone setting is never changed).
LONGLONG LocalWallClockSeconds();

// The clock every part of the scheduler reads. The test tree adds the
// seconds of TARNHOLD_TEST_CLOCK_OFFSET (a signed decimal number) when it is
// set, so that end-to-end scripts can move the scheduler's time; the
// release tree has no such offset.
LONGLONG SchedulerNow();

// Replaces the clock SchedulerNow reads (null: the system's again). For
// tests; the clock must outlive its use.
void SetSchedulerClock(ISchedulerClock* clock);

// "YYYY-MM-DD HH:MM" of local wall-clock seconds; "none" for 0.
std::string WallClockText(LONGLONG seconds);
