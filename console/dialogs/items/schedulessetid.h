// The id of the library's own schedules set, which the index item helpers
// and the scheduler's job client both look up.
#pragma once

#include "platform/types/guid.h"

inline constexpr GUID kLibrarySchedulesSetId = MakeGuid("{9CC2ED61-0719-11D4-B131-00105A305A2B}");
