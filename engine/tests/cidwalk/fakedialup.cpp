/*
 * Stands in for the dial-up and network-check libraries, answering from one script and logging its
 * calls in order. FakeDialUpSet must come first in each scenario: it replaces the script and
 * empties the log that FakeDialUpCalls returns. Script and log are globals of the module, so they
 * last only while it stays loaded.
 */
#include "engine/tests/cidwalk/fakedialup.h"

#include <cstring>
#include <string>

#include "platform/sens/sensapi.h"

// C linkage and default visibility keep the plain names exported, so that GetProcAddress can find
// them.
#define FAKE_API extern "C" __attribute__((visibility("default")))

namespace {
FakeDialUpScript g_script;
std::string g_calls;
HRASCONN const kHandle = reinterpret_cast<HRASCONN>(uintptr_t(0x5150));
void Call(const char* name) { (g_calls += name) += ' '; }
}  // namespace

FAKE_API void FakeDialUpSet(const FakeDialUpScript* script) {
  // Copies the structure but not the strings behind connected, which must outlive the calls.
  g_script = *script;
  g_calls.clear();
}
FAKE_API const char* FakeDialUpCalls() { return g_calls.c_str(); }

FAKE_API BOOL IsNetworkAlive(LPDWORD flags) {
  Call("IsNetworkAlive");
  if (flags) *flags = g_script.alive ? NETWORK_ALIVE_LAN : 0;
  return g_script.alive;
}

FAKE_API DWORD RasValidateEntryNameA(LPCSTR, LPCSTR) {
  Call("RasValidateEntryNameA");
  return g_script.validate;
}

FAKE_API DWORD RasGetEntryPropertiesA(LPCSTR, LPCSTR, RASENTRYA* entry, LPDWORD, BYTE*, LPDWORD) {
  Call("RasGetEntryPropertiesA");
  if (g_script.properties == 0 && entry && entry->dwSize == kRasEntrySize)
    std::memcpy(entry->szDeviceName, g_script.deviceName, sizeof entry->szDeviceName);
  return g_script.properties;
}

FAKE_API DWORD RasGetEntryDialParamsA(LPCSTR, RASDIALPARAMSA* params, LPBOOL saved) {
  Call("RasGetEntryDialParamsA");
  if (!params || params->dwSize != kRasDialParamsSize) return ERROR_INVALID_SIZE;
  *saved = g_script.passwordSaved;
  return g_script.dialParams;
}

FAKE_API DWORD RasEnumConnectionsA(RASCONNA* list, LPDWORD bytes, LPDWORD count) {
  Call("RasEnumConnectionsA");
  DWORD n = 0;
  while (n < 4 && g_script.connected[n]) ++n;
  if (!list || list->dwSize != kRasConnSize) return ERROR_INVALID_SIZE;
  // Follows the RAS size protocol: with two names and room for one, the caller gets the size for
  // two back and has to call again.
  if (*bytes < n * kRasConnSize) {
    *bytes = n * kRasConnSize;
    return ERROR_BUFFER_TOO_SMALL;
  }
  for (DWORD i = 0; i < n; ++i) {
    list[i].dwSize = kRasConnSize;
    std::strncpy(list[i].szEntryName, g_script.connected[i], RAS_MaxEntryName);
  }
  *count = n;
  return 0;
}

FAKE_API DWORD RasDialA(RASDIALEXTENSIONS*, LPCSTR, RASDIALPARAMSA* params, DWORD, void*, LPHRASCONN handle) {
  (g_calls += "RasDialA:") += params ? params->szEntryName : "";
  g_calls += ' ';
  *handle = kHandle;
  return g_script.dial;
}

FAKE_API DWORD RasHangUpA(HRASCONN handle) {
  // Any handle other than the one RasDialA gave out is logged under a different name.
  Call(handle == kHandle ? "RasHangUpA" : "RasHangUpA(other)");
  return 0;
}
