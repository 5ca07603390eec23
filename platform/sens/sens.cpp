/*
 * Gives a fixed answer: nothing here probes a network interface.
 */
#include "platform/sens/sensapi.h"

BOOL IsNetworkAlive(LPDWORD flags) {
  if (!flags) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *flags = NETWORK_ALIVE_LAN;
  SetLastError(NO_ERROR);
  return TRUE;
}
