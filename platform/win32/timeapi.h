// FILETIME (100-nanosecond ticks since 1601-01-01 00:00 UTC) and SYSTEMTIME.
#pragma once

#include "platform/win32/wintypes.h"

WINBASEAPI void GetSystemTimeAsFileTime(LPFILETIME time);
// Fails with ERROR_INVALID_PARAMETER for a time past 0x7FFFFFFFFFFFFFFF ticks.
WINBASEAPI BOOL FileTimeToSystemTime(const FILETIME* time, LPSYSTEMTIME system);
// Checks every field (years 1601-30827; wDayOfWeek is ignored); a bad one
// gives ERROR_INVALID_PARAMETER.
WINBASEAPI BOOL SystemTimeToFileTime(const SYSTEMTIME* system, LPFILETIME time);
// UTC <-> local time by the time zone's current offset from UTC, as Windows
// does (the offset in force now, not the one at that time), so the two
// conversions undo each other.
WINBASEAPI BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
WINBASEAPI BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
// UTC to the local time of that moment: the offset the time zone's rules
// give for that date and time, daylight saving time included. Only the
// computer's own zone (a null zone) is known here; any other zone, a null
// time or a field out of range gives ERROR_INVALID_PARAMETER.
struct TIME_ZONE_INFORMATION;
WINBASEAPI BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* zone, const SYSTEMTIME* utc,
                                                LPSYSTEMTIME local);
// -1, 0 or 1.
WINBASEAPI LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar
// (month 1-12), and the date of such a day: the era arithmetic of March-based
// years in eras of 400 years.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);
