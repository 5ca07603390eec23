// The class lists of the two-computer tests' process.
#include "index/registrations.h"
#include "mobrey/registrations.h"
#include "platform/com/com.h"
#include "storage/com/registrations.h"
#include "tasks/carriers.h"

namespace {

[[maybe_unused]] const int g_classes =
    ReadStorageRegistrations() + ReadIndexRegistrations() + ReadScheduleRegistrations() + ReadTaskRegistrations();

}  // namespace
