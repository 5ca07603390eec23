// The test binary is a module like any other: it reads storage's list, the
// index list and the schedule classes' list.
#include "index/registrations.h"
#include "index/tests/testobjects.h"
#include "mobrey/registrations.h"

namespace {
[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations();
}
