// The test binary's start-up: what the task library's start-up does, here
// for the test's own class registry; the tests install the work where they
// run tasks.
#include "storage/com/registrations.h"
#include "tasks/carriers.h"

namespace {
[[maybe_unused]] const int g_classes = ReadStorageRegistrations() + ReadTaskRegistrations();
}
