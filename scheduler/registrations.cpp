#include "scheduler/registrations.h"

#include "scheduler/standintask.h"
#include "tasks/carriers.h"

int ReadSchedulerRegistrations() { return (SUCCEEDED(g_registerCSSStandInTask) ? 1 : 0) + ReadTaskRegistrations(); }
