// The registration results of every registrable class of the index
// library, read by each module's start-up unit for the same reason as
// storage's list: a class whose object file nothing references would
// otherwise never register.
#pragma once

#include "storage/com/registrations.h"

// How many of the index library's classes registered successfully.
int ReadIndexRegistrations();
