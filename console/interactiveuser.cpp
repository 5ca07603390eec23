#include "console/interactiveuser.h"

#include <vector>

#include "platform/win32/misc.h"
#include "platform/win32/win32.h"

BOOL IsInteractiveUser(HANDLE handle, BOOL isProcess, PSID table[kWellKnownSidSlots], DWORD infoClass, DWORD* mask,
                       DWORD* error) {
  const auto fail = [&](DWORD failure) {
    if (error) *error = failure;
    return FALSE;
  };
  if (mask) *mask = 0;
  if (!table || !mask) return fail(ERROR_INVALID_PARAMETER);
  if (infoClass != TokenUser && infoClass != TokenGroups && infoClass != TokenOwner && infoClass != TokenPrimaryGroup)
    return fail(kTokenAccountBadClass);
  if (!isProcess) return fail(ERROR_NOT_SUPPORTED);
  HANDLE token = nullptr;
  if (!OpenProcessToken(handle, TOKEN_QUERY, &token)) return fail(GetLastError());
  DWORD needed = 0;
  GetTokenInformation(token, TOKEN_INFORMATION_CLASS(infoClass), nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : 1);
  if (!GetTokenInformation(token, TOKEN_INFORMATION_CLASS(infoClass), info.data(), DWORD(info.size()), &needed)) {
    const DWORD failure = GetLastError();
    CloseHandle(token);
    return fail(failure);
  }
  CloseHandle(token);
  std::vector<PSID> sids;
  if (infoClass == TokenGroups) {
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(info.data());
    for (DWORD i = 0; i < groups->GroupCount; ++i) sids.push_back(groups->Groups[i].Sid);
  } else if (infoClass == TokenUser) {
    sids.push_back(reinterpret_cast<const TOKEN_USER*>(info.data())->User.Sid);
  } else if (infoClass == TokenOwner) {
    sids.push_back(reinterpret_cast<const TOKEN_OWNER*>(info.data())->Owner);
  } else {
    sids.push_back(reinterpret_cast<const TOKEN_PRIMARY_GROUP*>(info.data())->PrimaryGroup);
  }
  for (DWORD slot = 0; slot < kWellKnownSidSlots; ++slot) {
    if (!table[slot]) continue;
    for (PSID sid : sids) {
      if (EqualSid(table[slot], sid)) *mask |= 1u << slot;
    }
  }
  if (error) *error = 0;
  return TRUE;
}
