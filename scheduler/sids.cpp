#include "scheduler/sids.h"

#include "platform/win32/misc.h"
#include "platform/win32/win32.h"
#include "storage/com/selfreg.h"

namespace {

constexpr DWORD kProcessUserSlot = 14;

// Slot i's SID; 0 or the Win32 error.
DWORD MakeWellKnownSid(DWORD slot, PSID* sid) {
  if (slot == kProcessUserSlot) return GetProcessUserSid(sid);
  static const WELL_KNOWN_SID_TYPE kTypes[] = {
      WinDialupSid,        WinNetworkSid,          WinBatchSid,          WinInteractiveSid,
      WinServiceSid,       WinAnonymousSid,        WinLocalSystemSid,    WinBuiltinDomainSid,
      WinBuiltinAdministratorsSid, WinBuiltinUsersSid, WinBuiltinGuestsSid, WinBuiltinPowerUsersSid,
      WinCreatorOwnerSid,  WinWorldSid,
  };
  if (slot >= sizeof kTypes / sizeof kTypes[0]) return ERROR_INVALID_PARAMETER;
  DWORD size = SECURITY_MAX_SID_SIZE;
  *sid = LocalAlloc(LMEM_ZEROINIT, size);
  if (!*sid) return ERROR_NOT_ENOUGH_MEMORY;
  if (!CreateWellKnownSid(kTypes[slot], nullptr, *sid, &size)) {
    const DWORD error = GetLastError();
    LocalFree(*sid);
    *sid = nullptr;
    return error ? error : ERROR_INVALID_PARAMETER;
  }
  return 0;
}

// The name and domain of a SID on a computer: buffers of 16 characters,
// made as large as the look-up asks while it answers
// ERROR_INSUFFICIENT_BUFFER.
DWORD LookUp(const WCHAR* computer, PSID sid, WCHAR** name, WCHAR** domain, SID_NAME_USE* use) {
  DWORD nameSize = 16, domainSize = 16;
  for (;;) {
    auto* n = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, nameSize * sizeof(WCHAR)));
    auto* d = static_cast<WCHAR*>(LocalAlloc(LMEM_ZEROINIT, domainSize * sizeof(WCHAR)));
    if (!n || !d) {
      LocalFree(n);
      LocalFree(d);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    DWORD nameHave = nameSize, domainHave = domainSize;
    SID_NAME_USE u = SidTypeUnknown;
    if (LookupAccountSidW(computer, sid, n, &nameHave, d, &domainHave, &u)) {
      *name = n;
      *domain = d;
      *use = u;
      return 0;
    }
    const DWORD error = GetLastError();
    LocalFree(n);
    LocalFree(d);
    if (error != ERROR_INSUFFICIENT_BUFFER) return error;
    nameSize = nameHave > nameSize ? nameHave : nameSize + 16;
    domainSize = domainHave > domainSize ? domainHave : domainSize + 16;
  }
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

BOOL GetTokenAccount(const WCHAR* computer, HANDLE handle, BOOL isProcess, DWORD infoClass, WCHAR** accountName,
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
  if (accountName || domainName || use) {
    WCHAR* name = nullptr;
    WCHAR* domain = nullptr;
    SID_NAME_USE u = SidTypeUnknown;
    if (const DWORD failure = LookUp(computer, found, &name, &domain, &u)) {
      LocalFree(found);
      return fail(failure);
    }
    if (accountName) *accountName = name; else LocalFree(name);
    if (domainName) *domainName = domain; else LocalFree(domain);
    if (use) *use = u;
  }
  if (sid) {
    *sid = found;
  } else {
    LocalFree(found);
  }
  return TRUE;
}
