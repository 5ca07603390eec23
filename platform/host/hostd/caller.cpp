// Who calls, and whether the computer's Administrators count them.
#include <unistd.h>

#include "platform/host/hostd/hostd.h"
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

}  // namespace hostd
