// The test binary is a module like any other: it reads storage's list, the
// schedule classes' list and the scheduler's.
#include "mobrey/registrations.h"
#include "scheduler/registrations.h"

namespace {
[[maybe_unused]] const int g_classes =
    ReadStorageRegistrations() + ReadScheduleRegistrations() + ReadSchedulerRegistrations();
}
