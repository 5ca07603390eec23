// The registration results of the scheduler's storable classes, read by the
// start-up unit of every module that reads the job store, for the same
// reason as storage's list.
#pragma once

#include "storage/com/registrations.h"

// How many of the scheduler's classes registered successfully.
int ReadSchedulerRegistrations();
