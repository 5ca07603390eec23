// The test binary is a module like any other: it reads storage's list and
// the schedule classes' list.
#include "mobrey/registrations.h"

namespace {
[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadScheduleRegistrations();
}
