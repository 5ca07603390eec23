// The pages of the schedule kinds: one page per kind, made from the kinds'
// own resource table, which drives its controls through the dialog-item
// calls of the user-interface layer. Linking this file into a module
// installs the page maker of the kinds (SetSchedulePageMaker).
#pragma once

#include <string>

#include "mobrey/schedules.h"

// The module handle of the kinds' resource table.
HINSTANCE SchedulePagesModule();
// "Daily at 03:00", "Weekly at 08:30 on Sunday, Saturday", ...: the text of
// a kind's values (hour and minute first, as ISSScheduleValues gives them).
std::u16string ScheduleSummaryText(const ScheduleKind& kind, const DWORD* values);
// Whether the page's values lie in the kind's ranges (a weekly schedule has
// at least one day).
bool ScheduleValuesValid(const ScheduleKind& kind, const DWORD* values);
// Whether this module's kinds have their pages.
bool SchedulePagesInstalled();
