// Who calls, and whether the computer's Administrators count them.
#include <unistd.h>

#include "platform/host/hostd/hostd.h"
#include "platform/registry/registry.h"
#include "platform/win32/accounts.h"
#include "platform/win32/paths.h"

namespace hostd {

bool CurrentCaller(Principal* principal) {
  IServerSecurity* context = nullptr;
  if (FAILED(CoGetCallContext(IID_IServerSecurity, reinterpret_cast<void**>(&context))) || !context) return false;
  const HRESULT hr = context->GetCaller(&principal->caller);
  context->Release();
  if (FAILED(hr)) return false;
  principal->local = principal->caller.transport == COM_TRANSPORT_LOCAL;
  principal->name = principal->caller.computer + u"\\" + principal->caller.account;
  return true;
}

bool IsAdministrator(const Principal& p) {
  if (p.local && (p.caller.uid == 0 || p.caller.uid == LONG(geteuid()))) return true;
  // A call passed on by a daemon never reaches the daemon's own objects;
  // over TLS the caller is its computer's account, a member only when listed.
  if (!p.local && p.caller.transport != COM_TRANSPORT_TLS) return false;
  bool member = false;
  return GroupIsMember(u"Administrators", p.name, &member) == NO_ERROR && member;
}

DWORD SettingOf(const char16_t* name, DWORD fallback) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Veltra\\Tarnhold", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return fallback;
  DWORD type = 0, value = 0, size = sizeof value;
  const bool read = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD && size == sizeof value && value != 0;
  RegCloseKey(key);
  return read ? value : fallback;
}

}  // namespace hostd
