// Which well-known SIDs a process's or a thread's token carries, for the
// checks that ask whether somebody is logged on interactively.
#pragma once

#include "scheduler/sids.h"

// Opens the token for query and sets bit i of *mask when slot i's SID of
// the table (as BuildWellKnownSidTable fills it) equals the token's SID of
// the class (1 user, 4 owner, 5 primary group) or, for class 2, one of its
// groups. TRUE when the token could be read; else FALSE with *error the
// Win32 error (13 for another class; a thread's token is not kept here:
// ERROR_NOT_SUPPORTED).
BOOL IsInteractiveUser(HANDLE handle, BOOL isProcess, PSID table[kWellKnownSidSlots], DWORD infoClass, DWORD* mask,
                       DWORD* error);
