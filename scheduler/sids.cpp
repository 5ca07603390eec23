#include "scheduler/sids.h"

#include "platform/win32/misc.h"
#include "platform/win32/win32.h"
#include "storage/com/selfreg.h"

namespace {

constexpr DWORD kProcessUserSlot = 14;

// Slot i's SID; 0 or the Win32 error.
DWORD MakeWellKnownSid(DWORD slot, PSID* sid) {
  if (slot == kProcessUserSlot) return GetProcessUserSid(sid);
  // The other slots are made by CreateWellKnownSid, which comes with the
  // host daemon.
  return ERROR_NOT_SUPPORTED;
}

}  // namespace

BOOL BuildWellKnownSidTable(const WCHAR*, PSID table[kWellKnownSidSlots], DWORD flags, DWORD* error) {
  if (!table) {
    if (error) *error = ERROR_INVALID_PARAMETER;
    return FALSE;
  }
  for (DWORD slot = 0; slot < kWellKnownSidSlots; ++slot) table[slot] = nullptr;
  for (DWORD slot = 0; slot < kWellKnownSidSlots; ++slot) {
    if (!(flags & (1u << slot))) continue;
    if (const DWORD failure = MakeWellKnownSid(slot, &table[slot])) {
      FreeWellKnownSidTable(table);
      if (error) *error = failure;
      return FALSE;
    }
  }
  return TRUE;
}

void FreeWellKnownSidTable(PSID table[kWellKnownSidSlots]) {
  if (!table) return;
  for (DWORD slot = 0; slot < kWellKnownSidSlots; ++slot) {
    LocalFree(table[slot]);
    table[slot] = nullptr;
  }
}

BOOL GetTokenAccount(const WCHAR*, HANDLE handle, BOOL isProcess, DWORD infoClass, WCHAR** accountName,
                     WCHAR** domainName, PSID* sid, SID_NAME_USE* use, DWORD* error) {
  for (WCHAR** text : {accountName, domainName})
    if (text) *text = nullptr;
  if (sid) *sid = nullptr;
  const auto fail = [&](DWORD failure) {
    if (error) *error = failure;
    return FALSE;
  };
  if (infoClass != TokenUser && infoClass != 4 && infoClass != 5) return fail(kTokenAccountBadClass);
  // A thread's token (OpenThreadToken), the token's owner and primary
  // group come with the host daemon.
  if (!isProcess || infoClass != TokenUser) return fail(ERROR_NOT_SUPPORTED);
  HANDLE token = nullptr;
  if (!OpenProcessToken(handle, TOKEN_QUERY, &token)) return fail(GetLastError());
  PSID found = nullptr;
  const DWORD failure = GetTokenUserSid(token, &found);
  CloseHandle(token);
  if (failure) return fail(failure);
  // The account's name (LookupAccountSid) comes with the host daemon.
  if (accountName || domainName || use) {
    LocalFree(found);
    return fail(ERROR_NOT_SUPPORTED);
  }
  if (sid) {
    *sid = found;
  } else {
    LocalFree(found);
  }
  return TRUE;
}
