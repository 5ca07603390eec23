// The token and SID routines of the service's security code, which the
// console's and the installer's log-on checks use as well: a table of
// well-known SIDs chosen by flags, and the account of a process's or a
// thread's token.
//
// Every SID and text these routines hand out is a LocalAlloc block.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/securityapi.h"

constexpr DWORD kWellKnownSidSlots = 15;

// The selection flags of BuildWellKnownSidTable: flag 1 << i fills slot i.
constexpr DWORD WKSID_DIALUP = 0x1;              // S-1-5-1
constexpr DWORD WKSID_NETWORK = 0x2;             // S-1-5-2
constexpr DWORD WKSID_BATCH = 0x4;               // S-1-5-3
constexpr DWORD WKSID_INTERACTIVE = 0x8;         // S-1-5-4
constexpr DWORD WKSID_SERVICE = 0x10;            // S-1-5-6
constexpr DWORD WKSID_ANONYMOUS = 0x20;          // S-1-5-7
constexpr DWORD WKSID_LOCAL_SYSTEM = 0x40;       // S-1-5-18
constexpr DWORD WKSID_BUILTIN_DOMAIN = 0x80;     // S-1-5-32
constexpr DWORD WKSID_ADMINISTRATORS = 0x100;    // S-1-5-32-544
constexpr DWORD WKSID_USERS = 0x200;             // S-1-5-32-545
constexpr DWORD WKSID_GUESTS = 0x400;            // S-1-5-32-546
constexpr DWORD WKSID_POWER_USERS = 0x800;       // S-1-5-32-547
constexpr DWORD WKSID_CREATOR_OWNER = 0x1000;    // S-1-3-0
constexpr DWORD WKSID_EVERYONE = 0x2000;         // S-1-1-0
constexpr DWORD WKSID_PROCESS_USER = 0x4000;     // the calling process's own user

// The error code of GetTokenAccount for a token information class other
// than 1 (user), 4 (owner) and 5 (primary group): ERROR_INVALID_DATA.
constexpr DWORD kTokenAccountBadClass = 13;

// Clears the table, then fills each selected slot with its SID
// (CreateWellKnownSid; slot 14 the process token's user). TRUE on success;
// on the first failure the table is freed, *error (when given) receives the
// Win32 error, and the answer is FALSE. The computer name is not needed for
// any slot.
BOOL BuildWellKnownSidTable(const WCHAR* computer, PSID table[kWellKnownSidSlots], DWORD flags, DWORD* error);
// Frees the slots and clears them.
void FreeWellKnownSidTable(PSID table[kWellKnownSidSlots]);

// The SID of a token's user (class 1), owner (4) or primary group (5),
// with the account's name and domain as the computer looks it up
// (LookupAccountSid, on `computer` or, when null, this computer). The
// handle is a process's (isProcess TRUE) or a thread's, whose token is the
// one it has taken on (a thread without one gives ERROR_NO_TOKEN). Every
// output is optional; the caller frees the texts and the SID with
// LocalFree. TRUE on success; else FALSE with every output cleared and
// *error (when given) the Win32 error, kTokenAccountBadClass for another
// class. A SID that names nothing on the computer fails with
// ERROR_NONE_MAPPED.
BOOL GetTokenAccount(const WCHAR* computer, HANDLE handle, BOOL isProcess, DWORD infoClass, WCHAR** accountName,
                     WCHAR** domainName, PSID* sid, SID_NAME_USE* use, DWORD* error);

// The SIDs (their bytes) of one class of the token of a process
// (isProcess TRUE) or a thread: class 2 the token's groups, classes 1, 4
// and 5 its one SID of that class. 0 or the Win32 error:
// kTokenAccountBadClass for another class, ERROR_NO_TOKEN for a thread
// without a token of its own.
DWORD ReadTokenSids(HANDLE handle, BOOL isProcess, DWORD infoClass, std::vector<std::string>* sids);
