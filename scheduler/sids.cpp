#include "scheduler/sids.h"

#include <vector>

#include "platform/win32/accounts.h"
#include "platform/win32/misc.h"
#include "platform/win32/win32.h"
#include "storage/com/selfreg.h"

namespace {

constexpr DWORD kProcessUserSlot = 14;
// The first size of the name buffers of a look-up, in characters.
constexpr DWORD kFirstNameLength = 16;

// The well-known SID of slots 0 to 13, in slot order.
constexpr WELL_KNOWN_SID_TYPE kSlotTypes[kProcessUserSlot] = {
    WinDialupSid,           WinNetworkSid,         WinBatchSid,
    WinInteractiveSid,      WinServiceSid,         WinAnonymousSid,
    WinLocalSystemSid,      WinBuiltinDomainSid,   WinBuiltinAdministratorsSid,
    WinBuiltinUsersSid,     WinBuiltinGuestsSid,   WinBuiltinPowerUsersSid,
    WinCreatorOwnerSid,     WinWorldSid,
};

// A copy of a SID in a LocalAlloc block; 0 or the Win32 error.
DWORD CopySidOut(PSID source, PSID* sid) {
  const DWORD length = GetLengthSid(source);
  *sid = length ? LocalAlloc(LPTR, length) : nullptr;
  if (!*sid) return length ? DWORD(ERROR_NOT_ENOUGH_MEMORY) : DWORD(ERROR_INVALID_SID);
  CopySid(length, *sid, source);
  return 0;
}

// Slot i's SID; 0 or the Win32 error.
DWORD MakeWellKnownSid(DWORD slot, PSID* sid) {
  if (slot == kProcessUserSlot) return GetProcessUserSid(sid);
  BYTE bytes[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof bytes;
  if (!CreateWellKnownSid(kSlotTypes[slot], nullptr, bytes, &size)) return GetLastError();
  return CopySidOut(bytes, sid);
}

// The token of a process or a thread, opened for query; 0 or the error.
DWORD OpenTokenOf(HANDLE handle, BOOL isProcess, HANDLE* token) {
  const BOOL opened =
      isProcess ? OpenProcessToken(handle, TOKEN_QUERY, token) : OpenThreadToken(handle, TOKEN_QUERY, TRUE, token);
  return opened ? 0 : GetLastError();
}

bool IsTokenAccountClass(DWORD infoClass) {
  return infoClass == TokenUser || infoClass == TokenOwner || infoClass == TokenPrimaryGroup;
}

// The SIDs of one class of an open token.
DWORD TokenSidsOf(HANDLE token, DWORD infoClass, std::vector<std::string>* sids) {
  const auto type = static_cast<TOKEN_INFORMATION_CLASS>(infoClass);
  DWORD needed = 0;
  GetTokenInformation(token, type, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!GetTokenInformation(token, type, info.data(), needed, &needed)) return GetLastError();
  const auto add = [&](PSID sid) {
    const DWORD length = GetLengthSid(sid);
    if (length) sids->emplace_back(static_cast<const char*>(sid), length);
    return length != 0;
  };
  if (infoClass == TokenGroups) {
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(info.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i)
      if (!add(groups->Groups[i].Sid)) return ERROR_INVALID_SID;
    return 0;
  }
  PSID found = infoClass == TokenUser    ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
               : infoClass == TokenOwner ? reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner
                                         : reinterpret_cast<TOKEN_PRIMARY_GROUP*>(info.data())->PrimaryGroup;
  return add(found) ? 0 : DWORD(ERROR_INVALID_SID);
}

// The name and domain of a SID, the buffers starting at kFirstNameLength
// characters and grown to what the look-up asks for as long as it asks.
DWORD LookUpSid(const WCHAR* computer, PSID sid, WCHAR** name, WCHAR** domain, SID_NAME_USE* use) {
  DWORD nameLength = kFirstNameLength, domainLength = kFirstNameLength;
  for (;;) {
    *name = static_cast<WCHAR*>(LocalAlloc(LPTR, nameLength * sizeof(WCHAR)));
    *domain = static_cast<WCHAR*>(LocalAlloc(LPTR, domainLength * sizeof(WCHAR)));
    if (!*name || !*domain) return ERROR_NOT_ENOUGH_MEMORY;
    DWORD haveName = nameLength, haveDomain = domainLength;
    if (LookupAccountSidW(computer, sid, *name, &haveName, *domain, &haveDomain, use)) return 0;
    const DWORD failure = GetLastError();
    if (failure != ERROR_INSUFFICIENT_BUFFER || (haveName <= nameLength && haveDomain <= domainLength))
      return failure ? failure : DWORD(ERROR_NONE_MAPPED);
    *name = static_cast<WCHAR*>(LocalFree(*name));
    *domain = static_cast<WCHAR*>(LocalFree(*domain));
    if (haveName > nameLength) nameLength = haveName;
    if (haveDomain > domainLength) domainLength = haveDomain;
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
  std::vector<std::string> sids;
  PSID found = nullptr;
  WCHAR* name = nullptr;
  WCHAR* domain = nullptr;
  SID_NAME_USE kind = SidTypeUnknown;
  DWORD failure = IsTokenAccountClass(infoClass) ? ReadTokenSids(handle, isProcess, infoClass, &sids)
                                                 : kTokenAccountBadClass;
  if (!failure) failure = CopySidOut(sids.front().data(), &found);
  if (!failure) failure = LookUpSid(computer, found, &name, &domain, &kind);
  if (failure) {
    LocalFree(found);
    LocalFree(name);
    LocalFree(domain);
    if (error) *error = failure;
    return FALSE;
  }
  const auto handOut = [](auto* out, auto* value) {
    if (out) {
      *out = value;
    } else {
      LocalFree(value);
    }
  };
  handOut(accountName, name);
  handOut(domainName, domain);
  handOut(sid, found);
  if (use) *use = kind;
  return TRUE;
}

DWORD ReadTokenSids(HANDLE handle, BOOL isProcess, DWORD infoClass, std::vector<std::string>* sids) {
  sids->clear();
  if (infoClass != TokenGroups && !IsTokenAccountClass(infoClass)) return kTokenAccountBadClass;
  HANDLE token = nullptr;
  if (const DWORD failure = OpenTokenOf(handle, isProcess, &token)) return failure;
  const DWORD failure = TokenSidsOf(token, infoClass, sids);
  CloseHandle(token);
  if (!failure && sids->empty() && infoClass != TokenGroups) return ERROR_INVALID_SID;
  return failure;
}
