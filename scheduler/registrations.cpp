#include "scheduler/registrations.h"

#include "scheduler/standintask.h"

int ReadSchedulerRegistrations() { return SUCCEEDED(g_registerCSSStandInTask) ? 1 : 0; }
