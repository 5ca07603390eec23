// The service control manager: the records of the computer's services and
// their start and stop. The records live in the registry under HKLM
// "SYSTEM\CurrentControlSet\Services\<name>" ("ImagePath", "DisplayName",
// "Start", "Type", "ObjectName"); the host daemon keeps them and runs the
// services, on this computer or, with a computer name, on another one.
//
// This layer has no connection to a host daemon yet: every call fails
// with RPC_S_SERVER_UNAVAILABLE and changes nothing.
#pragma once

#include "platform/win32/wintypes.h"

#define WINSVCAPI extern "C" __attribute__((visibility("default")))

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

// Rights of the manager and of a service.
constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_DELETE = 0x00010000;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;

// A service's kind, start and error control ("Type", "Start").
constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFFu;

constexpr DWORD SERVICE_CONTROL_STOP = 1;

// States.
constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

// The answers of the calls.
constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;  // no READY=1 in time
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_SERVICE_MARKED_FOR_DELETE = 1072;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};

// Null with the last error on failure. machine null is this computer;
// database must be null.
WINSVCAPI SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
// Writes the service's record; ERROR_SERVICE_EXISTS for a name in use.
WINSVCAPI SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access,
                                   DWORD serviceType, DWORD startType, DWORD errorControl, LPCWSTR binaryPath,
                                   LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies, LPCWSTR account,
                                   LPCWSTR password);
// ERROR_SERVICE_DOES_NOT_EXIST for an unknown name.
WINSVCAPI SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
WINSVCAPI BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
// SERVICE_CONTROL_STOP: ERROR_SERVICE_NOT_ACTIVE for a stopped service.
WINSVCAPI BOOL ControlService(SC_HANDLE service, DWORD control, SERVICE_STATUS* status);
WINSVCAPI BOOL QueryServiceStatus(SC_HANDLE service, SERVICE_STATUS* status);
WINSVCAPI BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD serviceType, DWORD startType, DWORD errorControl,
                                    LPCWSTR binaryPath, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                                    LPCWSTR account, LPCWSTR password, LPCWSTR displayName);
// Removes the record once the service has stopped.
WINSVCAPI BOOL DeleteService(SC_HANDLE service);
WINSVCAPI BOOL CloseServiceHandle(SC_HANDLE handle);
