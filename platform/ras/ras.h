// The Remote Access Service calls of dial-up networking, as "RasApi32.dll"
// offers them: the records and the forms of the entry points that callers
// look up by name. The platform's own module (this layer) has no modem and
// no phone book: no entry exists, no connection is up and nothing can be
// dialled.
#pragma once

#include "platform/win32/wintypes.h"

#define RASAPI extern "C" __attribute__((visibility("default")))

struct HRASCONN__;
using HRASCONN = HRASCONN__*;
using LPHRASCONN = HRASCONN*;
using LPBOOL = BOOL*;

constexpr DWORD RAS_MaxEntryName = 256;
constexpr DWORD RAS_MaxDeviceType = 16;
constexpr DWORD RAS_MaxDeviceName = 128;
constexpr DWORD RAS_MaxPhoneNumber = 128;
constexpr DWORD RAS_MaxCallbackNumber = 128;
constexpr DWORD UNLEN = 256;
constexpr DWORD PWLEN = 256;
constexpr DWORD DNLEN = 15;

// The size members the callers set.
constexpr DWORD kRasEntrySize = 2884;
constexpr DWORD kRasDialParamsSize = 1060;
constexpr DWORD kRasConnSize = 704;

// Results.
constexpr DWORD ERROR_BUFFER_TOO_SMALL = 603;
constexpr DWORD ERROR_INVALID_SIZE = 632;
constexpr DWORD ERROR_CANNOT_FIND_PHONEBOOK_ENTRY = 623;

// A phone-book entry's properties: only the device fields are named; the
// rest of the record is carried as it is.
struct RASENTRYA {
  DWORD dwSize;
  BYTE reserved1[580];
  CHAR szDeviceType[RAS_MaxDeviceType + 1];
  CHAR szDeviceName[RAS_MaxDeviceName + 1];
  BYTE reserved2[2884 - 4 - 580 - 17 - 129];
};
static_assert(sizeof(RASENTRYA) == kRasEntrySize);

struct RASDIALPARAMSA {
  DWORD dwSize;
  CHAR szEntryName[RAS_MaxEntryName + 1];
  CHAR szPhoneNumber[RAS_MaxPhoneNumber + 1];
  CHAR szCallbackNumber[RAS_MaxCallbackNumber + 1];
  CHAR szUserName[UNLEN + 1];
  CHAR szPassword[PWLEN + 1];
  CHAR szDomain[DNLEN + 1];
  DWORD dwSubEntry;
  DWORD dwCallbackId;
};
static_assert(sizeof(RASDIALPARAMSA) == kRasDialParamsSize);

struct RASCONNA {
  DWORD dwSize;
  HRASCONN hrasconn;
  CHAR szEntryName[RAS_MaxEntryName + 1];
  CHAR szDeviceType[RAS_MaxDeviceType + 1];
  CHAR szDeviceName[RAS_MaxDeviceName + 1];
  CHAR szPhonebook[MAX_PATH];
  DWORD dwSubEntry;
  BYTE guidEntry[16];
  DWORD dwFlags;
};
static_assert(sizeof(RASCONNA) == kRasConnSize);

struct RASDIALEXTENSIONS;

// The entry points' forms, for GetProcAddress.
using RasValidateEntryNameAFunction = DWORD (*)(LPCSTR phonebook, LPCSTR entryName);
using RasGetEntryPropertiesAFunction = DWORD (*)(LPCSTR phonebook, LPCSTR entryName, RASENTRYA* entry,
                                                 LPDWORD entrySize, BYTE* deviceInfo, LPDWORD deviceInfoSize);
using RasGetEntryDialParamsAFunction = DWORD (*)(LPCSTR phonebook, RASDIALPARAMSA* params, LPBOOL passwordSaved);
using RasEnumConnectionsAFunction = DWORD (*)(RASCONNA* connections, LPDWORD bytes, LPDWORD count);
using RasDialAFunction = DWORD (*)(RASDIALEXTENSIONS* extensions, LPCSTR phonebook, RASDIALPARAMSA* params,
                                   DWORD notifierType, void* notifier, LPHRASCONN connection);
using RasHangUpAFunction = DWORD (*)(HRASCONN connection);

// This layer's answers: every name is valid and names no entry (0); no
// entry's properties or dial parameters (623); no connection (0, count 0,
// *bytes 0); no dial (623, no handle); a hang-up of anything is done (0).
RASAPI DWORD RasValidateEntryNameA(LPCSTR phonebook, LPCSTR entryName);
RASAPI DWORD RasGetEntryPropertiesA(LPCSTR phonebook, LPCSTR entryName, RASENTRYA* entry, LPDWORD entrySize,
                                    BYTE* deviceInfo, LPDWORD deviceInfoSize);
RASAPI DWORD RasGetEntryDialParamsA(LPCSTR phonebook, RASDIALPARAMSA* params, LPBOOL passwordSaved);
RASAPI DWORD RasEnumConnectionsA(RASCONNA* connections, LPDWORD bytes, LPDWORD count);
RASAPI DWORD RasDialA(RASDIALEXTENSIONS* extensions, LPCSTR phonebook, RASDIALPARAMSA* params, DWORD notifierType,
                      void* notifier, LPHRASCONN connection);
RASAPI DWORD RasHangUpA(HRASCONN connection);
