// The registration results of the schedule classes, read by the start-up
// unit of every module that reads jobs or schedules, for the same reason as
// storage's list: a class whose object file nothing references would
// otherwise never register in that module's class registry.
#pragma once

#include "storage/com/registrations.h"

// How many of the schedule classes registered successfully.
int ReadScheduleRegistrations();
