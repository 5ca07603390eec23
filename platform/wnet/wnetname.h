// Names of network resources: the universal (UNC) name of a path on a
// drive that the drive map maps to a network share.
#pragma once

#include "platform/win32/wintypes.h"

#define WNETAPI extern "C" __attribute__((visibility("default")))

constexpr DWORD UNIVERSAL_NAME_INFO_LEVEL = 1;
constexpr DWORD ERROR_NOT_CONNECTED = 2250;

struct UNIVERSAL_NAME_INFOA {
  LPSTR lpUniversalName;
};
struct UNIVERSAL_NAME_INFOW {
  LPWSTR lpUniversalName;
};

// The record and its text in the caller's buffer; ERROR_MORE_DATA with the
// size needed when it does not fit; ERROR_NOT_CONNECTED for a path that is
// not on a network drive.
WNETAPI DWORD WNetGetUniversalNameA(LPCSTR localPath, DWORD level, void* buffer, LPDWORD size);
WNETAPI DWORD WNetGetUniversalNameW(LPCWSTR localPath, DWORD level, void* buffer, LPDWORD size);
