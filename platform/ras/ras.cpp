/*
 * Gives fixed answers and keeps no state: looking up an entry or dialling fails with
 * ERROR_CANNOT_FIND_PHONEBOOK_ENTRY, while checking a name or hanging up succeeds.
 */
#include "platform/ras/ras.h"

DWORD RasValidateEntryNameA(LPCSTR, LPCSTR) { return NO_ERROR; }

DWORD RasGetEntryPropertiesA(LPCSTR, LPCSTR, RASENTRYA*, LPDWORD, BYTE*, LPDWORD) {
  return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

DWORD RasGetEntryDialParamsA(LPCSTR, RASDIALPARAMSA*, LPBOOL passwordSaved) {
  if (passwordSaved) *passwordSaved = FALSE;
  return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

DWORD RasEnumConnectionsA(RASCONNA* connections, LPDWORD bytes, LPDWORD count) {
  if (!bytes || !count) return ERROR_INVALID_PARAMETER;
  // dwSize is read only if *bytes leaves room for it, so a call with *bytes 0 succeeds.
  if (connections && *bytes >= sizeof(DWORD) && connections->dwSize != kRasConnSize) return ERROR_INVALID_SIZE;
  *bytes = 0;
  *count = 0;
  return NO_ERROR;
}

DWORD RasDialA(RASDIALEXTENSIONS*, LPCSTR, RASDIALPARAMSA*, DWORD, void*, LPHRASCONN connection) {
  if (connection) *connection = nullptr;
  return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
}

DWORD RasHangUpA(HRASCONN) { return NO_ERROR; }
