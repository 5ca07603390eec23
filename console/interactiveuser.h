// Which well-known SIDs a process's or a thread's token carries, for the
// checks that ask whether somebody is logged on interactively.
#pragma once

#include "scheduler/sids.h"

// Tests a token against a table of well-known SIDs as
// BuildWellKnownSidTable fills it (scheduler/sids.h): bit i of *mask is set
// when slot i's SID equals the token's SID of the class asked for (1 user,
// 4 owner, 5 primary group) or, for class 2, one of the token's group SIDs;
// empty slots match nothing. The token is a process's (isProcess TRUE) or
// a thread's. TRUE when the token could be read; else FALSE, *mask 0 and
// *error (when given) the Win32 error: 13 for another class,
// ERROR_NO_TOKEN for a thread without a token of its own.
BOOL IsInteractiveUser(HANDLE handle, BOOL isProcess, PSID table[kWellKnownSidSlots], DWORD infoClass, DWORD* mask,
                       DWORD* error);
