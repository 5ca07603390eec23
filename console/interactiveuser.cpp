/*
 * Collects the token's SIDs of one information class and compares them byte for byte with each
 * table slot, gathering the matches as bits.
 */
#include "console/interactiveuser.h"

#include <cstring>
#include <string>
#include <vector>

BOOL IsInteractiveUser(HANDLE handle, BOOL isProcess, PSID table[kWellKnownSidSlots], DWORD infoClass, DWORD* mask,
                       DWORD* error) {
  if (mask) *mask = 0;
  std::vector<std::string> sids;
  // A missing mask or table fails before the token is read.
  DWORD failure = mask && table ? 0u : DWORD(ERROR_INVALID_PARAMETER);
  if (!failure) failure = ReadTokenSids(handle, isProcess, infoClass, &sids);
  if (failure) {
    if (error) *error = failure;
    return FALSE;
  }
  for (DWORD slot = 0; slot < kWellKnownSidSlots; ++slot) {
    // Length 0 marks an empty slot; a match in slot 3 adds 8 to the mask.
    const DWORD length = table[slot] ? GetLengthSid(table[slot]) : 0;
    if (!length) continue;
    for (const std::string& sid : sids)
      if (sid.size() == length && std::memcmp(sid.data(), table[slot], length) == 0) *mask |= 1u << slot;
  }
  return TRUE;
}
