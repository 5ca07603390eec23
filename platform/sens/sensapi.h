// The system event notification call that tells whether the network is
// up, as "SensApi.dll" offers it. The platform's own module (this layer)
// answers that it is, over a LAN: the computer has no dial-up line.
#pragma once

#include "platform/win32/wintypes.h"

#define SENSAPI extern "C" __attribute__((visibility("default")))

constexpr DWORD NETWORK_ALIVE_LAN = 0x1;
constexpr DWORD NETWORK_ALIVE_WAN = 0x2;

using IsNetworkAliveFunction = BOOL (*)(LPDWORD flags);

// TRUE, *flags NETWORK_ALIVE_LAN; FALSE with ERROR_INVALID_PARAMETER for a
// null pointer.
SENSAPI BOOL IsNetworkAlive(LPDWORD flags);
