/*
 * Counts the schedule classes whose registration succeeded, by expanding one macro list into a
 * test of each class's own g_register result.
 */
#include "mobrey/registrations.h"

#include "mobrey/schedules.h"

// One line per registrable schedule class.
#define SCHEDULE_REGISTERED_CLASSES(X) \
  X(CSSDailySchedule)                  \
  X(CSSWeeklySchedule)                 \
  X(CSSMonthlySchedule)                \
  X(CSSDayOfWeekSchedule)

int ReadScheduleRegistrations() {
  int registered = 0;
#define SCHEDULE_READ(Class) registered += SUCCEEDED(g_register##Class) ? 1 : 0;
  SCHEDULE_REGISTERED_CLASSES(SCHEDULE_READ)
#undef SCHEDULE_READ
  return registered;
}
