// The service control manager: the host daemon of a computer keeps its
// services and runs them. Every call goes to the daemon (this computer's,
// or another's through the relay); a record lives under
// HKLM\SYSTEM\CurrentControlSet\Services\<name> with "ImagePath",
// "DisplayName", "Start" (2 automatic, 3 on demand, 4 disabled), "Type"
// (0x10, a program of its own) and "ObjectName" (the account it runs as;
// "LocalSystem" or none: the daemon's own).
//
// A service is a program that speaks the systemd notify protocol on the
// socket NOTIFY_SOCKET names: "READY=1" when it runs, "STOPPING=1" when it
// stops; so one program serves both under the daemon and under systemd. The
// daemon starts the automatic ones when it starts; a stop sends SIGTERM,
// waits 30 s and then sends SIGKILL. A service that does not say READY=1
// within the setting "ServiceStartTimeout" (REG_DWORD seconds under HKLM
// "Software\Veltra\Tarnhold", default 30) is killed and its start fails
// with ERROR_SERVICE_REQUEST_TIMEOUT. Its program must be an absolute path
// to a regular file that group and others cannot write, else the start
// gives ERROR_ACCESS_DENIED and nothing runs.
//
// Querying is for every caller; creating, changing, deleting, starting and
// stopping for the computer's Administrators (ERROR_ACCESS_DENIED).
#pragma once

#include "platform/win32/wintypes.h"

#define WINSVCAPI extern "C" __attribute__((visibility("default")))

struct SC_HANDLE__;
using SC_HANDLE = SC_HANDLE__*;

constexpr DWORD SC_MANAGER_CONNECT = 0x0001;
constexpr DWORD SC_MANAGER_CREATE_SERVICE = 0x0002;
constexpr DWORD SC_MANAGER_ENUMERATE_SERVICE = 0x0004;
constexpr DWORD SC_MANAGER_ALL_ACCESS = 0xF003F;
constexpr DWORD SERVICE_QUERY_CONFIG = 0x0001;
constexpr DWORD SERVICE_CHANGE_CONFIG = 0x0002;
constexpr DWORD SERVICE_QUERY_STATUS = 0x0004;
constexpr DWORD SERVICE_START = 0x0010;
constexpr DWORD SERVICE_STOP = 0x0020;
constexpr DWORD SERVICE_ALL_ACCESS = 0xF01FF;
constexpr DWORD SERVICE_DELETE_ACCESS = 0x10000;  // DELETE

constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr DWORD SERVICE_AUTO_START = 2;
constexpr DWORD SERVICE_DEMAND_START = 3;
constexpr DWORD SERVICE_DISABLED = 4;
constexpr DWORD SERVICE_ERROR_NORMAL = 1;
constexpr DWORD SERVICE_NO_CHANGE = 0xFFFFFFFFu;

constexpr DWORD SERVICE_STOPPED = 1;
constexpr DWORD SERVICE_START_PENDING = 2;
constexpr DWORD SERVICE_STOP_PENDING = 3;
constexpr DWORD SERVICE_RUNNING = 4;

constexpr DWORD SERVICE_CONTROL_STOP = 1;
constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
constexpr DWORD SERVICE_ACCEPT_STOP = 1;

constexpr DWORD ERROR_SERVICE_REQUEST_TIMEOUT = 1053;
constexpr DWORD ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr DWORD ERROR_SERVICE_DISABLED = 1058;
constexpr DWORD ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr DWORD ERROR_SERVICE_CANNOT_ACCEPT_CTRL = 1061;
constexpr DWORD ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr DWORD ERROR_SERVICE_SPECIFIC_ERROR = 1066;
constexpr DWORD ERROR_PROCESS_ABORTED = 1067;
constexpr DWORD ERROR_SERVICE_LOGON_FAILED = 1069;
constexpr DWORD ERROR_SERVICE_EXISTS = 1073;
constexpr DWORD ERROR_INVALID_SERVICE_CONTROL = 1052;

// dwWin32ExitCode of a stopped service: 0 when it ended with 0,
// ERROR_SERVICE_SPECIFIC_ERROR with the code in dwServiceSpecificExitCode
// when it ended with another, ERROR_PROCESS_ABORTED with 128 + the signal
// there when a signal ended it.
struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

// A null or empty machine, or this computer's name, is this computer.
WINSVCAPI SC_HANDLE OpenSCManagerW(LPCWSTR machine, LPCWSTR database, DWORD access);
WINSVCAPI SC_HANDLE OpenSCManagerA(LPCSTR machine, LPCSTR database, DWORD access);
// ERROR_SERVICE_EXISTS for a name that is taken.
WINSVCAPI SC_HANDLE CreateServiceW(SC_HANDLE manager, LPCWSTR name, LPCWSTR displayName, DWORD access, DWORD type,
                                   DWORD start, DWORD errorControl, LPCWSTR imagePath, LPCWSTR loadOrderGroup,
                                   LPDWORD tagId, LPCWSTR dependencies, LPCWSTR account, LPCWSTR password);
// ERROR_SERVICE_DOES_NOT_EXIST for a name that is not one.
WINSVCAPI SC_HANDLE OpenServiceW(SC_HANDLE manager, LPCWSTR name, DWORD access);
WINSVCAPI SC_HANDLE OpenServiceA(SC_HANDLE manager, LPCSTR name, DWORD access);
// Waits until the service runs (READY=1) or its start fails; the
// arguments follow the image path's own. ERROR_SERVICE_ALREADY_RUNNING,
// ERROR_SERVICE_DISABLED, ERROR_SERVICE_REQUEST_TIMEOUT, ERROR_ACCESS_DENIED.
WINSVCAPI BOOL StartServiceW(SC_HANDLE service, DWORD argc, LPCWSTR* argv);
WINSVCAPI BOOL StartServiceA(SC_HANDLE service, DWORD argc, LPCSTR* argv);
// SERVICE_CONTROL_STOP asks it to stop and answers at once, the status
// STOP_PENDING (ERROR_SERVICE_NOT_ACTIVE when it does not run);
// SERVICE_CONTROL_INTERROGATE gives the status.
WINSVCAPI BOOL ControlService(SC_HANDLE service, DWORD control, LPSERVICE_STATUS status);
WINSVCAPI BOOL QueryServiceStatus(SC_HANDLE service, LPSERVICE_STATUS status);
// SERVICE_NO_CHANGE and null texts keep what the record holds.
WINSVCAPI BOOL ChangeServiceConfigW(SC_HANDLE service, DWORD type, DWORD start, DWORD errorControl,
                                    LPCWSTR imagePath, LPCWSTR loadOrderGroup, LPDWORD tagId, LPCWSTR dependencies,
                                    LPCWSTR account, LPCWSTR password, LPCWSTR displayName);
// Removes the record; a running service is stopped first.
WINSVCAPI BOOL DeleteService(SC_HANDLE service);
WINSVCAPI BOOL CloseServiceHandle(SC_HANDLE handle);
