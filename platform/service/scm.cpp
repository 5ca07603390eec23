// No host daemon is reached yet: each call of the service control manager
// fails, as a manager that cannot be reached does, and changes nothing.
#include "platform/service/winsvc.h"

#include "platform/types/lasterror.h"

namespace {

template <typename T>
T Unreachable(T answer) {
  SetLastError(RPC_S_SERVER_UNAVAILABLE);
  return answer;
}

}  // namespace

SC_HANDLE OpenSCManagerW(LPCWSTR, LPCWSTR, DWORD) { return Unreachable<SC_HANDLE>(nullptr); }

SC_HANDLE CreateServiceW(SC_HANDLE, LPCWSTR, LPCWSTR, DWORD, DWORD, DWORD, DWORD, LPCWSTR, LPCWSTR, LPDWORD, LPCWSTR,
                         LPCWSTR, LPCWSTR) {
  return Unreachable<SC_HANDLE>(nullptr);
}

SC_HANDLE OpenServiceW(SC_HANDLE, LPCWSTR, DWORD) { return Unreachable<SC_HANDLE>(nullptr); }
BOOL StartServiceW(SC_HANDLE, DWORD, LPCWSTR*) { return Unreachable<BOOL>(FALSE); }
BOOL ControlService(SC_HANDLE, DWORD, SERVICE_STATUS*) { return Unreachable<BOOL>(FALSE); }
BOOL QueryServiceStatus(SC_HANDLE, SERVICE_STATUS*) { return Unreachable<BOOL>(FALSE); }

BOOL ChangeServiceConfigW(SC_HANDLE, DWORD, DWORD, DWORD, LPCWSTR, LPCWSTR, LPDWORD, LPCWSTR, LPCWSTR, LPCWSTR,
                          LPCWSTR) {
  return Unreachable<BOOL>(FALSE);
}

BOOL DeleteService(SC_HANDLE) { return Unreachable<BOOL>(FALSE); }
BOOL CloseServiceHandle(SC_HANDLE) { return Unreachable<BOOL>(FALSE); }
