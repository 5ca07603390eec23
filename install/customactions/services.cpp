// Stopping a service of an earlier installation and waiting while it stops.
#include "install/customactions/fennick.h"
#include "platform/service/winsvc.h"
#include "platform/win32/misc.h"

namespace fennick {
namespace {

bool Gone(DWORD error) { return error == ERROR_SERVICE_DOES_NOT_EXIST || error == ERROR_SERVICE_NOT_ACTIVE; }

// A tenth of the wait hint, at least a second and at most ten.
DWORD PauseFor(DWORD waitHint) {
  const DWORD tenth = waitHint / 10;
  return tenth < 1000 ? 1000 : (tenth > 10000 ? 10000 : tenth);
}

}  // namespace

DWORD StopOneService(const char16_t* name) {
  SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  if (!manager) {
    const DWORD error = GetLastError();
    return Gone(error) ? DWORD(ERROR_SUCCESS) : error;
  }
  SC_HANDLE service = OpenServiceW(manager, name, SERVICE_ALL_ACCESS);
  const DWORD openError = service ? DWORD(ERROR_SUCCESS) : GetLastError();
  CloseServiceHandle(manager);
  if (!service) return Gone(openError) ? DWORD(ERROR_SUCCESS) : openError;

  SERVICE_STATUS status{};
  if (!ControlService(service, SERVICE_CONTROL_STOP, &status)) {
    const DWORD error = GetLastError();
    CloseServiceHandle(service);
    return Gone(error) ? DWORD(ERROR_SUCCESS) : error;
  }
  // The last call that failed sets what a service still stopping answers.
  DWORD lastError = ERROR_SUCCESS;
  if (!QueryServiceStatus(service, &status)) {
    lastError = GetLastError();
    status.dwCurrentState = SERVICE_STOP_PENDING;
  } else {
    DWORD since = GetTickCount();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_STOP_PENDING) {
      Sleep(PauseFor(status.dwWaitHint));
      if (!QueryServiceStatus(service, &status)) {
        lastError = GetLastError();
        break;
      }
      if (status.dwCheckPoint > checkPoint) {
        since = GetTickCount();
        checkPoint = status.dwCheckPoint;
      } else if (GetTickCount() - since > status.dwWaitHint) {
        break;
      }
    }
  }
  CloseServiceHandle(service);
  if (status.dwCurrentState == SERVICE_STOPPED) return ERROR_SUCCESS;
  return lastError ? lastError : ERROR_SERVICE_REQUEST_TIMEOUT;
}

}  // namespace fennick
